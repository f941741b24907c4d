#include "appcore/settings.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include "tests/common/testutil.h"

namespace {

using myrk5::Settings;
using myrk5::SettingsSource;

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Opened without the Text flag, so CR, LF, NUL and byte order marks reach the disk exactly as
    // the case spells them.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Reads the settings of a program folder holding the given files.
Settings ReadWith(const std::optional<QByteArray>& factory, const std::optional<QByteArray>& user,
                  bool factoryIsFolder = false)
{
    // The folder is deleted when this function returns, so the settings have to be read before
    // that, and each call starts from an empty folder.
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    if (factory)
        Write(dir.filePath(myrk5::FACTORY_FILE), *factory);
    // Puts a directory under the factory file's name. The factory argument must then be nullopt,
    // as mkdir fails when a file of that name already exists.
    if (factoryIsFolder) {
        EXPECT_TRUE(QDir(dir.path()).mkdir(myrk5::FACTORY_FILE));
    }
    if (user)
        Write(dir.filePath(myrk5::USER_FILE), *user);
    return myrk5::ReadSettings(dir.path() + u'/');
}

QByteArray Bytes(const char* s, qsizetype n) { return QByteArray(s, n); }

// The cases expect database mode from these five filled-in values; dropping or emptying Password
// alone turns it off. The last line ends in a line feed, so cases can append more text.
const QByteArray kDb = "Server=db.local\nPort=3306\nDatabase=serials\nUserName=prod\nPassword=secret\n";

// Holds CR, LF, the equals sign and bytes that are not valid UTF-8, so it breaks into several
// lines of junk in front of the real key.
QByteArray AllByteValues()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b += static_cast<char>(i);
    return b;
}

