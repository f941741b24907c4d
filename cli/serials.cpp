// myrk5 serials [--format tsv|csv|json] [--settings FILE]
// myrk5 init --order ORDER --serial SERIAL [--ov5x] [--keep-log] [--keep-clock] [--test-memory] [--settings FILE]
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <cstdio>
#include <optional>

#include "app/appcore/settings.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "device/session.h"
#include "factory/initdevice.h"
#include "factory/serialdb.h"
#include "log/logexport.h"

namespace myrk5::cli {

namespace {

void Say(const QString& text) { std::fprintf(stderr, "myrk5: %s\n", qPrintable(text)); }

// The factory settings of FILE, or of the Factory.ini beside the program.
std::optional<Settings> LoadDbSettings(const QString& given)
{
    const QString path = given.isEmpty()
                             ? QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(FACTORY_FILE))
                             : given;
    const auto lines = QFileInfo(path).isFile() ? ReadSettingsLines(path) : std::nullopt;
    if (!lines) {
        Say(QStringLiteral("cannot read the settings file %1").arg(path));
        return std::nullopt;
    }
    Settings s = FactorySettings(*lines);
    if (!s.DatabaseMode) {
        Say(QStringLiteral("%1 does not name a database (Server, Port, Database, UserName, Password)").arg(path));
        return std::nullopt;
    }
    return s;
}

bool Connect(SerialDatabase& db, const Settings& s)
{
    if (db.CreateConnection(s.dbServer, s.dbPort, s.dbName, s.dbUser, s.dbPassword, false))
        return true;
    Say(QStringLiteral("cannot open the serial database: %1").arg(db.lastError()));
    return false;
}

}  // namespace

