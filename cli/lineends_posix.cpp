#include "cli/lineends.h"

namespace myrk5::cli {

void UsePlainLineEnds() { }

} // namespace myrk5::cli
