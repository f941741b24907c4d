#include <cstdio>

#include "cli/commands.h"

namespace myrk5::cli {

int Devices(const QStringList&)
{
    std::fputs("myrk5: 'devices' is not built yet\n", stderr);
    return 1;
}

}  // namespace myrk5::cli
