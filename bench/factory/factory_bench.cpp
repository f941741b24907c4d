// Factory timings on a throwaway MariaDB server (scripts/test-mariadb.sh):
//  BM_InitCommand    myrk5 init against the simulator with 1 ms latency; compare with
//                    fixed_pauses_s (the pacing the device needs) plus insert_ms.
//  BM_OpenBrowser    the browser's CreateConnection on a 100,000-row table; compare with
//                    client_select_ms (the mariadb client selecting the same rows to /dev/null).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

#include "protocol/identity.h"
#include "factoryui/initserialsform.h"
#include "factory/serialdb.h"
#include "sim/vhid_server.h"

namespace {

std::map<QString, QString> g_env;
const QString kScript = QStringLiteral(MYRK5_SOURCE_DIR "/scripts/test-mariadb.sh");

QString g_clientCnf; // the server's administrator (scripts/test-mariadb.sh)

void Admin(const QString& sql)
{
    QProcess p;
    p.start("mariadb", {"--defaults-file=" + g_clientCnf, g_env["MYRK5_TEST_DB_NAME"], "-e", sql});
    p.waitForFinished(600000);
}

void BM_InitCommand(benchmark::State& state)
{
    Admin("DELETE FROM zl5ov5x");
    QTemporaryDir dir;
    QFile ini(dir.filePath("Factory.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QString("Server=%1\nPort=%2\nDatabase=%3\nUserName=%4\nPassword=%5\n")
                  .arg(g_env["MYRK5_TEST_DB_HOST"], g_env["MYRK5_TEST_DB_PORT"], g_env["MYRK5_TEST_DB_NAME"],
                       g_env["MYRK5_TEST_DB_USER"], g_env["MYRK5_TEST_DB_PASSWORD"])
                  .toUtf8());
    ini.close();
    myrk5::sim::ServerOptions o;
    o.dir = dir.path().toStdString();
    o.pid = myrk5::PID_ZL5;
    o.name = "bench"; // a one-letter literal trips a false -Wrestrict of GCC 12 here
    o.faults.latency = std::chrono::milliseconds(1);
    myrk5::sim::VhidServer server({}, o);
    server.start();
    int serial = 30000000;
    for (auto _ : state) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("MYRK5_VHID_DIR", dir.path());
        p.setProcessEnvironment(env);
        p.start(MYRK5_BIN,
                {"init", "--order", "SO", "--serial", QString::number(serial++), "--settings", ini.fileName()});
        p.waitForFinished(60000);
        if (p.exitCode() != 0)
            state.SkipWithError(p.readAllStandardError().constData());
    }
    // One insert on its own, for the comparison.
    myrk5::SerialDatabase db("bench_insert");
    db.CreateConnection(g_env["MYRK5_TEST_DB_HOST"], g_env["MYRK5_TEST_DB_PORT"], g_env["MYRK5_TEST_DB_NAME"],
                        g_env["MYRK5_TEST_DB_USER"], g_env["MYRK5_TEST_DB_PASSWORD"], false);
    QElapsedTimer t;
    t.start();
    db.InsertRow({"SO", "39999999", "", ""});
    state.counters["insert_ms"] = double(t.nsecsElapsed()) / 1e6;
    // Options: 500 ms between the erase reports, 1000 ms after; worker: 16 x 50 ms, 1000 ms after slot 0.
    state.counters["fixed_pauses_s"] = 0.5 + 1.0 + 16 * 0.05 + 1.0;
}
BENCHMARK(BM_InitCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OpenBrowser(benchmark::State& state)
{
    Admin("DELETE FROM zl5ov5x");
    Admin("INSERT INTO zl5ov5x (order_number, serial_number, mfg_date, paid, last_updated, last_updated_by, "
          "build_number, radio_version) SELECT CONCAT('SO', seq DIV 50), LPAD(seq, 8, '0'), NOW(), 0, NOW(), 'u', "
          "'1.2.3', 'R1' FROM seq_1_to_100000");
    myrk5::TfrmInitSerials browser;
    for (auto _ : state) {
        if (!browser.CreateConnection(g_env["MYRK5_TEST_DB_HOST"], g_env["MYRK5_TEST_DB_PORT"],
                                      g_env["MYRK5_TEST_DB_NAME"], g_env["MYRK5_TEST_DB_USER"],
                                      g_env["MYRK5_TEST_DB_PASSWORD"]))
            state.SkipWithError("no connection");
    }
    state.counters["rows_fetched"] = browser.database().tblSerials()->rowCount();
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile("/dev/null");
    p.start("mariadb",
            {"--no-defaults", "-h", g_env["MYRK5_TEST_DB_HOST"], "-P", g_env["MYRK5_TEST_DB_PORT"], "-u",
             g_env["MYRK5_TEST_DB_USER"], "-p" + g_env["MYRK5_TEST_DB_PASSWORD"], g_env["MYRK5_TEST_DB_NAME"], "-e",
             "SELECT * FROM zl5ov5x ORDER BY id, order_number, serial_number"});
    p.waitForFinished(60000);
    state.counters["client_select_ms"] = double(t.nsecsElapsed()) / 1e6;
}
BENCHMARK(BM_OpenBrowser)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QProcess start;
    start.start("bash", {kScript, "start", dir.path()});
    start.waitForFinished(120000);
    g_clientCnf = dir.filePath("client.cnf");
    QFile env(dir.path() + "/env");
    if (start.exitCode() != 0 || !env.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "the database server did not start\n%s", start.readAllStandardError().constData());
        return 1;
    }
    for (const QByteArray& line : env.readAll().split('\n'))
        if (const int eq = line.indexOf('='); eq > 0)
            g_env[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QSqlDatabase::removeDatabase("bench_insert");
    QProcess::execute("bash", {kScript, "stop", dir.path()});
    return 0;
}
