#include "cli/identity.h"

#include <QEventLoop>
#include <QTimer>

namespace myrk5::cli {

DeviceIdentity ReadIdentity(DeviceSession& session)
{
    DeviceIdentity identity;
    identity.failure = QStringLiteral("the device did not answer");
    QEventLoop loop;
    QObject::connect(&session, &DeviceSession::identityRead, &loop, [&](const DeviceIdentity& i) {
        identity = i;
        loop.quit();
    });
    QObject::connect(&session, &DeviceSession::deviceRemoved, &loop, [&] {
        identity.removed = true;
        loop.quit();
    });
    // The claim and the two replies are bounded; this only guards against the unforeseen.
    QTimer::singleShot(DeviceSession::kSerialWaitMs + 2 * DeviceSession::kReplyWaitMs + 1000, &loop, &QEventLoop::quit);
    session.GetAndDisplayVersion();
    loop.exec();
    return identity;
}

} // namespace myrk5::cli
