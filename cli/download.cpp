#include <cstdio>

#include "cli/commands.h"

namespace myrk5::cli {

int Download(const QStringList&)
{
    std::fputs("myrk5: 'download' is not built yet\n", stderr);
    return 1;
}

}  // namespace myrk5::cli
