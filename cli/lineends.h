// What the command line prints ends its lines with "\n" on every platform, so that its
// output is the same byte for byte everywhere. The Windows C runtime would write "\r\n":
// lineends_win.cpp puts its standard streams in binary mode; lineends_posix.cpp has
// nothing to do.
#pragma once

namespace myrk5::cli {

void UsePlainLineEnds();

} // namespace myrk5::cli
