// Realistic .log contents for the benchmarks: catalogue events with plausible
// data and rising time stamps, in 64-byte blocks, ending like a download does.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <random>

namespace myrk5::bench {

inline void AppendStamp(QByteArray& out, int y, int mo, int d, int h, int mi, int s)
{
    const int yf = (y - 2000) & 63;
    out += char((yf * 4 + mo / 4) & 255);
    out += char(((mo % 4) * 64 + d * 2 + h / 16) & 255);
    out += char(((h % 16) * 16 + mi / 4) & 255);
    out += char(((mi % 4) * 64 + s) & 255);
}

// `entries` shown (user-mode) entries, then the end-of-log entry padded with
// zero entries to a whole block.
inline QByteArray MakeLog(std::int64_t entries, unsigned seed = 1)
{
    static constexpr int kCodes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09, 0x0A, 0x10, 0x11,
                                     0x12, 0x13, 0x14, 0xB0, 0xB1, 0xB4, 0xB5, 0xB9, 0xC0, 0xC1, 0xC2, 0xC3,
                                     0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
                                     0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xE0, 0xE1, 0xE2};
    std::mt19937 rng(seed);
    QByteArray out;
    out.reserve(qsizetype((entries + 8) * 8));
    std::int64_t t = 0; // seconds since 2021-01-01, kept within 28-day months
    for (std::int64_t i = 0; i < entries; ++i) {
        const int code = kCodes[rng() % std::size(kCodes)];
        std::uint32_t data = 0;
        switch (code) {
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13: data = 330 + rng() % 90; break; // volts
        case 0xD1:
        case 0xD3:
        case 0xD4: data = 20 + rng() % 60; break; // degrees
        case 0x06: data = 0x323130; break;
        case 0x07:
        case 0x0A: data = 0x1CD149; break;
        case 0x09: data = 250 * (1 + rng() % 8); break;
        case 0xB4: data = 1200 + rng() % 100; break;
        default: data = rng() % 16 == 0 ? 0xFA0000 : 0; break;
        }
        out += char(code);
        out += char(data >> 16);
        out += char(data >> 8);
        out += char(data);
        t += 1 + rng() % 600;
        const std::int64_t days = t / 86400;
        AppendStamp(out, 2021 + int(days / 336) % 40, 1 + int(days / 28 % 12), 1 + int(days % 28), int(t / 3600 % 24),
                    int(t / 60 % 60), int(t % 60));
    }
    out += QByteArray::fromHex("FFADBEEF00000000");
    while (out.size() % 64 != 0)
        out += char(0);
    return out;
}

} // namespace myrk5::bench
