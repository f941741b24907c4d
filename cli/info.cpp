#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/devicechoice.h"
#include "cli/identity.h"

namespace myrk5::cli {

int Info(const QStringList& args)
{
    if (const auto parsed = ParseNoArgs("info", args); !parsed)
        return Refuse(parsed.refusal());
    DeviceSession session;
    if (const int status = AttachDevice(session, false))
        return status;
    const auto model = session.model();
    const hid::DeviceInfo device = session.Z5Device()->info();
    const DeviceIdentity id = ReadIdentity(session);
    if (id.removed) {
        // Turned away at once while still attached: another program holds it.
        const QString inUse = InUseText(device);
        std::fprintf(stderr, "myrk5: the %s at %s %s\n", model->name, device.path.c_str(),
                     inUse.isEmpty() ? "was removed" : qPrintable("is " + inUse));
        return 1;
    }
    std::printf("model: %s\n", model->name);
    std::printf("build: %s\n", qPrintable(id.buildNumber.value_or(QString())));
    std::printf("radio: %s\n", qPrintable(id.radioVersion.value_or(QString())));
    std::printf("serial: %s\n", qPrintable(id.serial.value_or(QString())));
    if (!id.complete()) {
        std::fputs("myrk5: the device did not answer\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace myrk5::cli
