// Search and printing through the main window's controls, offscreen, with the
// message boxes and the print dialog answered by the test.
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

#include "app/mainform.h"
#include "logui/loggridview.h"
#include "log/printlayout.h"
#include "tests/common/pdftext.h"
#include "tests/common/fakeprompts.h"
#include "tests/common/testutil.h"
#include "tests/log/logtestutil.h"

using namespace myrk5;
using myrk5::test::Entry;
using myrk5::test::Stamp;
using myrk5::test::WaitUntil;

namespace {

// Stands in for the user at the print dialog and alters the printer the way a user could, so the
// tests can see which of those choices the printout follows.
struct PrintPrompts : test::FakePrompts {
    int dialogs = 0;
    int copies = 1;
    bool tinyPage = false;

    bool printDialog(QWidget*, QPrinter& printer, const QString& proposedFile = {}) override
    {
        // Counted before the answer is known, so a cancelled dialog counts as well.
        ++dialogs;
        if (!FakePrompts::printDialog(nullptr, printer, proposedFile))
            return false;
        printer.setCopyCount(copies);
        // Set on purpose against the layout: the PDF test expects portrait pages all the same.
        printer.setPageOrientation(QPageLayout::Landscape);
        if (tinyPage)
            printer.setPageSize(QPageSize(QSizeF(60, 30), QPageSize::Millimeter));
        return true;
    }
};

// Width of one character of the print font, in points.
double PrinterCharWidthPt()
{
    QPrinter printer(QPrinter::HighResolution);
    // The metrics are in device units, so they are divided by the resolution and multiplied by 72.
    // At 1200 dots per inch, a width of 100 units would be 6 points.
    return QFontMetricsF(PrintFont(), &printer).horizontalAdvance(u'M') * 72.0 / printer.resolution();
}

// Runs a real main window on a temporary folder, with scripted prompts and no devices. A test sets
// the fields of prompts_ first and then clicks, because the answers are read during the click.
class MainFormSearchPrint : public ::testing::Test {
protected:
    // A control of the main window, by object name; a missing one fails the test.
    template <class T> T* C(const char* name) const { return test::Control<T>(form_.get(), name); }
    void SetUp() override
    {
        MainFormOptions o;
        o.programDir = dir_.path();
        o.programDataPath = dir_.path();
        o.prompts = prompts_;
        // An empty device list keeps the results independent of what is plugged into the machine.
        o.enumerator = [] { return std::vector<hid::DeviceInfo> {}; };
        form_ = std::make_unique<TMainForm>(o);
        C<QTimer>("Z5WaitTimer")->stop();
        form_->show();
    }
    void Open(const QString& name, const QByteArray& bytes)
    {
        prompts_->openName = dir_.filePath(name);
        test::WriteAll(prompts_->openName, bytes);
        C<QPushButton>("btnOpenLogFile")->click();
        // Loading goes on after the click has returned, so the grid may be read only after this
        // wait. A failed ASSERT here leaves Open, not the test that called it.
        ASSERT_TRUE(test::WaitUntil([&] { return !form_->isLoading(); }));
    }
    // Gives the row, counted from 0, or -1 when no row or more than one is selected.
    int Selected() const
    {
        const QModelIndexList rows = C<LogGridView>("sgLog")->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].row() : -1;
    }
    // The row at the viewport's upper edge, which shows how far the grid is scrolled.
    int TopRow() const { return C<LogGridView>("sgLog")->rowAt(0); }
    // The key goes to the edit field, and the window passes it on to whichever button is the
    // default.
    void Enter() { QTest::keyClick(C<QLineEdit>("Edit1"), Qt::Key_Return); }
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order, so the window goes first, while its folder still
    // exists.
    QTemporaryDir dir_;
    std::shared_ptr<PrintPrompts> prompts_ = std::make_shared<PrintPrompts>();
    std::unique_ptr<TMainForm> form_;
};

