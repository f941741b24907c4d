#include "log/looks.h"

#include <QLatin1StringView>

namespace myrk5 {

namespace {

CellLook Coloured(Rgb background, Rgb text)
{
    CellLook look;
    look.ButtonFace = false;
    look.Background = background;
    look.Text = text;
    return look;
}

// "Software Build Number " followed by a number or "?" and " Installed".
bool IsBuildNumberText(QStringView event)
{
    static constexpr QLatin1StringView head {"Software Build Number "};
    static constexpr QLatin1StringView tail {" Installed"};
    for (qsizetype from = event.indexOf(head); from >= 0; from = event.indexOf(head, from + 1)) {
        qsizetype p = from + head.size();
        if (p < event.size() && event[p] == u'?') {
            ++p;
        } else {
            const qsizetype start = p;
            while (p < event.size() && event[p] >= u'0' && event[p] <= u'9')
                ++p;
            if (p == start)
                continue;
        }
        if (event.mid(p).startsWith(tail))
            return true;
    }
    return false;
}

char16_t AsciiUpper(char16_t c) { return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c; }

} // namespace

CellLook RowLook(const LogRow& row)
{
    if (row.Bad)
        return Coloured(kBlack, kLime);

    const QStringView e = row.Event;
    const auto has = [e](QLatin1StringView s) { return e.contains(s); };
    const auto any = [&has](std::initializer_list<QLatin1StringView> list) {
        for (QLatin1StringView s : list)
            if (has(s))
                return true;
        return false;
    };
    using L = QLatin1StringView;
    // Tested in this order; the first group that matches decides.
    if (any({L("Evacuate"), L("Evac Ack")}))
        return Coloured({225, 113, 0}, kWhite);
    if (any({L("Setup Entered"), L("Log Download Requested"), L("Clock Set")}))
        return Coloured({0, 0, 128}, kWhite);
    if (has(L("Battery Inserted")) || IsBuildNumberText(e))
        return Coloured({208, 184, 254}, kBlack);
    if (any({L("Abandon"), L("Abandon Clear")}))
        return Coloured({128, 0, 255}, kWhite);
    if (has(L("Battery Low")))
        return Coloured({192, 192, 192}, kBlack);
    if (has(L("Other Unit in Alarm")))
        return Coloured({255, 166, 166}, kBlack);
    if (has(L("Log Erased")))
        return Coloured({159, 0, 193}, kWhite);
    if (any({L("Par Check"), L("Par Ack")}))
        return Coloured({0, 121, 0}, kWhite);
    if (any({L("Roll Call"), L("Roll Call Ack")}))
        return Coloured({55, 55, 255}, kWhite);
    if (any({L("RF Signaled Lost"), L("RF Signaled Acquired")}))
        return Coloured({206, 216, 14}, kBlack);
    if (any({L("Voluntary Withdrawal"), L("Voluntary Withdrawal Reset")}))
        return Coloured({164, 255, 255}, kBlack);
    if (has(L("Internal Heat Alarm Activated"))) {
        // The data value is the temperature; 60 and above is the red alarm.
        return row.Data >= 60 ? Coloured({255, 0, 0}, kWhite) : Coloured({255, 255, 0}, kBlack);
    }
    if (any({L("RTD Temp"), L("Alarm Auto Activation"), L("Alarm Manual Activation")}))
        return Coloured({255, 0, 0}, kWhite);
    if (any({L("Radio Fault"), L("Self Test Fault Accel"), L("Log Pointer Reset"), L("Self Test Fault RTC Chip"),
             L("Self Test Fault TEMP"), L("Clock Needs Set"), L("Battery Charge Chip"), L("Watchdog Reset")}))
        return Coloured({218, 192, 14}, kBlack);
    if (has(L("Pre-Alarm Alert")))
        return Coloured({255, 255, 0}, kBlack);
    if (has(L("Settings Changed")))
        return Coloured({137, 103, 65}, kWhite);
    return CellLook {};
}

CellLook DataCellLook(const LogRow* row, int column)
{
    if (column == colOrder) {
        CellLook look = Coloured(kFixedColumnBackground, kWhite);
        look.Bold = true;
        return look;
    }
    if (row && (column == colTime || column == colEvent))
        return RowLook(*row);
    return CellLook {};
}

CellLook TitleCellLook()
{
    CellLook look = Coloured(kTitleBackground, kWhite);
    look.Bold = true;
    return look;
}

bool ContainsIgnoringAsciiCase(QStringView text, QStringView needle)
{
    if (needle.isEmpty())
        return true;
    const qsizetype last = text.size() - needle.size();
    for (qsizetype i = 0; i <= last; ++i) {
        qsizetype j = 0;
        while (j < needle.size() && AsciiUpper(text[i + j].unicode()) == AsciiUpper(needle[j].unicode()))
            ++j;
        if (j == needle.size())
            return true;
    }
    return false;
}

bool SearchBold(QStringView cellText, QStringView searchText, int FoundCount)
{
    return !searchText.isEmpty() && FoundCount > 0 && ContainsIgnoringAsciiCase(cellText, searchText);
}

void ApplySearchBold(CellLook& look, QStringView cellText, QStringView searchText, int FoundCount)
{
    if (!SearchBold(cellText, searchText, FoundCount))
        return;
    look.Bold = true;
    look.PointSize = kSearchPointSize;
}

} // namespace myrk5
