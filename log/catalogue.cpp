#include "log/catalogue.h"

#include <algorithm>
#include <cstring>

#include "protocol/hex.h"
#include "protocol/version.h"
#include "log/logrow.h"

namespace myrk5 {

namespace {

enum class Rule : std::uint8_t { None, N, HeatC, V, T, H, M, C, D, B, Fixed };

struct CatalogueEntry {
    QLatin1StringView text;
    Rule rule = Rule::None; // None: code outside the table
    bool factoryOnly = false;
};

struct Catalogue {
    CatalogueEntry codes[256];
    constexpr Catalogue()
    {
        const auto set = [this](int code, QLatin1StringView text, Rule rule, bool factoryOnly = false) {
            codes[code] = {text, rule, factoryOnly};
        };
        set(0x00, TURN_OFF, Rule::N);
        set(0x01, TURN_ON, Rule::N);
        set(0x02, MANUAL_RESET, Rule::N);
        set(0x03, LOG_ERASED, Rule::N);
        set(0x04, SETUP_ENTERED, Rule::N);
        set(0x05, LOG_DOWNLOAD, Rule::N);
        set(0x06, MYRK_READY, Rule::V);
        set(0x07, CLOCK_SET, Rule::T);
        set(0x08, RADIO_FAULT, Rule::H, true);
        set(0x09, ALARM_DELAY, Rule::M);
        set(0x0A, CLOCK_BEFORE_SET, Rule::T);
        set(0x10, BATTERY_INSERTED, Rule::C);
        set(0x11, BATTERY_RECOVERED, Rule::C);
        set(0x12, BATTERY_LOW, Rule::C);
        set(0x13, BATTERY_VOLTAGE, Rule::C);
        set(0x14, BATTERY_CHARGER, Rule::C);
        set(0xB0, STFAULT_ACCEL, Rule::N);
        set(0xB1, STFAULT_LOG, Rule::N);
        set(0xB2, STFAULT_RTC_CHIP, Rule::N);
        set(0xB3, STFAULT_TEMP, Rule::N);
        set(0xB4, STBUILD_CHANGED, Rule::B);
        set(0xB5, STFAULT_RTC_BAT, Rule::Fixed);
        set(0xB6, WATCHDOG, Rule::Fixed, true);
        set(0xB7, LOG_RESET_REASON, Rule::H, true);
        set(0xB8, LOG_SYSTEM_STATE, Rule::H, true);
        set(0xB9, STSETTINGS_CHANGED, Rule::Fixed);
        set(0xC0, ALARM_RESET, Rule::N);
        set(0xC1, MANUAL_ACK, Rule::N);
        set(0xC2, PAR_CHECK, Rule::N);
        set(0xC3, ROLL_CALL, Rule::N);
        set(0xC4, EVACUATE, Rule::N);
        set(0xC5, OTHER_ALARM, Rule::N);
        set(0xC6, PAR_ACK, Rule::N);
        set(0xC7, ROLL_CALL_ACK, Rule::N);
        set(0xC8, EVAC_ACK, Rule::N);
        set(0xC9, OTHER_ACK, Rule::N);
        set(0xCA, LOG_SIGNAL_LOST, Rule::N);
        set(0xCB, LOG_SIGNAL_ACQUIRED, Rule::N);
        set(0xCC, LOG_ABANDON, Rule::N);
        set(0xCD, LOG_ABANDON_RESET, Rule::N);
        set(0xCE, LOG_WITHDRAW, Rule::N);
        set(0xCF, LOG_WITHDRAW_RESET, Rule::N);
        set(0xD0, RTD_TEMP, Rule::N);
        set(0xD1, INT_HEAT_ALARM, Rule::HeatC);
        set(0xD2, INT_HEAT_COOLED, Rule::N);
        set(0xD3, EXT_TEMP, Rule::D);
        set(0xD4, INT_TEMP, Rule::D);
        set(0xD5, HEAT_ALARM_RESET, Rule::N);
        set(0xE0, PRE_ALARM_ALERT, Rule::N);
        set(0xE1, ALARM_AUTO_ACT, Rule::N);
        set(0xE2, ALARM_MAN_ACT, Rule::N);
    }
};

constexpr Catalogue kCatalogue;

class Writer {
public:
    explicit Writer(EventText& t) : t_(t) { t_.Length = 0; }
    void Put(std::string_view s)
    {
        const int n = std::min<int>(int(s.size()), EventText::kCapacity - t_.Length);
        std::memcpy(t_.Text + t_.Length, s.data(), std::size_t(n));
        t_.Length += n;
    }
    void Put(QLatin1StringView s) { Put(std::string_view(s.data(), std::size_t(s.size()))); }
    void Put(char c)
    {
        if (t_.Length < EventText::kCapacity)
            t_.Text[t_.Length++] = c;
    }
    // One Latin-1 character as UTF-8.
    void PutLatin1(unsigned char c)
    {
        if (c < 0x80) {
            Put(char(c));
        } else {
            Put(char(0xC0 | (c >> 6)));
            Put(char(0x80 | (c & 0x3F)));
        }
    }
    void PutDecimal(std::uint32_t v)
    {
        char buf[10];
        int n = 0;
        do {
            buf[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0)
            Put(buf[--n]);
    }
    // The three data bytes as six hex digits.
    void PutHex6(std::uint32_t v)
    {
        char hex[6];
        char* p = hex;
        for (int shift = 16; shift >= 0; shift -= 8)
            p = PutHexByte(p, std::uint8_t(v >> shift));
        Put(std::string_view(hex, sizeof hex));
    }

private:
    EventText& t_;
};

// The data as a number divided by 100, exact, without trailing zeros.
void PutHundredths(Writer& w, std::uint32_t v, std::string_view sep)
{
    w.PutDecimal(v / 100);
    const unsigned cents = v % 100;
    if (cents == 0)
        return;
    w.Put(sep);
    w.Put(char('0' + cents / 10));
    if (cents % 10 != 0)
        w.Put(char('0' + cents % 10));
}

void PutVersion(Writer& w, std::uint32_t data)
{
    const std::string version = MyrkReadyVersion(std::uint8_t(data >> 16), std::uint8_t(data >> 8), std::uint8_t(data));
    // The data bytes are character codes; above 0x7F they stand for Latin-1.
    for (char c : version)
        w.PutLatin1(static_cast<unsigned char>(c));
}

} // namespace

bool IsEventShown(int EventType, std::uint32_t EventData, bool FactoryMode)
{
    if (EventType < 0 || EventType > 254)
        return false;
    const CatalogueEntry& e = kCatalogue.codes[EventType];
    // A damaged entry is shown in every mode: the download's fault message points at it.
    return FactoryMode || (e.rule != Rule::None && !e.factoryOnly) || IsBadEvent(EventType, EventData);
}

bool IsBadEvent(int EventType, std::uint32_t EventData)
{
    return EventData == kBadEventData && !(EventType >= 0xCC && EventType <= 0xCF);
}

bool FormatEventText(int EventType, std::uint32_t EventData, bool FactoryMode, std::string_view decimalSeparator,
                     EventText& out)
{
    if (!IsEventShown(EventType, EventData, FactoryMode))
        return false;
    const CatalogueEntry& e = kCatalogue.codes[EventType];
    const bool noData = EventData == kNoEventData;
    const bool bareN = noData || EventData == 0 || EventData == kBadEventData;
    Writer w(out);
    switch (e.rule) {
    case Rule::None: // outside the table: the code itself
        w.PutDecimal(std::uint32_t(EventType));
        if (!bareN) {
            w.Put(' ');
            w.PutDecimal(EventData);
        }
        break;
    case Rule::N:
    case Rule::HeatC:
        w.Put(e.text);
        if (!bareN) {
            w.Put(' ');
            w.PutDecimal(EventData);
            if (e.rule == Rule::HeatC)
                w.Put('c');
        }
        break;
    case Rule::V:
        w.Put(e.text);
        if (!bareN) {
            w.Put(' ');
            PutVersion(w, EventData);
        }
        break;
    case Rule::T:
        w.Put(e.text);
        if (!noData) {
            char time[kTimeTextMax];
            const int n = FormatTimeText(time, 0, std::uint8_t(EventData >> 16), std::uint8_t(EventData >> 8),
                                         std::uint8_t(EventData), true);
            w.Put(' ');
            w.Put(std::string_view(time, std::size_t(n)));
        }
        break;
    case Rule::H:
        w.Put(e.text);
        if (!noData) {
            w.Put(' ');
            w.PutHex6(EventData);
        }
        break;
    case Rule::M:
        w.Put(e.text);
        if (!noData) {
            w.Put(' ');
            w.PutDecimal(EventData);
            w.Put("ms");
        }
        break;
    case Rule::C:
        w.Put(e.text);
        if (noData) {
            w.Put('?');
        } else {
            w.Put(' ');
            PutHundredths(w, EventData, decimalSeparator.substr(0, 8));
        }
        break;
    case Rule::D:
        w.Put(e.text);
        if (!noData) {
            w.Put(' ');
            w.PutDecimal(EventData);
        }
        break;
    case Rule::B:
        w.Put("Software Build Number ");
        if (noData)
            w.Put('?');
        else
            w.PutDecimal(EventData);
        w.Put(" Installed");
        break;
    case Rule::Fixed: w.Put(e.text); break;
    }
    return true;
}

bool DisplayEventType(int EventType, std::uint32_t EventData, bool FactoryMode, const QString& DecimalSeparator,
                      int RowNumber, LogRow& Row)
{
    // The usual one-character separator needs no conversion buffer.
    char ascii = 0;
    QByteArray utf8;
    std::string_view sep;
    if (DecimalSeparator.size() == 1 && DecimalSeparator[0].unicode() < 0x80) {
        ascii = char(DecimalSeparator[0].unicode());
        sep = std::string_view(&ascii, 1);
    } else {
        utf8 = DecimalSeparator.toUtf8();
        sep = std::string_view(utf8.constData(), std::size_t(utf8.size()));
    }
    EventText text;
    if (!FormatEventText(EventType, EventData, FactoryMode, sep, text))
        return false;
    Row.Order = RowNumber;
    Row.Event = QString::fromUtf8(text.Text, text.Length);
    Row.EventKey = MakeEventSortKey(Row.Event);
    Row.Bad = IsBadEvent(EventType, EventData);
    Row.Data = EventData;
    return true;
}

bool DecodeEvent(const TLogEntry& Entry, bool FactoryMode, const QString& DecimalSeparator, int RowNumber, LogRow& Row)
{
    if (Entry.EventType() == 255)
        return false;
    if (!DisplayEventType(Entry.EventType(), Entry.EventData(), FactoryMode, DecimalSeparator, RowNumber, Row))
        return false;
    Row.Entry = Entry;
    return true;
}

} // namespace myrk5