// Follows the selection, the scrolling and the default button through one search, since Enter
// depends on which button is the default at that moment.
TEST_F(MainFormSearchPrint, SearchWithButtonsAndEnter)
{
    // 80 rows; "Battery Low" at rows 10, 25 and 35 (grid rows 9, 24, 34).
    QByteArray log;
    // The comparisons bind tighter than the conditional, so the whole condition picks one of the
    // two entries.
    for (int i = 1; i <= 80; ++i)
        log += i == 10 || i == 25 || i == 35 ? Entry(18, 345) : Entry(1, 0);
    Open("search.log", log);
    ASSERT_EQ(C<LogGridView>("sgLog")->logModel()->EntryCount(), 80);

    // Lower case on purpose: it has to match "Battery Low".
    QTest::keyClicks(C<QLineEdit>("Edit1"), "low");
    EXPECT_TRUE(C<QPushButton>("btnFind")->isDefault());
    Enter(); // Find
    EXPECT_EQ(Selected(), 9);
    // A match is scrolled to the top. This needs enough rows below it, which is why the log has 80
    // rows while the last match is at 34.
    EXPECT_EQ(TopRow(), 9);
    EXPECT_TRUE(C<QPushButton>("btnNext")->isEnabled());
    EXPECT_FALSE(C<QPushButton>("btnPrevious")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("btnFind")->isDefault());
    // Column 2 holds the event text, and the matching cell is shown in bold.
    EXPECT_TRUE(C<LogGridView>("sgLog")->model()->index(9, 2).data(Qt::FontRole).value<QFont>().bold());

    C<QPushButton>("btnNext")->click();
    EXPECT_EQ(Selected(), 24);
    EXPECT_EQ(TopRow(), 24);
    // The button last used becomes the default, so Enter goes on in the same direction.
    EXPECT_TRUE(C<QPushButton>("btnNext")->isDefault());
    EXPECT_FALSE(C<QPushButton>("btnFind")->isDefault());
    Enter(); // Next
    EXPECT_EQ(Selected(), 34);
    EXPECT_EQ(TopRow(), 34);
    // Row 34 is the last match. A disabled button must not stay the default either, or Enter would
    // have a target.
    EXPECT_FALSE(C<QPushButton>("btnNext")->isEnabled());
    EXPECT_FALSE(C<QPushButton>("btnNext")->isDefault());
    Enter(); // no default button: nothing happens
    EXPECT_EQ(Selected(), 34);

    C<QPushButton>("btnPrevious")->click();
    EXPECT_EQ(Selected(), 24);
    EXPECT_TRUE(C<QPushButton>("btnPrevious")->isDefault());
    Enter(); // Previous
    EXPECT_EQ(Selected(), 9);
    EXPECT_FALSE(C<QPushButton>("btnPrevious")->isEnabled());
    EXPECT_TRUE(prompts_->messages.isEmpty());

    // No match: the message, and the selection and scrolling stay.
    C<QLineEdit>("Edit1")->setText("zzz");
    EXPECT_TRUE(C<QPushButton>("btnFind")->isDefault());
    Enter();
    // The whole list is compared, so this also proves that no other message came before.
    EXPECT_EQ(prompts_->messages, QStringList {"Could not find any instance of \"zzz\""});
    EXPECT_EQ(Selected(), 9);
    EXPECT_EQ(TopRow(), 9);
    EXPECT_FALSE(C<QPushButton>("btnNext")->isEnabled());
    // The row stays selected, but its bold mark goes, because it no longer matches the text.
    EXPECT_FALSE(C<LogGridView>("sgLog")->model()->index(9, 2).data(Qt::FontRole).value<QFont>().bold());
}

TEST_F(MainFormSearchPrint, NothingToPrintOnlyForAnEmptyGrid)
{
    C<QPushButton>("btnPrintLog")->click(); // an empty grid
    EXPECT_EQ(prompts_->messages, (QStringList {"Nothing in the log to print!"}));
    EXPECT_EQ(prompts_->dialogs, 0);
    // A log of one entry is printed.
    Open("one.log", Entry(1, 0));
    prompts_->pdf = dir_.filePath("one.pdf");
    C<QPushButton>("btnPrintLog")->click();
    EXPECT_EQ(prompts_->dialogs, 1);
    // The file appears some time after the click, so the test has to wait for it.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(prompts_->pdf); }));
    // The one message is still that of the empty grid; printing added none.
    EXPECT_EQ(prompts_->messages.size(), 1);
}

#ifdef Q_OS_WIN
// Windows' own print dialog fails without a word where no printer is installed (as under
// Wine); Print Log says so instead.
TEST(MainFormPrintWindows, NoPrinterIsSaid)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    struct PlatformDialog : test::FakePrompts {
        bool printDialog(QWidget* parent, QPrinter& printer, const QString& proposedFile = {}) override
        {
            // The qualified call skips the scripted answer and runs the real code under test.
            return Prompts::printDialog(parent, printer, proposedFile);
        }
    };
    QTemporaryDir dir;
    auto prompts = std::make_shared<PlatformDialog>();
    MainFormOptions o;
    o.programDir = dir.path();
    o.programDataPath = dir.path();
    o.prompts = prompts;
    o.enumerator = [] { return std::vector<hid::DeviceInfo> {}; };
    TMainForm form(o);
    test::Control<QTimer>(&form, "Z5WaitTimer")->stop();
    form.show();
    prompts->openName = dir.filePath("one.log");
    test::WriteAll(prompts->openName, Entry(1, 0) + Entry(196, 0));
    test::Control<QPushButton>(&form, "btnOpenLogFile")->click();
    ASSERT_TRUE(WaitUntil([&] { return !form.isLoading(); }));
    test::Control<QPushButton>(&form, "btnPrintLog")->click();
    // ASSERT, because the next line reads the first element.
    ASSERT_EQ(prompts->warnings.size(), 1);
    EXPECT_TRUE(prompts->warnings[0].startsWith("No printer is installed.")) << prompts->warnings[0].toStdString();
    EXPECT_EQ(prompts->messages, prompts->warnings) << "nothing else is said";
}
#endif

