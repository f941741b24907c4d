// The fleet table over an archive of 10,000 logs (500 devices x 20 downloads each, every
// log going on from the one before, 300 to 1,060 entries): reading it from the index when
// no figures are kept yet (cold: the latest two logs of each device analysed), when they
// are (warm), and the Dock window opened on it until its table shows (warm; offscreen).
// Every record keeps its file's hash, as a download does; cold also forgets the checks of
// the files against it, so each log shown is hashed again.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <stdexcept>

#include "fleet/fleettable.h"
#include "fleetui/dockform.h"
#include "sim/sim_log.h"

using namespace myrk5;

namespace {

// MYRK5_BENCH_FLEET_DEVICES=5000 makes it 100,000 logs.
const int kDevices = qEnvironmentVariableIsSet("MYRK5_BENCH_FLEET_DEVICES")
    ? qEnvironmentVariableIntValue("MYRK5_BENCH_FLEET_DEVICES")
    : 500;
constexpr int kDownloads = 20;

QTemporaryDir* archive = nullptr;

// The archive: the log files, and their records written into the index in one transaction
// (the dock writes one transaction per record, which would take minutes here).
void MakeArchive(const QString& dir)
{
    {
        ArchiveIndex index; // the schema
        if (const QString e = index.open(dir); !e.isEmpty())
            throw std::runtime_error(e.toStdString());
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-maker"));
    {
        db.setDatabaseName(QDir(dir).filePath(QLatin1String(ArchiveIndex::kFileName)));
        if (!db.open())
            throw std::runtime_error("the index cannot be opened");
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO downloads (started, ended, serial, device_key, model, build, radio, device_path, entries, "
            "blocks, given_up, outcome, partial, file, clock_drift_s, clock_set, seconds, note, sha256) "
            "VALUES (?, ?, ?, ?, 'ZELTA 5', 'v1.23', 'R1-10-31 7-45', ?, ?, ?, 0, ?, ?, ?, ?, NULL, 12.5, '', ?)"));
        const QDateTime start(QDate(2026, 1, 1), QTime(6, 0), Qt::UTC);
        for (int d = 0; d < kDevices; ++d) {
            const QString serial = QString::number(60000000 + d);
            QDir(dir).mkpath(serial);
            const std::vector<sim::LogEntry> log = sim::GenerateLog(300 + kDownloads * 38, std::uint64_t(d + 1));
            for (int k = 0; k < kDownloads; ++k) {
                const std::size_t entries = 300 + std::size_t(k) * 38;
                const QString file = serial + QStringLiteral("/Z5 %1 %2.log").arg(serial).arg(k);
                QFile f(QDir(dir).filePath(file));
                if (!f.open(QIODevice::WriteOnly))
                    throw std::runtime_error("a log cannot be written");
                const QByteArray bytes(reinterpret_cast<const char*>(log.data()), qsizetype(entries * 8));
                f.write(bytes);
                const QString sha256 =
                    QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
                const bool partial = (d + k) % 17 == 0;
                const QDateTime ended = start.addDays(k).addSecs(d * 7);
                for (const QVariant& v :
                     {QVariant(ended.addSecs(-12).toString(Qt::ISODateWithMs)),
                      QVariant(ended.toString(Qt::ISODateWithMs)), QVariant(serial), QVariant(serial),
                      QVariant(QStringLiteral("/dev/hidraw%1").arg(d % 16)), QVariant(qint64(entries)),
                      QVariant(int(entries / 8 + 1)),
                      QVariant(partial ? QStringLiteral("partial") : QStringLiteral("ok")), QVariant(int(partial)),
                      QVariant(file), QVariant(qint64(d % 90 - 45)), QVariant(sha256)})
                    q.addBindValue(v);
                if (!q.exec())
                    throw std::runtime_error("a record cannot be written");
            }
        }
        db.commit();
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-maker"));
}

void ForgetFigures(const QString& dir)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-forget"));
        db.setDatabaseName(QDir(dir).filePath(QLatin1String(ArchiveIndex::kFileName)));
        db.open();
        QSqlQuery(db).exec(QStringLiteral("DELETE FROM file_figures"));
        QSqlQuery(db).exec(QStringLiteral("DELETE FROM file_checks"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-forget"));
}

void BM_FleetLoadCold(benchmark::State& state)
{
    int analysed = 0, hashed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ForgetFigures(archive->path());
        state.ResumeTiming();
        const FleetLoad load = LoadFleet(archive->path());
        analysed = load.analysed;
        hashed = load.hashed;
        if (load.rows.size() != std::size_t(kDevices))
            state.SkipWithError("not every device in the table");
    }
    state.counters["analysed"] = analysed;
    state.counters["hashed"] = hashed;
}
BENCHMARK(BM_FleetLoadCold)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_FleetLoadWarm(benchmark::State& state)
{
    LoadFleet(archive->path());
    int analysed = 0, hashed = 0;
    for (auto _ : state) {
        const FleetLoad load = LoadFleet(archive->path());
        analysed = load.analysed;
        hashed = load.hashed;
        if (load.rows.size() != std::size_t(kDevices))
            state.SkipWithError("not every device in the table");
    }
    state.counters["analysed"] = analysed;
    state.counters["hashed"] = hashed;
}
BENCHMARK(BM_FleetLoadWarm)->Iterations(5)->Unit(benchmark::kMillisecond);

// From the window made to its table filled, as the main window's "Dock" opens it.
void BM_FleetViewOpensWarm(benchmark::State& state)
{
    LoadFleet(archive->path());
    for (auto _ : state) {
        auto form = std::make_unique<DockForm>();
        QEventLoop loop;
        QObject::connect(form.get(), &DockForm::fleetShown, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        form->setArchiveFolder(archive->path());
        form->show();
        loop.exec();
        if (form->fleetModel().rowCount() != kDevices)
            state.SkipWithError("the table is not filled");
        QApplication::processEvents(); // the table drawn once
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FleetViewOpensWarm)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        MakeArchive(dir.path());
        archive = &dir;
        benchmark::RunSpecifiedBenchmarks();
        archive = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_fleet_view: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
