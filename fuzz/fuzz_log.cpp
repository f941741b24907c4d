// Log file bytes -> the loader and the event catalogue, in user and factory mode.
// Oracles: the row count equals the shown entries below the cap, the rest is counted
// as left out, and the stream decoder gives the same rows whatever the piece sizes.
#include <algorithm>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "log/loader.h"

using namespace myrk5;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::size_t entries = size / kLogEntrySize;
    for (const bool factory : {false, true}) {
        DecodeOptions options;
        options.FactoryMode = factory;
        std::int64_t shown = 0;
        for (std::size_t i = 0; i < entries; ++i)
            shown += IsEntryShown(data + i * kLogEntrySize, factory) ? 1 : 0;

        const LoadResult all = DecodeLogBytes(bytes, options, kNoRowCap);
        FUZZ_CHECK(all.ok());
        FUZZ_CHECK(std::int64_t(all.Rows.size()) == shown);
        FUZZ_CHECK(all.LeftOut == 0);
        for (std::size_t i = 0; i < all.Rows.size(); ++i) {
            FUZZ_CHECK(all.Rows[i].Order == int(i) + 1);
            for (int c = 0; c < 7; ++c)
                (void)all.Rows[i].Cell(c);
        }

        // A small cap taken from the input, so both sides of it are reached.
        const std::int64_t cap = size > 0 ? data[0] % 8 : 0;
        const LoadResult capped = DecodeLogBytes(bytes, options, cap);
        FUZZ_CHECK(std::int64_t(capped.Rows.size()) == std::min(shown, cap));
        FUZZ_CHECK(capped.LeftOut == shown - std::int64_t(capped.Rows.size()));
        for (std::size_t i = 0; i < capped.Rows.size(); ++i)
            FUZZ_CHECK(capped.Rows[i].Raw() == all.Rows[i].Raw() && capped.Rows[i].Event == all.Rows[i].Event);

        // The same bytes in pieces of 1..13 bytes.
        LogStreamDecoder decoder(options);
        std::int64_t seen = 0;
        const std::size_t piece = size > 1 ? data[1] % 13 + 1 : 1;
        for (std::size_t at = 0; at < size; at += piece)
            decoder.Feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at),
                         [&](const DecodedEntry& e) {
                             FUZZ_CHECK(e.Order == seen + 1);
                             FUZZ_CHECK(e.TimeLength >= 0 && e.TimeLength <= int(sizeof e.Time));
                             FUZZ_CHECK(e.RawLength > 0 && e.RawLength < int(sizeof e.Raw));
                             FUZZ_CHECK(QString::fromUtf8(e.RawView().data(), qsizetype(e.RawView().size())) ==
                                        all.Rows[std::size_t(seen)].Raw());
                             ++seen;
                         });
        FUZZ_CHECK(seen == shown);
    }
    return 0;
}
