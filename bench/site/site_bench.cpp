// The site archive on a throwaway MariaDB server (scripts/test-mariadb.sh).
//
// BM_SiteDock/<site|local>: ten `myrk5 dock --once` processes at once, each with 16 simulated
// devices of its own (full 6144-entry logs, 1 ms latency), each into a new archive folder; with
// --site each sends its records and logs before it ends. The time is the whole round's wall
// time over its 160 downloads (per_download_s); ratio (site only) is a site round over the
// local round next to it. Every round checks that each dock printed 16 whole downloads and,
// with --site, that the server holds each local record once.
// BM_SiteFleetView: SiteArchive::fleet() over 100,000 logs of 2,000 devices at 10 stations,
// on a connection opened before (warm: the server has read the tables once).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "bench/processes.h"
#include "fleet/archiveindex.h"
#include "site/sitearchive.h"

using namespace myrk5;
using namespace myrk5::bench;

namespace {

constexpr int kStations = 10;
// Keep this at 100 or less. Serials are 71000000 + s * 100 + d, so with 101 devices the last one
// of station 0 would get 71000100, the serial of station 1's first.
constexpr int kDevices = 16;
constexpr int kEntries = 6144; // a full log
constexpr int kFleetLogs = 100000;

// Filled once by main from the env file of the start script, before a benchmark runs. The readers
// use operator[], so a missing key gives an empty string, not an error.
std::map<QString, QString> g_env;
QString g_clientCnf;
const QString kScript = QStringLiteral(MYRK5_SOURCE_DIR "/scripts/test-mariadb.sh");

SiteSettings Settings(const QString& station)
{
    SiteSettings s;
    s.host = g_env["MYRK5_TEST_DB_HOST"];
    s.port = g_env["MYRK5_TEST_DB_PORT"].toInt();
    s.database = g_env["MYRK5_TEST_DB_NAME"];
    s.user = g_env["MYRK5_TEST_DB_USER"];
    s.password = g_env["MYRK5_TEST_DB_PASSWORD"];
    s.hasPassword = true;
    s.station = station;
    return s;
}

// Runs one statement through the mariadb command-line client. False when the client does not
// start, takes longer than ten minutes or exits with an error.
bool Admin(const QString& sql)
{
    QProcess p;
    p.start("mariadb", {"--defaults-file=" + g_clientCnf, g_env["MYRK5_TEST_DB_NAME"], "-e", sql});
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

// Counts the lines whose fifth tab-separated field is exactly "ok" and whose third is a number
// above 0: "71000003, X, 6144, 0, ok" with tabs between counts, the same line with 0 entries does
// not. A file that cannot be opened gives 0.
int WholeLines(const std::string& out)
{
    std::ifstream in(out);
    int whole = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string serial, model, entries, givenUp, outcome;
        // A line with too few fields leaves the later strings empty, so its outcome is not "ok"
        // and it is not counted.
        for (std::string* f : {&serial, &model, &entries, &givenUp, &outcome})
            std::getline(fields, *f, '\t');
        whole += outcome == "ok" && std::atoi(entries.c_str()) > 0;
    }
    return whole;
}

// Every local record of the station's archive on the server once (by local id and hash).
bool ServerHoldsOnce(const QString& station, const QString& archive)
{
    ArchiveIndex index;
    if (!index.open(archive).isEmpty())
        return false;
    SiteArchive site;
    if (!site.open(Settings(station)).isEmpty())
        return false;
    // A named connection, apart from the one inside SiteArchive. No return stands between here and
    // removeDatabase, so the name is free again for the next station.
    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "bench-check");
    db.setHostName(g_env["MYRK5_TEST_DB_HOST"]);
    db.setPort(g_env["MYRK5_TEST_DB_PORT"].toInt());
    db.setDatabaseName(g_env["MYRK5_TEST_DB_NAME"]);
    db.setUserName(g_env["MYRK5_TEST_DB_USER"]);
    db.setPassword(g_env["MYRK5_TEST_DB_PASSWORD"]);
    bool ok = db.open();
    {
        // The query lives in a block of its own because Qt wants no query left on a connection
        // when removeDatabase takes it away.
        QSqlQuery q(db);
        q.prepare("SELECT COUNT(*), COUNT(DISTINCT local_id) FROM site_downloads WHERE station = ?");
        q.addBindValue(station);
        const std::vector<DownloadRecord> local = index.records();
        // Both counts are needed: with 16 local records, 17 rows mean a record sent twice, and 16
        // rows with 15 distinct ids mean one sent twice and another lost.
        ok = ok && q.exec() && q.next() && q.value(0).toLongLong() == qint64(local.size()) &&
            q.value(1).toLongLong() == qint64(local.size());
        if (!ok)
            fprintf(stderr, "%s: %lld local records, %lld on the server (%s)\n", qPrintable(station),
                    qlonglong(local.size()), q.value(0).toLongLong(), qPrintable(q.lastError().text()));
        q.prepare("SELECT sha256 FROM site_downloads WHERE station = ? AND local_id = ?");
        for (const DownloadRecord& r : local) {
            q.addBindValue(station);
            q.addBindValue(r.id);
            // The hash is made from the local file as it is now, so the server's value is held
            // against the bytes on disk. After the first mismatch ok stays false and the remaining
            // queries and hashes are skipped.
            ok = ok && q.exec() && q.next() && q.value(0).toString() == FileSha256(QDir(archive).filePath(r.file));
        }
    }
    db.close();
    // db is itself a handle on the connection and has to let go before removeDatabase.
    db = {};
    QSqlDatabase::removeDatabase("bench-check");
    return ok;
}