QByteArray Utf16WithBom(const QString& text)
{
    QStringEncoder enc(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return enc.encode(text);
}

// Pads with whole 107-byte lines (7 for the name and equals sign, 99 x, 1 line feed) until the
// size passes the limit. The loop still runs at exactly the limit, so tail starts at least one
// byte beyond it and must have no effect.
QByteArray Oversized(const QByteArray& head, const QByteArray& tail)
{
    QByteArray b = head;
    const QByteArray filler(99, 'x');
    while (b.size() <= myrk5::kMaxSettingsFileBytes)
        b += "Filler=" + filler + "\n";
    return b + tail;
}

struct ModeCase {
    // Becomes the last part of the gtest name, so it has to be unique within the table and made of
    // letters and digits.
    const char* name;
    // nullopt means no file at all, while "" means an existing empty file. The two differ: an
    // empty factory file still hides the user file.
    std::optional<QByteArray> factory;
    std::optional<QByteArray> user;
    bool factoryIsFolder;
    SettingsSource source;
    bool FactoryMode, DatabaseMode, TestMemoryMode, ExtendedConfig, AllowReset;
    const char* modeText;
};

class SettingsFiles : public testing::TestWithParam<ModeCase> { };

TEST_P(SettingsFiles, GiveModes)
{
    const ModeCase& c = GetParam();
    const Settings s = ReadWith(c.factory, c.user, c.factoryIsFolder);
    // The source is checked on its own because the text cannot always tell: no file and an empty
    // factory file both give an empty mode text.
    EXPECT_EQ(s.source, c.source);
    EXPECT_EQ(s.FactoryMode, c.FactoryMode);
    EXPECT_EQ(s.DatabaseMode, c.DatabaseMode);
    EXPECT_EQ(s.TestMemoryMode, c.TestMemoryMode);
    EXPECT_EQ(s.ExtendedConfig, c.ExtendedConfig);
    EXPECT_EQ(s.AllowReset, c.AllowReset);
    EXPECT_EQ(myrk5::ModeText(s), QString::fromUtf8(c.modeText));
}

constexpr auto F = SettingsSource::Factory;
constexpr auto U = SettingsSource::User;
constexpr auto N = SettingsSource::None;
const std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFiles,
    testing::Values(
        ModeCase {"NoFile", none, none, false, N, false, false, false, false, false, "User Mode"},
        ModeCase {"BothFilesFactoryWins", "ExtendedConfig=True\n", "AllowReset=1\nExtendedConfig=1\n", false, F, true,
                  false, false, true, false, "Factory Mode"},
        ModeCase {"BothFilesEmptyFactory", "", "AllowReset=1\n", false, F, false, false, false, false, false,
                  "User Mode"},
        ModeCase {"FactoryIsFolder", none, "AllowReset=1\n", true, U, false, false, false, false, true, "User Reset"},
        ModeCase {"ExtendedConfigLowerCase", "ExtendedConfig=true\n", none, false, F, false, false, false, false, false,
                  "User Mode"},
        ModeCase {"ExtendedConfigTrue", "ExtendedConfig=True\n", none, false, F, true, false, false, true, false,
                  "Factory Mode"},
        ModeCase {"KeyCaseIgnored", "EXTENDEDCONFIG=True\n", none, false, F, true, false, false, true, false,
                  "Factory Mode"},
        ModeCase {"DatabaseOnly", kDb, none, false, F, false, true, false, false, false, "Database Mode"},
        ModeCase {"DatabaseTestWithoutFactory", kDb + "TestMemoryMode=True\n", none, false, F, false, true, true, false,
                  false, "Database Mode"},
        ModeCase {"FactoryDatabase", kDb + "ExtendedConfig=True\n", none, false, F, true, true, false, true, false,
                  "Factory-Database Mode"},
        ModeCase {"FactoryDatabaseTest", "TestMemoryMode=True\nExtendedConfig=True\n" + kDb, none, false, F, true, true,
                  true, true, false, "Factory-Database-Test Mode"},
        ModeCase {"TestMemoryLowerCase", kDb + "ExtendedConfig=True\nTestMemoryMode=true\n", none, false, F, true, true,
                  false, true, false, "Factory-Database Mode"},
        ModeCase {"DatabaseMissingPassword", QByteArray(kDb).replace("Password=secret\n", "") + "ExtendedConfig=True",
                  none, false, F, true, false, false, true, false, "Factory Mode"},
        ModeCase {"DatabaseEmptyPassword", QByteArray(kDb).replace("Password=secret", "Password="), none, false, F,
                  false, false, false, false, false, "User Mode"},
        ModeCase {"FactoryNeverAllowsReset", "AllowReset=1\nAllowReset=True\n", none, false, F, false, false, false,
                  false, false, "User Mode"},
        ModeCase {"UserExtended", none, "ExtendedConfig=1\n", false, U, false, false, false, true, false,
                  "User Extended"},
        ModeCase {"UserReset", none, "AllowReset=1\n", false, U, false, false, false, false, true, "User Reset"},
        ModeCase {"UserBoth", none, "AllowReset=1\nExtendedConfig=1\n", false, U, false, false, false, true, true,
                  "User Extended"},
        ModeCase {"UserEmpty", none, "", false, U, false, false, false, false, false, "User Mode"},
        ModeCase {"UserNeedsOne", none, "ExtendedConfig=True\nAllowReset=true\n", false, U, false, false, false, false,
                  false, "User Mode"},
        ModeCase {"UserNeverFactory", none, kDb + "ExtendedConfig=1\nTestMemoryMode=True\n", false, U, false, false,
                  false, true, false, "User Extended"},
        ModeCase {"DuplicateFirstOff", "ExtendedConfig=False\nExtendedConfig=True\n", none, false, F, false, false,
                  false, false, false, "User Mode"},
        ModeCase {"DuplicateFirstOn", "extendedconfig=True\nExtendedConfig=False\n", none, false, F, true, false, false,
                  true, false, "Factory Mode"},
        ModeCase {"LinesWithoutEquals", "ExtendedConfig True\nExtendedConfig\n\nExtendedConfig=True\n", none, false, F,
                  true, false, false, true, false, "Factory Mode"},
        ModeCase {"BlankBeforeEquals", "ExtendedConfig =True\n", none, false, F, false, false, false, false, false,
                  "User Mode"},
        ModeCase {"BlankAfterEquals", "ExtendedConfig= True\n", none, false, F, false, false, false, false, false,
                  "User Mode"},
        ModeCase {"TrailingBlank", "ExtendedConfig=True \n", none, false, F, false, false, false, false, false,
                  "User Mode"},
        ModeCase {"CrLf", "Port=1\r\nExtendedConfig=True\r\n", none, false, F, true, false, false, true, false,
                  "Factory Mode"},
        ModeCase {"CrOnly", "Port=1\rExtendedConfig=True\r", none, false, F, true, false, false, true, false,
                  "Factory Mode"},
        ModeCase {"Utf8Bom",
                  "\xEF\xBB\xBF"
                  "ExtendedConfig=True\n",
                  none, false, F, true, false, false, true, false, "Factory Mode"},
        ModeCase {"Utf16Bom", Utf16WithBom(QStringLiteral("ExtendedConfig=True\r\n")), none, false, F, true, false,
                  false, true, false, "Factory Mode"},
        ModeCase {"BinaryThenKey", AllByteValues() + "\nExtendedConfig=True\n", none, false, F, true, false, false,
                  true, false, "Factory Mode"},
        ModeCase {"NulInKey", Bytes("\0ExtendedConfig=True\n", 21), none, false, F, false, false, false, false, false,
                  "User Mode"},
        ModeCase {"LongLineBeforeKey", "Server=" + QByteArray(300000, 'x') + "\nExtendedConfig=True\n", none, false, F,
                  true, false, false, true, false, "Factory Mode"},
        ModeCase {"OversizedTailIgnored", Oversized("ExtendedConfig=True\n", "TestMemoryMode=True\n"), none, false, F,
                  true, false, false, true, false, "Factory Mode"},
        ModeCase {"BadEraseGuardChangesNoMode", "ExtendedConfig=True\nEraseGuard=zz\n", none, false, F, true, false,
                  false, true, false, "Factory Mode"}),
    [](const testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

TEST(SettingsFiles, DatabaseValuesKeptVerbatim)
{
    // Only the first equals sign splits, so the server becomes a=b. The blank before 3306 stays in
    // the port and does not turn database mode off. Of the two passwords the first, p, is used.
    const Settings s = ReadWith("server=a=b\nPort= 3306\nDatabase=d b\nUserName=u\nPassword=p\nPassword=q\n", none);
    EXPECT_EQ(s.dbServer, u"a=b");
    EXPECT_EQ(s.dbPort, u" 3306");
    EXPECT_EQ(s.dbName, u"d b");
    EXPECT_EQ(s.dbUser, u"u");
    EXPECT_EQ(s.dbPassword, u"p");
    EXPECT_TRUE(s.DatabaseMode);
}

TEST(SettingsFiles, LongLineValueKept)
{
    // The file is 300008 bytes, name and line feed included. It has to fit in
    // kMaxSettingsFileBytes, because a last line cut off by that limit is dropped whole and the
    // value would come back empty.
    const QByteArray server(300000, 'x');
    EXPECT_EQ(ReadWith("Server=" + server + "\n", none).dbServer, QString::fromLatin1(server));
}

struct DelayCase {
    const char* line; // appended to a full factory file
    int readDelay;
};

class ReadDelayLine : public testing::TestWithParam<DelayCase> { };

// Only readDelay may differ from the same file without the line.
TEST_P(ReadDelayLine, ChangesOnlyReadDelay)
{
    // Factory, database and test memory mode are all on here, so a delay line that upset the rest
    // of the parsing would show up as a difference. The base has no ReadDelay itself, which makes
    // the added line the deciding one.
    const QByteArray base = kDb + "ExtendedConfig=True\nTestMemoryMode=True\n";
    Settings expected = ReadWith(base, none);
    expected.readDelay = GetParam().readDelay;
    EXPECT_EQ(ReadWith(base + GetParam().line, none), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadDelayLine,
                         testing::Values(DelayCase {"ReadDelay=abc\n", 0}, DelayCase {"ReadDelay=250\n", 250},
                                         DelayCase {"readdelay=-5\n", 0}, DelayCase {"ReadDelay=\n", 0}));

struct ParseDelayCase {
    const char* value;
    int readDelay;
};

class ReadDelayValue : public testing::TestWithParam<ParseDelayCase> { };

TEST_P(ReadDelayValue, Parses)
{
    EXPECT_EQ(myrk5::ParseReadDelay(QString::fromLatin1(GetParam().value)), GetParam().readDelay);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadDelayValue,
                         testing::Values(ParseDelayCase {"", 0}, ParseDelayCase {"abc", 0}, ParseDelayCase {"250", 250},
                                         ParseDelayCase {" 40 ", 40}, ParseDelayCase {"+7", 7},
                                         ParseDelayCase {"-5", 0}, ParseDelayCase {"-", 0}, ParseDelayCase {"0", 0},
                                         ParseDelayCase {"10000", 10000}, ParseDelayCase {"10001", 10000},
                                         ParseDelayCase {"99999999999999999999", 10000}, ParseDelayCase {"12abc", 0},
                                         ParseDelayCase {"1.5", 0}, ParseDelayCase {"0x10", 0},
                                         ParseDelayCase {"1 2", 0}));

struct GuardCase {
    const char* name;
    std::optional<QByteArray> factory;
    std::optional<QByteArray> user;
    myrk5::EraseGuard guard;
    const char* warningMentions; // nullptr: no warning
};

class EraseGuardSetting : public testing::TestWithParam<GuardCase> { };

TEST_P(EraseGuardSetting, ReadsOrWarns)
{
    const Settings s = ReadWith(GetParam().factory, GetParam().user);
    EXPECT_EQ(s.EraseGuard, GetParam().guard);
    // A null pointer asks for no warning at all, so a row that expects the default also states
    // whether the fallback is silent.
    if (GetParam().warningMentions) {
        EXPECT_TRUE(s.EraseGuardWarning.contains(QLatin1String(GetParam().warningMentions)))
            << s.EraseGuardWarning.toStdString();
    } else {
        EXPECT_TRUE(s.EraseGuardWarning.isEmpty()) << s.EraseGuardWarning.toStdString();
    }
}

constexpr myrk5::EraseGuard kDefault = myrk5::kDefaultEraseGuard;

INSTANTIATE_TEST_SUITE_P(
    Cases, EraseGuardSetting,
    testing::Values(GuardCase {"NoFile", none, none, kDefault, nullptr},
                    GuardCase {"Missing", "ExtendedConfig=True\n", none, kDefault, nullptr},
                    GuardCase {"Good", "EraseGuard=0102A0\n", none, {0x01, 0x02, 0xA0}, nullptr},
                    GuardCase {"KeyCaseAndLowerDigits", "eraseguard=abcdef\n", none, {0xAB, 0xCD, 0xEF}, nullptr},
                    GuardCase {"Blanks", "EraseGuard= 0102A0 \r\n", none, {0x01, 0x02, 0xA0}, nullptr},
                    GuardCase {"FirstWins", "EraseGuard=010203\nEraseGuard=zz\n", none, {0x01, 0x02, 0x03}, nullptr},
                    GuardCase {"Empty", "EraseGuard=\n", none, kDefault, nullptr},
                    GuardCase {"NotHex", "EraseGuard=xyz\n", none, kDefault, "xyz"},
                    GuardCase {"FiveDigits", "EraseGuard=0102A\n", none, kDefault, "0102A"},
                    GuardCase {"EightDigits", "EraseGuard=0102A0FF\n", none, kDefault, "0102A0FF"},
                    GuardCase {"Prefixed", "EraseGuard=0x0102\n", none, kDefault, "0x0102"},
                    GuardCase {"Binary", Bytes("EraseGuard=\x01\xFF\x00\x80zz\n", 18), none, kDefault, "EraseGuard"},
                    GuardCase {"UserFileIgnored", none, "EraseGuard=010203\n", kDefault, nullptr}),
    [](const testing::TestParamInfo<GuardCase>& p) { return std::string(p.param.name); });

struct ValueCase {
    QStringList lines;
    const char* key;
    const char* value;
};

class NameValueLookup : public testing::TestWithParam<ValueCase> { };

TEST_P(NameValueLookup, FirstMatchingName)
{
    EXPECT_EQ(myrk5::SettingsValue(GetParam().lines, QLatin1String(GetParam().key)), QLatin1String(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(Cases, NameValueLookup,
                         testing::Values(ValueCase {{"A=1"}, "a", "1"}, ValueCase {{"A=1", "A=2"}, "A", "1"},
                                         ValueCase {{"A", "A=2"}, "A", "2"}, ValueCase {{"A"}, "A", ""},
                                         ValueCase {{"A =1"}, "A", ""}, ValueCase {{"A= 1 "}, "A", " 1 "},
                                         ValueCase {{"A=b=c"}, "A", "b=c"}, ValueCase {{"=x"}, "A", ""},
                                         ValueCase {{"AB=1", "A=2"}, "A", "2"}, ValueCase {{"A=", "A=2"}, "A", ""},
                                         ValueCase {{}, "A", ""}));

struct LinesCase {
    QByteArray bytes;
    QStringList lines;
};

class SettingsText : public testing::TestWithParam<LinesCase> { };

TEST_P(SettingsText, SplitsIntoLines) { EXPECT_EQ(myrk5::SettingsLines(GetParam().bytes), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(Cases, SettingsText,
                         testing::Values(LinesCase {"", {}}, LinesCase {"a", {"a"}}, LinesCase {"a\n", {"a"}},
                                         LinesCase {"a\r\nb", {"a", "b"}}, LinesCase {"a\rb\r", {"a", "b"}},
                                         LinesCase {"a\n\nb", {"a", "", "b"}}, LinesCase {"a\r\r\nb", {"a", "", "b"}},
                                         LinesCase {"\n", {""}},
                                         LinesCase {Bytes("a\0b", 3), {QStringView(u"a\0b", 3).toString()}},
                                         LinesCase {"\xEF\xBB\xBF"
                                                    "a=1",
                                                    {"a=1"}},
                                         LinesCase {"P=\xE9", {QString::fromUtf16(u"P=\u00E9")}},
                                         LinesCase {"P=\xC3\xA9", {QString::fromUtf16(u"P=\u00E9")}},
                                         LinesCase {Bytes("\xFF\xFE"
                                                          "a\0=\0"
                                                          "1\0",
                                                          8),
                                                    {"a=1"}},
                                         LinesCase {"A=1\n" + QByteArray(myrk5::kMaxSettingsFileBytes, 'x'), {"A=1"}},
                                         LinesCase {"A=1\n" + QByteArray(myrk5::kMaxSettingsFileBytes - 4, 'x'),
                                                    {"A=1", QString(myrk5::kMaxSettingsFileBytes - 4, u'x')}}));

struct ModeTextCase {
    SettingsSource source;
    bool FactoryMode, DatabaseMode, TestMemoryMode, ExtendedConfig, AllowReset;
    const char* text;
};

class StatusModeText : public testing::TestWithParam<ModeTextCase> { };

TEST_P(StatusModeText, FollowsTable)
{
    Settings s;
    s.source = GetParam().source;
    s.FactoryMode = GetParam().FactoryMode;
    s.DatabaseMode = GetParam().DatabaseMode;
    s.TestMemoryMode = GetParam().TestMemoryMode;
    s.ExtendedConfig = GetParam().ExtendedConfig;
    s.AllowReset = GetParam().AllowReset;
    EXPECT_EQ(myrk5::ModeText(s), QLatin1String(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusModeText,
                         testing::Values(ModeTextCase {F, true, false, false, true, false, "Factory Mode"},
                                         ModeTextCase {F, true, false, true, true, false, "Factory Mode"},
                                         ModeTextCase {F, true, true, true, true, false, "Factory-Database-Test Mode"},
                                         ModeTextCase {F, true, true, false, true, false, "Factory-Database Mode"},
                                         ModeTextCase {F, false, true, false, false, false, "Database Mode"},
                                         ModeTextCase {F, false, true, true, false, false, "Database Mode"},
                                         ModeTextCase {F, false, false, true, false, false, "User Mode"},
                                         ModeTextCase {U, false, false, false, true, false, "User Extended"},
                                         ModeTextCase {U, false, false, false, true, true, "User Extended"},
                                         ModeTextCase {U, false, false, false, false, true, "User Reset"},
                                         ModeTextCase {U, false, false, false, false, false, "User Mode"},
                                         ModeTextCase {N, false, false, false, false, false, "User Mode"},
                                         ModeTextCase {N, true, true, true, true, true, "User Mode"}));

struct ChordCase {
    SettingsSource source;
    bool DatabaseMode, TestMemoryMode;
    const char* text;
};

class FactoryChordText : public testing::TestWithParam<ChordCase> { };

TEST_P(FactoryChordText, FollowsDatabaseAndTestMemory)
{
    Settings s;
    s.source = GetParam().source;
    s.DatabaseMode = GetParam().DatabaseMode;
    s.TestMemoryMode = GetParam().TestMemoryMode;
    EXPECT_EQ(myrk5::ChordModeText(s), QLatin1String(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, FactoryChordText,
                         testing::Values(ChordCase {F, true, true, "Factory-Database-Test Mode"},
                                         ChordCase {F, true, false, "Factory-Database Mode"},
                                         ChordCase {F, false, true, "Factory Mode"},
                                         ChordCase {F, false, false, "Factory Mode"},
                                         ChordCase {U, false, false, "Factory Mode"},
                                         ChordCase {N, false, false, "Factory Mode"}));

} // namespace

// An installed program finds its settings in /etc/myrk5 when none are beside it.
TEST(SettingsFolders, BesideTheProgramFirstThenTheSystemFolder)
{
    QTemporaryDir program, system;
    const QStringList folders {program.path(), system.path()};
    EXPECT_EQ(myrk5::SettingsFolder(folders), program.path()) << "no file anywhere: the program's folder";
    myrk5::test::WriteAll(QDir(system.path()).filePath("HIDMyrk5Config.ini"), "AllowReset=1\n");
    EXPECT_EQ(myrk5::SettingsFolder(folders), system.path());
    myrk5::test::WriteAll(QDir(program.path()).filePath("Factory.ini"), "ExtendedConfig=True\n");
    EXPECT_EQ(myrk5::SettingsFolder(folders), program.path()) << "a file beside the program wins";
#if defined(Q_OS_LINUX)
    EXPECT_EQ(myrk5::SettingsFolders(program.path()), (QStringList {program.path(), "/etc/myrk5"}));
#endif
}