int Serials(const QStringList& args)
{
    const auto parsed = ParseSerialsArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    const TExportFormat format = parsed->format;
    const QString& settingsFile = parsed->settingsFile;
    const auto settings = LoadDbSettings(settingsFile);
    if (!settings)
        return 1;
    SerialDatabase db("myrk5_cli");
    if (!Connect(db, *settings))
        return 1;
    static constexpr std::string_view keys[] = {"id", "order_number", "serial_number", "mfg_date", "paid",
                                                "paid_date", "last_updated", "last_updated_by", "build_number",
                                                "radio_version"};
    int rc = 0;
    {
        QSqlQuery q(QSqlDatabase::database("myrk5_cli"));
        q.setForwardOnly(true);  // rows stream through, the table is never held whole
        if (!q.exec("SELECT id, order_number, serial_number, mfg_date, paid, paid_date, last_updated, last_updated_by, "
                    "build_number, radio_version FROM zl5ov5x ORDER BY id, order_number, serial_number")) {
            Say(QStringLiteral("cannot read the serial table: %1").arg(q.lastError().databaseText()));
            return 1;
        }
        std::string out;
        AppendExportKeyHeader(out, format, keys);
        std::string values[std::size(keys)];
        TExportField fields[std::size(keys)];
        while (q.next()) {
            for (std::size_t k = 0; k < std::size(keys); ++k) {
                const QVariant v = q.value(int(k));
                values[k] = SqlValueText(v).toStdString();
                if (v.isNull())
                    fields[k] = TExportField::None();
                else if (k == 0 || k == 4)
                    fields[k] = TExportField::Number(values[k]);
                else
                    fields[k] = TExportField::Text(values[k]);
            }
            AppendExportFields(out, format, keys, fields);
            if (out.size() > (1 << 16)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
        if (q.lastError().isValid()) {
            Say(QStringLiteral("reading the serial table failed: %1").arg(q.lastError().databaseText()));
            rc = 1;
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return rc;
}

int Init(const QStringList& args)
{
    const auto parsed = ParseInitArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    const QString &order = parsed->order, &serial = parsed->serial, &settingsFile = parsed->settingsFile;
    const bool ov5x = parsed->ov5x, keepLog = parsed->keepLog, keepClock = parsed->keepClock;
    bool testMemory = parsed->testMemory;
    const auto settings = LoadDbSettings(settingsFile);
    if (!settings)
        return 1;
    testMemory = testMemory || settings->TestMemoryMode;

    DeviceSession session;
    session.setTestMemoryMode(testMemory);
    if (!session.Poll(true)) {
        Say("no ZELTA 5 or ORVEX device attached; nothing was recorded or written");
        return 1;
    }
    QString build, radio;
    bool serialSeen = false, removed = false;
    {
        QEventLoop loop;
        QObject::connect(&session, &DeviceSession::versionRead, &loop, [&](const QString& b, const QString& r) {
            build = b;
            radio = r;
        });
        QObject::connect(&session, &DeviceSession::serialRead, &loop, [&] {
            serialSeen = true;
            loop.quit();
        });
        QObject::connect(&session, &DeviceSession::readFailed, &loop, [&] { loop.quit(); });
        QObject::connect(&session, &DeviceSession::deviceRemoved, &loop, [&] {
            removed = true;
            loop.quit();
        });
        QTimer::singleShot(DeviceSession::kReplyWaitMs * 2 + 500, &loop, &QEventLoop::quit);
        session.GetAndDisplayVersion();
        loop.exec();
    }
    if (removed || !serialSeen) {
        Say(removed ? "the device was removed; nothing was recorded or written"
                    : "the device did not answer the version and serial reads; nothing was recorded or written");
        return 1;
    }

    SerialDatabase db("myrk5_cli");
    if (!Connect(db, *settings)) {
        Say("nothing was recorded or written");
        return 1;
    }
    const auto total = db.CountSerial(serial);
    if (!total) {
        Say(QStringLiteral("cannot look the serial up: %1; nothing was recorded or written").arg(db.lastError()));
        return 1;
    }
    if (*total > 0) {
        Say(QStringLiteral("Serial number %1 already exist in the database.").arg(serial));
        return 4;
    }
    switch (db.InsertRow({order, serial, build, radio})) {
    case InsertResult::Stored: break;
    case InsertResult::Duplicate:
        Say(QStringLiteral("Serial number %1 already exist in the database.").arg(serial));
        return 4;
    case InsertResult::Failed:
        Say(QStringLiteral("the row was not stored: %1; nothing was written to the device").arg(db.lastError()));
        return 1;
    }
    std::printf("recorded: order %s, serial %s, build %s, radio %s\n", qPrintable(order), qPrintable(serial),
                qPrintable(build), qPrintable(radio));

    std::optional<SerialCompareOutcome> outcome;
    QString readBack;
    InitEnd end = InitEnd::Stopped;
    DeviceInitializer init;
    {
        QEventLoop loop;
        QObject::connect(&session, &DeviceSession::serialCompareRead, &loop, [&](const QString& s) {
            bool resend = false;
            readBack = s;
            outcome = CompareSerial(serial, s, resend);
        });
        QObject::connect(&init, &DeviceInitializer::finished, &loop, [&](InitEnd e) {
            end = e;
            loop.quit();
        });
        const InitOptions options{!keepLog, !keepClock, settings->EraseGuard};
        if (!init.start(session.Z5Device(), options, serial, testMemory, [ov5x] { return ov5x; })) {
            Say("the device was removed; the row was stored, nothing was written to the device");
            return 1;
        }
        loop.exec();
    }
    switch (end) {
    case InitEnd::Replied:
        if (outcome == SerialCompareOutcome::Success) {
            std::printf("written and read back: %s\n", qPrintable(readBack));
            return 0;
        }
        Say(QStringLiteral("the device reads back %1, not %2; the row was stored").arg(readBack, serial));
        return 3;
    case InitEnd::NoReply:
        Say("the device did not answer the read-back; the row was stored and the serial sent, but not confirmed");
        return 3;
    case InitEnd::Busy:
        Say("the device stayed busy; the row was stored, nothing was written to the device");
        return 1;
    case InitEnd::Removed:
    case InitEnd::Stopped: break;
    }
    Say("the device was removed during the writes; the row was stored, the device may be partly written");
    return 1;
}

}  // namespace myrk5::cli
