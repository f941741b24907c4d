// Settings-file bytes -> lines, the values and the mode decision for both files.
#include <QByteArray>
#include <cstdint>

#include "appcore/settings.h"
#include "fuzz/fuzz_check.h"

using namespace myrk5;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = SettingsLines(bytes);
    for (const QString& line : lines)
        FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));

    for (const Settings& s : {FactorySettings(lines), UserSettings(lines)}) {
        FUZZ_CHECK(s.readDelay >= 0 && s.readDelay <= kMaxReadDelay);
        (void)ModeText(s);
        (void)ChordModeText(s);
    }
    const Settings user = UserSettings(lines);
    FUZZ_CHECK(!user.FactoryMode);
    for (const char* key : {"readDelay", "EraseGuard", "DatabaseMode", "dbServer"}) {
        const QString v = SettingsValue(lines, QString::fromLatin1(key));
        const int delay = ParseReadDelay(v);
        FUZZ_CHECK(delay >= 0 && delay <= kMaxReadDelay);
    }
    return 0;
}
