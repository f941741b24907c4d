#include "cli/lineends.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace myrk5::cli {

void UsePlainLineEnds()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

} // namespace myrk5::cli
