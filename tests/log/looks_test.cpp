#include <gtest/gtest.h>

#include "log/catalogue.h"
#include "log/looks.h"

using namespace myrk5;

namespace {

LogRow Row(int code, std::uint32_t data)
{
    LogRow row;
    EXPECT_TRUE(DisplayEventType(code, data, true, QStringLiteral("."), 1, row)) << code;
    return row;
}

struct LookCase {
    int code;
    std::uint32_t data;
    bool plain;
    Rgb background;
    Rgb text;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << "code " << c.code << " data " << c.data; }

class RowColours : public ::testing::TestWithParam<LookCase> { };

TEST_P(RowColours, FollowTheEventKind)
{
    const LookCase& c = GetParam();
    const LogRow row = Row(c.code, c.data);
    const CellLook look = RowLook(row);
    EXPECT_EQ(look.ButtonFace, c.plain) << row.Event.toStdString();
    if (!c.plain) {
        EXPECT_EQ(look.Background, c.background) << row.Event.toStdString();
        EXPECT_EQ(look.Text, c.text) << row.Event.toStdString();
    } else {
        EXPECT_EQ(look.Text, kBlack);
    }
    EXPECT_FALSE(look.Bold);
    EXPECT_EQ(look.PointSize, 10);
    // Time and event cells share the row's look; the hidden columns stay plain.
    EXPECT_EQ(DataCellLook(&row, 1), look);
    EXPECT_EQ(DataCellLook(&row, 2), look);
    for (int col = 3; col <= 6; ++col)
        EXPECT_TRUE(DataCellLook(&row, col).ButtonFace);
}

constexpr Rgb W = kWhite, B = kBlack;
constexpr Rgb kNone {};

INSTANTIATE_TEST_SUITE_P(
    Groups, RowColours,
    ::testing::Values(
        LookCase {196, 0, false, {225, 113, 0}, W}, // Evacuate
        LookCase {200, 3, false, {225, 113, 0}, W}, // Evac Ack 3
        LookCase {4, 0, false, {0, 0, 128}, W}, // Setup Entered
        LookCase {5, 0, false, {0, 0, 128}, W}, // Log Download Requested
        LookCase {7, 0x1CD149, false, {0, 0, 128}, W}, // Clock Set 14 1:05:09 PM
        LookCase {10, 0, true, kNone, B}, // Clock Before Setting
        LookCase {16, 410, false, {208, 184, 254}, B}, // Battery Inserted 4.1
        LookCase {180, 1234, false, {208, 184, 254}, B}, LookCase {180, 0xFFFFFF, false, {208, 184, 254}, B},
        LookCase {204, 0, false, {128, 0, 255}, W}, // Abandon
        LookCase {205, 0, false, {128, 0, 255}, W}, LookCase {18, 345, false, {192, 192, 192}, B}, // Battery Low
        LookCase {197, 0, false, {255, 166, 166}, B}, LookCase {3, 0, false, {159, 0, 193}, W}, // Log Erased
        LookCase {194, 0, false, {0, 121, 0}, W}, // Par Check
        LookCase {198, 0, false, {0, 121, 0}, W}, LookCase {195, 0, false, {55, 55, 255}, W}, // Roll Call
        LookCase {199, 0, false, {55, 55, 255}, W}, LookCase {202, 0, false, {206, 216, 14}, B}, // RF Signaled Lost
        LookCase {203, 0, false, {206, 216, 14}, B},
        LookCase {206, 0, false, {164, 255, 255}, B}, // Voluntary Withdrawal
        LookCase {207, 0, false, {164, 255, 255}, B},
        // heat alarm: red from 60 up, yellow below
        LookCase {209, 59, false, {255, 255, 0}, B}, LookCase {209, 60, false, {255, 0, 0}, W},
        LookCase {209, 0, false, {255, 255, 0}, B}, LookCase {209, 0xFFFFFF, false, {255, 0, 0}, W},
        LookCase {208, 0, false, {255, 0, 0}, W}, // RTD Temp
        LookCase {225, 0, false, {255, 0, 0}, W}, LookCase {226, 0, false, {255, 0, 0}, W},
        LookCase {8, 0, false, {218, 192, 14}, B}, // Radio Fault
        LookCase {176, 0, false, {218, 192, 14}, B}, LookCase {177, 0, false, {218, 192, 14}, B},
        LookCase {178, 0, false, {218, 192, 14}, B}, LookCase {179, 0, false, {218, 192, 14}, B},
        LookCase {181, 0, false, {218, 192, 14}, B}, // Clock Needs Set
        LookCase {20, 0xFFFFFF, false, {218, 192, 14}, B}, LookCase {182, 0, false, {218, 192, 14}, B},
        LookCase {224, 0, false, {255, 255, 0}, B}, // Pre-Alarm Alert
        LookCase {185, 0, false, {137, 103, 65}, W}, // Settings Changed
        // plain look
        LookCase {0, 0, true, kNone, B}, LookCase {1, 0, true, kNone, B}, LookCase {193, 0, true, kNone, B},
        LookCase {201, 0, true, kNone, B}, LookCase {210, 0, true, kNone, B}, LookCase {213, 0, true, kNone, B},
        LookCase {19, 400, true, kNone, B}, LookCase {100, 7, true, kNone, B}));

TEST(RowColours, BadRowIsBlackWithLimeText)
{
    for (int code : {196, 0, 18, 209}) {
        const LogRow row = Row(code, kBadEventData);
        ASSERT_TRUE(row.Bad);
        const CellLook look = DataCellLook(&row, 2);
        EXPECT_FALSE(look.ButtonFace);
        EXPECT_EQ(look.Background, kBlack);
        EXPECT_EQ(look.Text, kLime);
        // The fixed column stays grey.
        EXPECT_EQ(DataCellLook(&row, 0).Background, (Rgb {157, 157, 157}));
    }
}

TEST(CellLooks, FixedCellsAndEmptyRow)
{
    const CellLook title = TitleCellLook();
    EXPECT_EQ(title.Background, (Rgb {83, 142, 187}));
    EXPECT_EQ(title.Text, kWhite);
    EXPECT_TRUE(title.Bold);

    const LogRow row = Row(196, 0);
    const CellLook fixed = DataCellLook(&row, 0);
    EXPECT_EQ(fixed.Background, (Rgb {157, 157, 157}));
    EXPECT_EQ(fixed.Text, kWhite);
    EXPECT_TRUE(fixed.Bold);

    EXPECT_EQ(DataCellLook(nullptr, 0), fixed);
    for (int col = 1; col < kLogColumns; ++col)
        EXPECT_TRUE(DataCellLook(nullptr, col).ButtonFace);
}

TEST(SearchBold, MarksCellsContainingTheSearchText)
{
    const struct {
        const char* cell;
        const char* search;
        int found;
        bool bold;
    } cases[] = {
        {"Battery Low 3.45", "low", 2, true},     {"Battery Low 3.45", "LOW", 1, true},
        {"Battery Low 3.45", "lOw 3.4", 1, true}, {"12/14/2021 1:05:09 PM", "pm", 4, true},
        {"Battery Low 3.45", "low", 0, false}, // no matches: nothing bold
        {"Battery Low 3.45", "", 3, false},       {"Evacuate", "low", 2, false},
        {"Time Stamp", "stamp", 1, true}, // titles too
        {"Caf\u00c9", "caf\u00e9", 1, false}, // only a to z ignore case
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SearchBold(QString::fromUtf8(c.cell), QString::fromUtf8(c.search), c.found), c.bold)
            << c.cell << " / " << c.search;
        CellLook look;
        ApplySearchBold(look, QString::fromUtf8(c.cell), QString::fromUtf8(c.search), c.found);
        EXPECT_EQ(look.Bold, c.bold);
        EXPECT_EQ(look.PointSize, c.bold ? 11 : 10);
    }
}

} // namespace
