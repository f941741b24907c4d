// Building log entries and files for the log tests.
#pragma once

#include <QByteArray>
#include <cstdint>

#include "log/logdocument.h"
#include "log/logmodel.h"
#include "tests/common/testutil.h"

namespace myrk5::test {

// The packed time stamp bytes of a date and time (bit layout of the device).
inline QByteArray Stamp(int y, int mo, int d, int h, int mi, int s)
{
    const int yf = (y - 2000) & 63;
    QByteArray b(4, '\0');
    b[0] = char((yf * 4 + mo / 4) & 255);
    b[1] = char(((mo % 4) * 64 + d * 2 + h / 16) & 255);
    b[2] = char(((h % 16) * 16 + mi / 4) & 255);
    b[3] = char(((mi % 4) * 64 + s) & 255);
    return b;
}

inline QByteArray Entry(int code, std::uint32_t data, const QByteArray& stamp = Stamp(2021, 12, 14, 13, 5, 9))
{
    QByteArray b;
    b += char(code);
    b += char((data >> 16) & 255);
    b += char((data >> 8) & 255);
    b += char(data & 255);
    return b + stamp;
}

inline QByteArray Repeat(const QByteArray& entry, int times)
{
    QByteArray b;
    b.reserve(entry.size() * times);
    for (int i = 0; i < times; ++i)
        b += entry;
    return b;
}

// Loads a file into the grid's document the way the window does, off the UI thread.
inline LoadResult LoadIntoGrid(LogModel& model, const QString& path, const DecodeOptions& options = {})
{
    LogDocument& document = *model.document();
    if (!document.open(path, options) || !WaitUntil([&] { return !document.isLoading(); })) {
        LoadResult failed;
        failed.Error = QStringLiteral("the load did not end");
        return failed;
    }
    return document.result();
}

} // namespace myrk5::test
