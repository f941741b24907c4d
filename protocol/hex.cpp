#include "protocol/hex.h"

namespace myrk5 {

std::string HexText(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return {};
    std::string s(bytes.size() * 3 - 1, ' ');
    char* p = s.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        p = PutHexByte(p, bytes[i]);
        ++p; // the separating space
    }
    return s;
}

std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const int b = HexByteAt(text, pos);
        if (b < 0)
            return std::nullopt;
        bytes.push_back(std::uint8_t(b));
        pos += 2;
        if (pos < text.size() && text[pos] == ' ') {
            ++pos;
            if (pos == text.size())
                return std::nullopt; // trailing space
        }
    }
    return bytes;
}

} // namespace myrk5
