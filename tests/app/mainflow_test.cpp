// What the main window decides without a window: device buttons, the version text, the
// button lock and the one message after a load.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "appcore/mainflow.h"

using namespace myrk5;

namespace {

// Builds the result of a load: leftOut counts the entries the grid had no room for, and an empty
// error means the file could be read.
LoadResult Loaded(std::int64_t leftOut, const QString& error = {})
{
    LoadResult r;
    r.LeftOut = leftOut;
    r.Error = error;
    return r;
}

// Received stores what the download had to say, and the next call of Loaded joins it to the load's
// own text. The load's or the fault's sentence comes first, then a blank line, then the download's
// sentence.
TEST(MainFlowTest, OneMessageForTheLoadAndTheDownloadBeforeIt)
{
    const QString kFault = QStringLiteral("Data Transfer FAULT, Please Try Downloading Again");
    // The placeholder takes the number with its noun and verb, so 1 gives "1 more entry was" and
    // 12345 gives "12,345 more entries were".
    const QString kCapped = QStringLiteral("This log holds more entries than the grid can show. The first 9,999 "
                                           "entries are shown; up to %1 not loaded.");
    // The warning flag is expected for an unreadable file, for bad data and for a download that
    // ended in NoAnswer or Removed. Entries left out do not make a warning by themselves, nor does
    // an outcome of Done.
    const struct {
        const char* name;
        LoadResult load;
        bool badData;
        OpResult download;
        QString text;
        bool warning;
    } cases[] = {
        {"a plain load", Loaded(0), false, {}, QString(), false},
        {"one left out", Loaded(1), false, {}, kCapped.arg(QStringLiteral("1 more entry was")), false},
        {"many left out", Loaded(12345), false, {}, kCapped.arg(QStringLiteral("12,345 more entries were")), false},
        {"unreadable",
         Loaded(0, QStringLiteral("Cannot open \"x.log\": No such file.")),
         false,
         {},
         QStringLiteral("Cannot open \"x.log\": No such file."),
         true},
        {"a faulty download", Loaded(0), true, {}, kFault, true},
        {"a download that said what it did",
         Loaded(0),
         false,
         {Outcome::Done, QStringLiteral("Log kept.")},
         QStringLiteral("Log kept."),
         false},
        {"fault first, then why",
         Loaded(0),
         true,
         {Outcome::Removed, QStringLiteral("The device was removed.")},
         kFault + QStringLiteral("\n\nThe device was removed."),
         true},
        {"a download that fell short",
         Loaded(2),
         false,
         {Outcome::NoAnswer, QStringLiteral("No answer.")},
         kCapped.arg(QStringLiteral("2 more entries were")) + QStringLiteral("\n\nNo answer."),
         true},
    };
    Settings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new MainFlow for each case keeps one case's download text out of the next.
        MainFlow flow(settings);
        flow.Received(c.badData, c.download);
        const Told told = flow.Loaded(c.load);
        EXPECT_EQ(told.text.toStdString(), c.text.toStdString());
        EXPECT_EQ(told.warning, c.warning);
        // The download's part is told once: the next load is a file opened.
        EXPECT_TRUE(flow.Loaded(Loaded(0)).empty());
    }
}

// Walks one MainFlow through attach, attach and removal, so each step starts from the state the
// step before left behind.
TEST(MainFlowTest, DeviceButtonsFollowTheModel)
{
    Settings settings;
    settings.DatabaseMode = true;
    MainFlow flow(settings);

    const DeviceButtons drive = flow.Attached(*FindModel(VID, PID_ZL5_DRIVE));
    EXPECT_TRUE(drive.downloadEnabled && drive.configureEnabled && drive.readVersion);
    EXPECT_EQ(drive.status.toStdString(), FoundStatusText(*FindModel(VID, PID_ZL5_DRIVE)));
    EXPECT_EQ(drive.downloadCaption.toStdString(), DownloadCaption(*FindModel(VID, PID_ZL5_DRIVE)));
    // The field is an optional: comparing it with true fails both for false and for no value,
    // where no value means the button is to be left as it is.
    EXPECT_EQ(drive.initSerialsEnabled, true);
    EXPECT_TRUE(flow.usesDriveLog());

    // A model outside the main family leaves the download caption, the serials and the version alone.
    const DeviceButtons other = flow.Attached(*FindModel(VID, PIDLM));
    EXPECT_TRUE(other.downloadEnabled);
    EXPECT_TRUE(other.downloadCaption.isEmpty());
    EXPECT_FALSE(other.initSerialsEnabled.has_value());
    EXPECT_FALSE(other.readVersion);
    EXPECT_TRUE(flow.usesDriveLog());

    // PID_ZL5 was not attached above, yet its removal gives a full answer: a known model is
    // enough.
    const auto removed = flow.Removed(PID_ZL5);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed->downloadEnabled || removed->configureEnabled);
    EXPECT_EQ(removed->status.toStdString(), RemovedStatusText(*FindModel(VID, PID_ZL5)));
    // Here the optional must hold false, which is an order to disable the button; an empty one
    // would not compare equal.
    EXPECT_EQ(removed->initSerialsEnabled, false);
    EXPECT_FALSE(flow.usesDriveLog());
    // An id that belongs to no known model gives no answer, so there is nothing to change in the
    // window.
    EXPECT_FALSE(flow.Removed(0x0001).has_value());
}

