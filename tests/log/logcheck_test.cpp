#include "log/logcheck.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

// An entry the device writes (the raw bytes 196-0-0-0-87-28-209-73), one that no device
// writes, and the fill after the end of a log.
const QByteArray kEvent = QByteArray::fromHex("c4000000571cd149");
const QByteArray kNoEvent = QByteArray::fromHex("4142434445464748"); // "ABCDEFGH"
const QByteArray kFill(8, char(0xFF));

struct LogCheckCase {
    const char* name;
    QByteArray bytes;
    bool looksLikeALog;
};

class LogCheck : public testing::TestWithParam<LogCheckCase> { };

TEST_P(LogCheck, SizeAndEntries)
{
    const LogCheckCase& c = GetParam();
    const QString reason = myrk5::NotALogReason(c.bytes.size(), c.bytes);
    EXPECT_EQ(reason.isEmpty(), c.looksLikeALog) << reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, LogCheck,
                         testing::Values(LogCheckCase {"Empty", {}, true},
                                         LogCheckCase {"EventsAndFill", kEvent + kEvent + kEvent + kFill + kFill, true},
                                         LogCheckCase {"OnlyFill", kFill + QByteArray(8, 0), true},
                                         LogCheckCase {"HalfDamaged", kEvent + kNoEvent + kEvent + kNoEvent, true},
                                         LogCheckCase {"MostlyNotEvents", kEvent + kNoEvent + kNoEvent + kFill, false},
                                         LogCheckCase {"Text", QByteArray("A text file, opened by mistake.\n"), false},
                                         LogCheckCase {"SizeNotEntries", kEvent + kEvent + QByteArray("x"), false}),
                         [](const testing::TestParamInfo<LogCheckCase>& p) { return std::string(p.param.name); });

TEST(LogCheckReason, SaysWhy)
{
    EXPECT_EQ(myrk5::NotALogReason(13, QByteArray(13, 0)),
              "its size, 13 bytes, is not a whole number of 8-byte entries.");
    const QByteArray text("A text file, opened by mistake.\n");
    EXPECT_EQ(myrk5::NotALogReason(text.size(), text),
              "4 of its 4 entries are not events a device writes, or have no valid date.");
    EXPECT_EQ(myrk5::NotALogReason(kNoEvent.size(), kNoEvent),
              "its one entry is not an event a device writes, or has no valid date.");
}

} // namespace
