#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/identity.h"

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
    const DeviceIdentity id = ReadIdentity(session);
    std::printf("model: %s\n", model->name);
    std::printf("build: %s\n", qPrintable(id.buildNumber.value_or(QString())));
    std::printf("radio: %s\n", qPrintable(id.radioVersion.value_or(QString())));
    std::printf("serial: %s\n", qPrintable(id.serial.value_or(QString())));
    if (id.removed) {
        std::fputs("myrk5: the device was removed\n", stderr);
        return 1;
    }
    if (!id.complete()) {
        std::fputs("myrk5: the device did not answer\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace myrk5::cli