void BM_SiteDock(benchmark::State& state, bool site)
{
    const TempDir scratch;
    std::vector<std::unique_ptr<TempDir>> buses;
    // Declared after buses, so these are destroyed first, while the folders they were given still
    // exist.
    std::vector<std::unique_ptr<Beside>> devices;
    for (int s = 0; s < kStations; ++s) {
        buses.push_back(std::make_unique<TempDir>());
        // Station 3, device 5 gets seed 306, serial 71000305 and the name st3d5. The folder in
        // buses is the one that station's dock later gets as MYRK5_VHID_DIR, which keeps the
        // stations' devices apart.
        for (int d = 0; d < kDevices; ++d)
            devices.push_back(std::make_unique<Beside>(std::vector<std::string> {
                MYRK5_DEVSIM_PATH, "--dir", buses.back()->path(), "--generate", std::to_string(kEntries), "--seed",
                std::to_string(s * 100 + d + 1), "--serial", std::to_string(71000000 + s * 100 + d), "--latency", "1",
                "--name", "st" + std::to_string(s) + "d" + std::to_string(d)}));
    }
    // ServerHoldsOnce counts all rows of a station, and rows of earlier rounds stay on the server,
    // so a name used twice would make its count too high. Static, because each registered run
    // calls this function anew.
    static int round = 0; // station names new in every round of every run
    std::vector<double> perDownload;
    for (auto _ : state) {
        ++round;
        std::vector<std::thread> docks;
        // Sized before the threads start: each thread writes its own element without a lock, which
        // holds only while the vector is not resized.
        std::vector<std::optional<Finished>> ended(kStations);
        std::vector<std::string> archives, outs;
        const auto began = Clock::now();
        for (int s = 0; s < kStations; ++s) {
            const std::string station = "st" + std::to_string(s) + "r" + std::to_string(round);
            archives.push_back(scratch.file("archive-" + station));
            outs.push_back(scratch.file("out-" + station));
            std::vector<std::string> argv = {MYRK5_BIN, "dock", "--once", "--archive", archives.back()};
            if (site) {
                const std::string ini = scratch.file(station + ".ini");
                SiteSettings set = Settings(QString::fromStdString(station));
                // The stream is a temporary, closed at the end of this statement, so the settings
                // are on disk before the dock that reads them starts.
                std::ofstream(ini) << "[Site]\nHost=" << set.host.toStdString() << "\nPort=" << set.port
                                   << "\nDatabase=" << set.database.toStdString() << "\nUser=" << set.user.toStdString()
                                   << "\nPassword=" << set.password.toStdString() << "\nStation=" << station << "\n";
                argv.insert(argv.end(), {"--site", ini});
            }
            const std::vector<std::string> env = Environment({"MYRK5_VHID_DIR=" + buses[std::size_t(s)]->path()});
            // The strings are copied into the thread because argv and env end with this turn of
            // the loop. ended is taken by reference and outlives the threads, which are joined
            // below.
            docks.emplace_back([argv, env, out = outs.back(), err = scratch.file("err-" + station), &ended, s] {
                ended[std::size_t(s)] = Run(argv, env, out, err);
            });
        }
        for (std::thread& t : docks)
            t.join();
        // Taken once the slowest dock has ended and before the checks, so reading the output and
        // querying the server do not count.
        const double wall = std::chrono::duration<double>(Clock::now() - began).count();
        for (int s = 0; s < kStations; ++s) {
            const std::string station = "st" + std::to_string(s) + "r" + std::to_string(round);
            // An empty result, a non-zero exit and a line count other than 16 all fail the round;
            // its time is then not reported.
            if (!ended[std::size_t(s)] || ended[std::size_t(s)]->status != 0 ||
                WholeLines(outs[std::size_t(s)]) != kDevices) {
                state.SkipWithError(("the dock of " + station + " did not download every device whole").c_str());
                return;
            }
            if (site &&
                !ServerHoldsOnce(QString::fromStdString(station), QString::fromStdString(archives[std::size_t(s)]))) {
                state.SkipWithError(("the server does not hold " + station + "'s records once each").c_str());
                return;
            }
        }
        state.SetIterationTime(wall);
        // The docks run side by side, so this is the round's wall time shared out, not the time
        // one download takes: a round of 80 s gives 80 / 160 = 0.5 s.
        perDownload.push_back(wall / (kStations * kDevices));
    }
    const Spread p = SpreadOf(perDownload);
    state.counters["per_download_s"] = p.median;
    state.counters["downloads"] = double(kStations * kDevices);
}