TEST_F(MainFormSearchPrint, PrintsToPdfInGridOrder)
{
    // The entries are out of time order on purpose: 01:00, 13:05 and 00:30. File order, ascending
    // order and descending order therefore all differ.
    Open("unit7.log",
         Entry(1, 0, Stamp(2021, 12, 14, 1, 0, 0)) + Entry(196, 0, Stamp(2021, 12, 14, 13, 5, 9)) +
             Entry(18, 345, Stamp(2021, 12, 14, 0, 30, 0)));

    // Cancelled: nothing printed, nothing said.
    C<QPushButton>("btnPrintLog")->click();
    EXPECT_EQ(prompts_->dialogs, 1);
    EXPECT_EQ(QDir(dir_.path()).entryList({"*.pdf"}), QStringList());
    EXPECT_TRUE(prompts_->messages.isEmpty());

    // Two copies asked for in landscape: two portrait pages. Sorted by time, descending.
    C<LogGridView>("sgLog")->logModel()->SortByTitle(1);
    prompts_->pdf = Path("out.pdf");
    prompts_->copies = 2;
    C<QPushButton>("btnPrintLog")->click();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(prompts_->pdf); }));
    EXPECT_TRUE(prompts_->messages.isEmpty());
    // One page of text times two copies makes two pages, and 595 by 842 points is A4 upright.
    EXPECT_EQ(test::PdfInfo(prompts_->pdf), (QStringList {"2", "595 x 842 pts (A4)"}));
    // The dialog's printer keeps its own margins; the text starts after them.
    QString error;
    const QList<QStringList> pages = test::PdfPages(prompts_->pdf, PrinterCharWidthPt(), &error);
    ASSERT_EQ(pages.size(), 2) << qPrintable(error);
    EXPECT_EQ(pages[0], pages[1]);
    QStringList lines = pages[0];
    // Blank lines and outer spaces depend on the margins, so they are dropped before the
    // comparison.
    lines.removeAll(QString());
    for (QString& l : lines)
        l = l.trimmed();
    // Descending time gives entries 2, 1, 3, and the index keeps the place in the file. Hour 13
    // prints as 1 without a leading zero, hour 1 as 01 and hour 0 as 12 AM; the value 345 prints
    // as 3.45.
    EXPECT_EQ(lines.join(u'\n').toStdString(),
              "unit7.log  (Z5 Log)\n"
              "IDX       TIME STAMP                EVENT\n"
              "2    12/14/2021 1:05:09 PM     Evacuate\n"
              "1    12/14/2021 01:00:00 AM    Turn On\n"
              "3    12/14/2021 12:30:00 AM    Battery Low 3.45\n"
              "1");

    // A page too small for one line: the message and no file.
    QFile::remove(prompts_->pdf);
    prompts_->copies = 1;
    prompts_->tinyPage = true;
    C<QPushButton>("btnPrintLog")->click();
    EXPECT_EQ(prompts_->messages, QStringList {"Line too long to fit on single page."});
    // The second star also catches names with something added after .pdf, so a leftover partial
    // file would fail the test.
    EXPECT_EQ(QDir(dir_.path()).entryList({"*.pdf*"}), QStringList());
}

// The log needs several pages, so that the printout is still under way when the window is
// destroyed.
TEST_F(MainFormSearchPrint, ClosingTheWindowFinishesThePrintout)
{
    QByteArray log;
    for (int i = 0; i < 300; ++i)
        log += Entry(1, 0);
    Open("long.log", log);
    prompts_->pdf = Path("long.pdf");
    C<QPushButton>("btnPrintLog")->click();
    C<QPushButton>("btnPrintLog")->click(); // ignored while the first runs
    EXPECT_EQ(prompts_->dialogs, 1);
    // No events are processed between the click and this line, so the destructor itself has to
    // complete the remaining pages.
    form_.reset(); // before the timer steps have run
    EXPECT_EQ(test::PdfInfo(prompts_->pdf)[0], "6");
    // The finished file must be the sole one left, with no partial file beside it.
    EXPECT_EQ(QDir(dir_.path()).entryList({"*.pdf*"}), QStringList {"long.pdf"});
}

} // namespace

TEST_F(MainFormSearchPrint, AnyMouseButtonOnATitleSorts)
{
    Open("three.log",
         Entry(1, 0, Stamp(2021, 12, 14, 1, 0, 0)) + Entry(196, 0, Stamp(2021, 12, 14, 13, 5, 9)) +
             Entry(2, 0, Stamp(2021, 12, 14, 2, 0, 0)));
    auto* grid = C<LogGridView>("sgLog");
    auto* header = grid->horizontalHeader();
    const auto titleOf = [&](int section) { return grid->model()->headerData(section, Qt::Horizontal).toString(); };
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
        // Read afresh before each click, because the sort order carries over from one button to
        // the next.
        const bool descending = titleOf(2).contains('>');
        // Ten pixels in and at half height, away from the section's edge, where a press would
        // start a resize.
        const QPoint at(header->sectionViewportPosition(2) + 10, header->height() / 2);
        QTest::mousePress(header->viewport(), button, {}, at);
        QTest::mouseRelease(header->viewport(), button, {}, at);
        // Each click must turn the order round: a title with the mark loses it, and one without
        // gains it.
        EXPECT_EQ(titleOf(2), descending ? "Event" : "> Event") << "button " << int(button);
    }
}
