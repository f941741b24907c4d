#include <cstdio>

#include "cli/commands.h"

namespace myrk5::cli {

int Info(const QStringList&)
{
    std::fputs("myrk5: 'info' is not built yet\n", stderr);
    return 1;
}

}  // namespace myrk5::cli
