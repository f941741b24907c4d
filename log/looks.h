// How log grid cells look: colours by event kind, the "BAD" look, fixed cells
// and the bold marking of search matches.
#pragma once

#include <QStringView>
#include <cstdint>

#include "log/logrow.h"

namespace myrk5 {

struct TRgb {
    std::uint8_t R = 0, G = 0, B = 0;
    friend bool operator==(const TRgb&, const TRgb&) = default;
};

inline constexpr TRgb kBlack{0, 0, 0};
inline constexpr TRgb kWhite{255, 255, 255};
inline constexpr TRgb kLime{0, 255, 0};
inline constexpr TRgb kTitleBackground{83, 142, 187};
inline constexpr TRgb kFixedColumnBackground{157, 157, 157};

inline constexpr int kGridPointSize = 10;
inline constexpr int kSearchPointSize = 11;

struct TCellLook {
    bool ButtonFace = true;  // background is the system's button-face colour
    TRgb Background;         // used when ButtonFace is false
    TRgb Text = kBlack;
    bool Bold = false;
    int PointSize = kGridPointSize;
    friend bool operator==(const TCellLook&, const TCellLook&) = default;
};

// The look of a row's time and event cells, from its "BAD" mark, event text and
// data value.
TCellLook RowLook(const TLogRow& row);

// The look of a data cell; row nullptr is the empty row of a cleared grid.
// Column 0 is the fixed column; columns 3 to 6 keep the plain look.
TCellLook DataCellLook(const TLogRow* row, int column);
// The look of a title cell.
TCellLook TitleCellLook();

// A cell is drawn bold at 11 points while a search has matches and the cell's
// text contains the search text (letters a to z compared without case).
bool SearchBold(QStringView cellText, QStringView searchText, int FoundCount);
void ApplySearchBold(TCellLook& look, QStringView cellText, QStringView searchText, int FoundCount);

// Upper-cased text contains upper-cased needle; only a to z change case.
bool ContainsIgnoringAsciiCase(QStringView text, QStringView needle);

}  // namespace myrk5
