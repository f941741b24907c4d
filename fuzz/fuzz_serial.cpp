// Serial codec both ways. The first five bytes are taken as stored serial bytes, the
// whole input as a typed serial text. Oracles: bytes -> text -> bytes gives the bytes
// back, and text -> bytes -> text -> bytes settles on the first bytes, wherever the
// text form is unambiguous (a number above 0, a letter that is no digit).
#include <array>
#include <cstdint>
#include <string>

#include "protocol/serial.h"
#include "fuzz/fuzz_check.h"

using namespace myrk5;

namespace {

using Bytes = std::array<std::uint8_t, 5>;

bool RoundTrips(const Bytes& b)
{
    const auto value =
        std::int32_t(std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3]);
    return value > 0 && !(b[4] >= '0' && b[4] <= '9');
}

std::string Encode(const std::string& text, Bytes& b)
{
    return EncodeSerialToHexBytesStr(text, b[0], b[1], b[2], b[3], b[4]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 5) {
        const Bytes stored {data[0], data[1], data[2], data[3], data[4]};
        const std::string text = DecodeHexBytesToSerial(stored[0], stored[1], stored[2], stored[3], stored[4]);
        FUZZ_CHECK(text.size() >= 8 && text.size() <= 12);
        if (RoundTrips(stored)) {
            Bytes back {};
            FUZZ_CHECK(!Encode(text, back).empty());
            FUZZ_CHECK(back == stored);
        }
    }

    const std::string typed(reinterpret_cast<const char*>(data), size);
    Bytes first {0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    const Bytes untouched = first;
    const std::string hex = Encode(typed, first);
    if (hex.empty()) {
        FUZZ_CHECK(first == untouched); // a text that does not convert leaves the bytes alone
        return 0;
    }
    FUZZ_CHECK(hex.size() == 14);
    const std::string text = DecodeHexBytesToSerial(first[0], first[1], first[2], first[3], first[4]);
    if (RoundTrips(first)) {
        Bytes second {};
        FUZZ_CHECK(Encode(text, second) == hex);
        FUZZ_CHECK(second == first);
    }
    return 0;
}
