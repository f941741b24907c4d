#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/devicechoice.h"

namespace myrk5::cli {

int Devices(const QStringList& args)
{
    if (const auto parsed = ParseNoArgs("devices", args); !parsed)
        return Refuse(parsed.refusal());
    const QList<ListedDevice> list = ListDevices(true);
    for (const ListedDevice& d : list)
        std::printf("%s\n", qPrintable(DeviceLine(d)));
    if (list.isEmpty())
        std::fputs("myrk5: no devices attached\n", stderr);
    return 0;
}

} // namespace myrk5::cli
