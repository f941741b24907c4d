#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"
#include "device/session.h"

namespace myrk5::cli {

int Info(const QStringList& args)
{
    if (const auto parsed = ParseNoArgs("info", args); !parsed)
        return Refuse(parsed.refusal());
    DeviceSession session;
    const auto model = session.Poll();
    if (!model) {
        std::fputs("myrk5: no device attached\n", stderr);
        return 1;
    }
    QString build, radio;
    bool serialSeen = false, removed = false;
    QEventLoop loop;
    QObject::connect(&session, &DeviceSession::versionRead, [&](const QString& b, const QString& r) {
        build = b;
        radio = r;
    });
    QObject::connect(&session, &DeviceSession::serialRead, [&] {
        serialSeen = true;
        loop.quit();
    });
    // A request that got no answer ends the wait at once; the serial is not read then.
    QObject::connect(&session, &DeviceSession::readFailed, [&] { loop.quit(); });
    QObject::connect(&session, &DeviceSession::deviceRemoved, [&] {
        removed = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // a device that does not answer
    session.GetAndDisplayVersion();
    loop.exec();

    std::printf("model: %s\n", model->name);
    std::printf("build: %s\n", qPrintable(build));
    std::printf("radio: %s\n", qPrintable(radio));
    std::printf("serial: %s\n", serialSeen ? qPrintable(session.LastSerialRead) : "");
    if (removed) {
        std::fputs("myrk5: the device was removed\n", stderr);
        return 1;
    }
    if (!serialSeen) {
        std::fputs("myrk5: the device did not answer\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace myrk5::cli
