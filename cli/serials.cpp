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

#include "appcore/settings.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/devicechoice.h"
#include "cli/identity.h"
#include "protocol/serial.h"
#include "device/session.h"
#include "factory/serialinit.h"
#include "factory/serialdb.h"
#include "log/logexport.h"

namespace myrk5::cli {

namespace {

void Say(const QString& text) { std::fprintf(stderr, "myrk5: %s\n", qPrintable(text)); }

// The factory settings of FILE, or of the Factory.ini beside the program.
std::optional<Settings> LoadDbSettings(const QString& given)
{
    const QString path = given.isEmpty() ? FactoryFilePath(QCoreApplication::applicationDirPath()) : given;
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

// What myrk5 init says and returns for how the initialisation ended.
int Report(const SerialOutcome& outcome, const QString& serial)
{
    switch (outcome.end) {
    case SerialEnd::Verified: std::printf("written and read back: %s\n", qPrintable(outcome.readBack)); return 0;
    case SerialEnd::Mismatch:
        Say(QStringLiteral("the device reads back %1, not %2; the row was stored").arg(outcome.readBack, serial));
        return 3;
    case SerialEnd::NoReply:
        Say("the device did not answer the read-back; the row was stored and the serial sent, but not confirmed");
        return 3;
    case SerialEnd::AlreadyRecorded:
        Say(QStringLiteral("Serial number %1 already exist in the database.").arg(serial));
        return 4;
    case SerialEnd::InvalidSerial:
        Say(QString::fromStdString(SerialProblem(serial.toStdString())) + " Nothing was done.");
        return 2;
    case SerialEnd::DatabaseError:
        Say(QStringLiteral("the row was not stored: %1; nothing was written to the device").arg(outcome.message));
        return 1;
    case SerialEnd::NoDevice:
        Say(outcome.rowStored ? "the device was removed; the row was stored, nothing was written to the device"
                              : "the device was removed; nothing was recorded or written");
        return 1;
    case SerialEnd::Busy:
        Say(outcome.rowStored ? "the device stayed busy; the row was stored, nothing was written to the device"
                              : "the device is busy with another operation; nothing was recorded or written");
        return 1;
    case SerialEnd::Failed:
        Say(QStringLiteral("the initialisation stopped: %1; the row was stored, the device may be partly written")
                .arg(outcome.message));
        return 1;
    case SerialEnd::Removed:
    case SerialEnd::Stopped: break;
    }
    Say("the device was removed during the writes; the row was stored, the device may be partly written");
    return 1;
}

} // namespace

int Serials(const QStringList& args)
{
    const auto parsed = ParseSerialsArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    const ExportFormat format = parsed->format;
    const QString& settingsFile = parsed->settingsFile;
    const auto settings = LoadDbSettings(settingsFile);
    if (!settings)
        return 1;
    SerialDatabase db("myrk5_cli");
    if (!Connect(db, *settings))
        return 1;
    static constexpr std::string_view keys[] = {"id",           "order_number", "serial_number", "mfg_date",
                                                "paid",         "paid_date",    "last_updated",  "last_updated_by",
                                                "build_number", "radio_version"};
    int rc = 0;
    {
        QSqlQuery q(QSqlDatabase::database("myrk5_cli"));
        q.setForwardOnly(true); // rows stream through, the table is never held whole
        if (!q.exec("SELECT id, order_number, serial_number, mfg_date, paid, paid_date, last_updated, last_updated_by, "
                    "build_number, radio_version FROM zl5ov5x ORDER BY id, order_number, serial_number")) {
            Say(QStringLiteral("cannot read the serial table: %1").arg(q.lastError().databaseText()));
            return 1;
        }
        std::string out;
        AppendExportKeyHeader(out, format, keys);
        std::string values[std::size(keys)];
        ExportField fields[std::size(keys)];
        while (q.next()) {
            for (std::size_t k = 0; k < std::size(keys); ++k) {
                const QVariant v = q.value(int(k));
                values[k] = SqlValueText(v).toStdString();
                if (v.isNull())
                    fields[k] = ExportField::None();
                else if (k == 0 || k == 4)
                    fields[k] = ExportField::Number(values[k]);
                else
                    fields[k] = ExportField::Text(values[k]);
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
    const auto settings = LoadDbSettings(parsed->settingsFile);
    if (!settings)
        return 1;
    const bool testMemory = parsed->testMemory || settings->TestMemoryMode;

    DeviceSession session;
    session.setTestMemoryMode(testMemory);
    if (const int status = AttachDevice(session, true)) {
        Say("nothing was recorded or written");
        return status;
    }
    const hid::DeviceInfo device = session.Z5Device()->info();
    const DeviceIdentity id = ReadIdentity(session);
    if (!id.complete()) {
        Say(id.removed
                ? GoneText(device) + "; nothing was recorded or written"
                : QStringLiteral(
                      "the device did not answer the version and serial reads; nothing was recorded or written"));
        return 1;
    }

    SerialDatabase db("myrk5_cli");
    if (!Connect(db, *settings)) {
        Say("nothing was recorded or written");
        return 1;
    }
    SerialInitializer init(&session);
    init.setDatabase(&db);
    SerialJob job;
    job.order = parsed->order;
    job.serial = parsed->serial;
    job.buildNumber = id.buildNumber.value_or(QString());
    job.radioVersion = id.radioVersion.value_or(QString());
    job.testMemory = testMemory;
    job.options = InitOptions {!parsed->keepLog, !parsed->keepClock, settings->EraseGuard};
    job.makeOv5x = [ov5x = parsed->ov5x] { return ov5x; };

    SerialOutcome outcome;
    QEventLoop loop;
    QObject::connect(&init, &SerialInitializer::finished, &loop, [&](const SerialOutcome& o) {
        outcome = o;
        loop.quit();
    });
    if (const auto refused = init.initialize(job)) {
        outcome = *refused;
    } else {
        std::printf("recorded: order %s, serial %s, build %s, radio %s\n", qPrintable(job.order),
                    qPrintable(job.serial), qPrintable(job.buildNumber), qPrintable(job.radioVersion));
        std::fflush(stdout);
        loop.exec();
    }
    return Report(outcome, job.serial);
}

} // namespace myrk5::cli