void BM_SiteFleetView(benchmark::State& state)
{
    SiteArchive site;
    if (const QString e = site.open(Settings(QString())); !e.isEmpty()) {
        state.SkipWithError(e.toStdString().c_str());
        return;
    }
    // The library may call this function several times to reach the minimum time, so the tables
    // are emptied and filled anew in each call. The files go before the downloads whose ids they
    // hold. As 4 and 10 both divide 2,000, seq 4 and seq 2004 are the same device at the same
    // station and both partial.
    Admin("DELETE FROM site_files");
    Admin("DELETE FROM site_downloads");
    // 2,000 devices, 50 downloads each over 10 stations; every fourth one partial.
    const bool filled = Admin(
        QStringLiteral(
            "INSERT INTO site_downloads (station, local_id, started, ended, serial, device_key, model, build, radio,"
            " device_path, entries, blocks, given_up, outcome, partial, file, clock_drift_s, seconds, note, sha256,"
            " f_size, f_error, f_entries, f_last_time, f_since, f_alarms_since, f_rollcalls_unanswered_since,"
            " f_battery_last, f_battery_low_since) "
            "SELECT CONCAT('station', seq % 10), seq, '2026-01-01' + INTERVAL seq MINUTE,"
            " '2026-01-01' + INTERVAL seq MINUTE + INTERVAL 30 SECOND, 80000000 + seq % 2000, 80000000 + seq % 2000,"
            " 'ZELTA 5', '1.2', '3.4', 'bench', 6144, 192, 0, 'ok', seq % 4 = 0,"
            " CONCAT(80000000 + seq % 2000, '/', seq, '.log'), seq % 5, 30, '', SHA2(seq, 256),"
            " 49152, '', 6144, seq, seq - 1, seq % 7, seq % 3, 380, 360 FROM seq_1_to_%1")
            .arg(kFleetLogs));
    // Takes its ids from the rows just inserted, so it has to come second. Each log gets 256 bytes
    // of filler.
    const bool bytes = Admin("INSERT INTO site_files SELECT id, REPEAT('x', 256) FROM site_downloads");
    if (!filled || !bytes) {
        state.SkipWithError("the 100,000 logs could not be made on the server");
        return;
    }
    site.fleet(); // warm
    std::size_t rows = 0;
    for (auto _ : state) {
        const FleetLoad load = site.fleet();
        if (!load.error.isEmpty()) {
            state.SkipWithError(load.error.toStdString().c_str());
            return;
        }
        rows = load.rows.size();
    }
    state.counters["rows"] = double(rows);
    state.counters["logs"] = kFleetLogs;
}

} // namespace

int main(int argc, char** argv)
{
    // QProcess and the Qt SQL drivers need an application object, so it comes first.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QProcess start;
    start.start("bash", {kScript, "start", dir.path()});
    start.waitForFinished(120000);
    QFile env(dir.filePath("env"));
    if (start.exitCode() != 0 || !env.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "the database server did not start\n%s", start.readAllStandardError().constData());
        return 1;
    }
    // Cuts at the first '=', so a value may hold more of them: "A=b=c" gives A the value "b=c".
    // Lines with no '=' or no name before it are skipped.
    for (const QByteArray& line : env.readAll().split('\n'))
        if (const int eq = line.indexOf('='); eq > 0)
            g_env[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    g_clientCnf = dir.filePath("client.cnf");
    benchmark::RegisterBenchmark("BM_SiteFleetView", BM_SiteFleetView)->Unit(benchmark::kMillisecond)->MinTime(2);
    // Local and site rounds in turn, so that the machine's load falls on both alike.
    for (int i = 0; i < 3; ++i) {
        // With manual time the library reports what SetIterationTime was given, which leaves the
        // checks out. One iteration for each registration is what lets local and site rounds
        // alternate.
        benchmark::RegisterBenchmark("BM_SiteDock/local", BM_SiteDock, false)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_SiteDock/site", BM_SiteDock, true)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to run before main returns, since the folder the script is given is removed along with
    // dir.
    QProcess::execute("bash", {kScript, "stop", dir.path()});
    return 0;
}
