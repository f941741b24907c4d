/*
 * Turns hex text into characters and builds a dotted version from its first three pairs: "313233"
 * gives "V1.2.3".
 */
#include "version.h"

#include <stdexcept>

namespace myrk5 {

namespace {
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string HexToString(const std::string& H)
{
    std::string out;
    // A lone last digit makes no pair and is ignored: "313" gives "1".
    for (std::size_t i = 0; i + 1 < H.size(); i += 2) {
        const int hi = HexDigit(H[i]), lo = HexDigit(H[i + 1]);
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("'" + H.substr(i, 2) + "' is not a valid hex pair");
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string MyrkReadyVersion(const std::string& Version)
{
    // Past the end of the text a part is empty, where substr could throw, so "3132" gives "V1.2.".
    auto part = [&](std::size_t pos) { return HexToString(pos < Version.size() ? Version.substr(pos, 2) : std::string()); };
    return "V" + part(0) + "." + part(2) + "." + part(4);
}

}  // namespace myrk5