// Locks works from its four arguments alone, so each row can be read as one line of a truth table.
TEST(MainFlowTest, LockedButtons)
{
    // Opening needs just an unlocked window; downloading needs a device as well. The serials
    // button also needs the main family, and has no value while it is not shown. For example,
    // unlocked with a device but outside the main family gives true, true, false.
    const struct {
        bool locked, device, initShown, mainFamily;
        bool open, download;
        std::optional<bool> initSerials;
    } cases[] = {
        {false, true, true, true, true, true, true},    {true, true, true, true, false, false, false},
        {false, false, true, true, true, false, false}, // removed during the download
        {false, true, true, false, true, true, false},  {false, true, false, true, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const ButtonLocks b = MainFlow::Locks(c.locked, c.device, c.initShown, c.mainFamily);
        EXPECT_EQ(b.open, c.open);
        // Close and print share the expectation for open, and configure below shares the one for
        // download.
        EXPECT_EQ(b.close, c.open);
        EXPECT_EQ(b.print, c.open);
        EXPECT_EQ(b.download, c.download);
        EXPECT_EQ(b.configure, c.download);
        EXPECT_EQ(b.initSerials, c.initSerials);
    }
}

TEST(MainFlowTest, VersionTextOrWhyThereIsNone)
{
    DeviceIdentity full;
    full.buildNumber = QStringLiteral("B31");
    full.radioVersion = QStringLiteral("R1-10");
    full.serial = QStringLiteral("123456");
    EXPECT_EQ(MainFlow::IdentityText(full), QStringLiteral("B31 R1-10  Serial 123456"));
    // Without a serial the two spaces and the word before it go too, leaving no trailing blanks.
    full.serial.reset();
    EXPECT_EQ(MainFlow::IdentityText(full), QStringLiteral("B31 R1-10"));

    DeviceIdentity silent;
    silent.failure = QStringLiteral("No answer to the version request");
    EXPECT_EQ(MainFlow::IdentityText(silent), silent.failure);
    // Removal outranks the failure text: the text is still set, but there is no longer a device to
    // describe.
    silent.removed = true;
    EXPECT_FALSE(MainFlow::IdentityText(silent).has_value());
    // An identity with neither versions nor a failure gives no value rather than an empty text.
    EXPECT_FALSE(MainFlow::IdentityText(DeviceIdentity {}).has_value());
}

TEST(MainFlowTest, LogsAreReadInTheWindowsMode)
{
    Settings settings;
    MainFlow flow(settings);
    EXPECT_FALSE(flow.LoadOptions(QStringLiteral(",")).FactoryMode);
    // Changed after the flow was built, and still seen by the next LoadOptions: the flow works on
    // the caller's Settings object, not on a snapshot, so that object must outlive it.
    settings.FactoryMode = true; // the factory key chord
    const DecodeOptions o = flow.LoadOptions(QStringLiteral(","));
    EXPECT_TRUE(o.FactoryMode);
    EXPECT_EQ(o.DecimalSeparator, QStringLiteral(","));
    EXPECT_EQ(MainFlow::LogFolder(QStringLiteral("/data")), QStringLiteral("/data"));
    // With no folder given, some default must come back, so the result is checked just for not
    // being empty.
    EXPECT_FALSE(MainFlow::LogFolder(QString()).isEmpty());
}

TEST(MainFlowTest, AFileThatIsNoLogIsOpenedOnlyWhenTheUserSaysSo)
{
    QTemporaryDir dir;
    // The file is closed when f goes out of scope on return, so its bytes are on disk before the
    // path is used.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    // The length is given because the entry contains zero bytes; without it the array would end
    // after the first byte.
    const QByteArray entry("\x01\x00\x00\x00\x58\x6E\x51\x49", 8); // Turn On
    EXPECT_TRUE(MainFlow::NotALogQuestion(write("unit.log", entry.repeated(20))).isEmpty());
    // A missing file raises no question here, just as a real log does not.
    EXPECT_TRUE(MainFlow::NotALogQuestion(dir.filePath(QStringLiteral("missing.log"))).isEmpty());
    // The text is 34 bytes repeated 20 times, 680 in all, which is exactly 85 entries of 8 bytes.
    // Its length alone therefore cannot give it away; the content has to.
    const QString text = write("notes.log", QByteArray("Shopping list: milk, bread, eggs.\n").repeated(20));
    const QString question = MainFlow::NotALogQuestion(text);
    // The reason between the colon and the closing question is left open, so its wording may
    // change without breaking the test.
    EXPECT_TRUE(
        question.startsWith(QDir::toNativeSeparators(text) + QStringLiteral(" does not look like a device log: ")))
        << question.toStdString();
    EXPECT_TRUE(question.endsWith(QStringLiteral("\nOpen it anyway?")));

    // The result ends in exactly one slash, whether or not the argument had one.
    EXPECT_EQ(MainFlow::ProgramDir(QStringLiteral("/opt/myrk5")), QStringLiteral("/opt/myrk5/"));
    EXPECT_EQ(MainFlow::ProgramDir(QStringLiteral("/opt/myrk5/")), QStringLiteral("/opt/myrk5/"));
}

// An empty list gives no text. Otherwise the device's own line comes first, followed by the
// advice.
TEST(MainFlowTest, UnopenedDevicesAreToldWithWhatToDo)
{
    EXPECT_TRUE(MainFlow::UnopenedText({}).isEmpty());
    UnopenedDevice d;
    d.model = *FindModel(VID, PID_ZL5);
    d.reason = QStringLiteral("Permission denied");
    const QString text = MainFlow::UnopenedText({d});
    EXPECT_TRUE(text.startsWith(CannotOpenText(d) + u'\n'));
    EXPECT_TRUE(text.endsWith(QStringLiteral("takes the device as soon as it can be opened."))) << text.toStdString();
}

} // namespace
