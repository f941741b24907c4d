#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"
#include "device/hid/hid.h"
#include "protocol/identity.h"

namespace myrk5::cli {

int Devices(const QStringList& args)
{
    if (const auto parsed = ParseNoArgs("devices", args); !parsed)
        return Refuse(parsed.refusal());
    const auto list = hid::Enumerate();
    for (const auto& d : list) {
        const auto m = FindModel(d.vid, d.pid);
        std::printf("%s\t%04x:%04x\t%s\t%s\n", hid::BusName(d.bus), d.vid, d.pid, m ? m->name : "unknown",
                    d.path.c_str());
    }
    if (list.empty())
        std::fputs("myrk5: no devices attached\n", stderr);
    return 0;
}

}  // namespace myrk5::cli
