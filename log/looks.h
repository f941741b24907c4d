// How log grid cells look: colours by event kind, the "BAD" look, fixed cells
// and the bold marking of search matches.
#pragma once

#include <QStringView>
#include <cstdint>

#include "log/logrow.h"

namespace myrk5 {

struct Rgb {
    std::uint8_t R = 0, G = 0, B = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack {0, 0, 0};
inline constexpr Rgb kWhite {255, 255, 255};
inline constexpr Rgb kLime {0, 255, 0};
inline constexpr Rgb kTitleBackground {83, 142, 187};
inline constexpr Rgb kFixedColumnBackground {157, 157, 157};

inline constexpr int kGridPointSize = 10;
inline constexpr int kSearchPointSize = 11;

struct CellLook {
    bool ButtonFace = true; // background is the system's button-face colour
    Rgb Background; // used when ButtonFace is false
    Rgb Text = kBlack;
    bool Bold = false;
    int PointSize = kGridPointSize;
    friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The look of a row's time and event cells, from its "BAD" mark, event text and
// data value.
CellLook RowLook(const LogRow& row);

// The look of a data cell; row nullptr is the empty row of a cleared grid.
// Column 0 is the fixed column; columns 3 to 6 keep the plain look.
CellLook DataCellLook(const LogRow* row, int column);
// The look of a title cell.
CellLook TitleCellLook();

// A cell is drawn bold at 11 points while a search has matches and the cell's
// text contains the search text (letters a to z compared without case).
bool SearchBold(QStringView cellText, QStringView searchText, int FoundCount);
void ApplySearchBold(CellLook& look, QStringView cellText, QStringView searchText, int FoundCount);

// Upper-cased text contains upper-cased needle; only a to z change case.
bool ContainsIgnoringAsciiCase(QStringView text, QStringView needle);

} // namespace myrk5
