// The printed log: its lines, the page layout against exact measures, and the
// text of a generated PDF.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cmath>

#include "log/loader.h"
#include "log/printlayout.h"
#include "logtestutil.h"
#include "tests/common/pdftext.h"
#include "tests/common/testutil.h"

using namespace myrk5;
using myrk5::test::Entry;
using myrk5::test::Stamp;

namespace {

// Sets the three fields that are printed and leaves the rest at their defaults, so the layout
// tests need no log bytes.
LogRow Row(int order, const char* time, const char* event)
{
    LogRow r;
    r.Order = order;
    r.Time = QString::fromLatin1(time);
    r.Event = QString::fromLatin1(event);
    return r;
}

TEST(PrintLines, TitleHeaderAndRows)
{
    PrintDocument doc(QStringLiteral("/logs/unit7.log"));
    doc.AddRow(Row(7, "12/14/2021 1:05:09 PM", "Evacuate"));
    doc.AddRow(Row(1234567, "12/14/2021 12:30:00 AM", "Battery Low 3.45"));
    // The constructor already puts in four lines (title, blank, column titles, blank), so two rows
    // make six.
    ASSERT_EQ(doc.Lines.size(), 6u);
    EXPECT_EQ(doc.Title, "unit7.log  (Z5 Log)");
    // The title has 19 characters, and (80 - 19) / 2 rounds down to 30 blanks.
    EXPECT_EQ(doc.Lines[0], QString(30, u' ') + "unit7.log  (Z5 Log)");
    EXPECT_EQ(doc.Lines[1], " ");
    EXPECT_EQ(doc.Lines[2], "IDX       TIME STAMP                EVENT");
    EXPECT_EQ(doc.Lines[3], " ");
    EXPECT_EQ(doc.Lines[4], "     7    12/14/2021 1:05:09 PM     Evacuate");
    // Numbers are set right in six places and longer ones are not cut. Seven digits push the rest
    // of the line one place to the right, so the event starts at 37 instead of 36.
    EXPECT_EQ(doc.Lines[5], "1234567    12/14/2021 12:30:00 AM    Battery Low 3.45");
    EXPECT_EQ(doc.RowCount(), 2);
}

TEST(PrintLines, EventsStartUnderTheirTitleWhateverTheTimeLength)
{
    // The times below have 19 to 22 characters and are filled up to 26. With 6 places for the
    // number and 4 blanks after it, the event starts at 36, the same place as EVENT in the title
    // line.
    const PrintDocument doc(QStringLiteral("a.log"));
    const qsizetype column = doc.Lines[2].indexOf(u"EVENT");
    for (const char* time :
         {"1/2/2021 1:05:09 AM", "1/14/2021 1:05:09 AM", "12/14/2021 1:05:09 PM", "12/14/2021 12:30:00 AM"}) {
        const QString line = PrintRowLine(u"9999", QString::fromLatin1(time), u"Turn On");
        EXPECT_TRUE(line.startsWith(QStringLiteral("  9999    ") + QLatin1String(time))) << line.toStdString();
        EXPECT_EQ(line.indexOf(u"Turn On"), column) << line.toStdString();
    }
}

TEST(PrintLines, TitleCentredOnEightyCharacters)
{
    const struct {
        // Half of what is missing to 80, rounded down: length 1 gives 39, and 79 gives 0. Longer
        // titles must get 0 blanks and not a negative count.
        int length, blanks;
    } cases[] = {{1, 39}, {19, 30}, {78, 1}, {79, 0}, {80, 0}, {95, 0}};
    for (const auto& c : cases) {
        const QString title(c.length, u'x');
        EXPECT_EQ(CentredTitle(title), QString(c.blanks, u' ') + title) << c.length;
    }
}

// Exact measures: every character 10 wide, every line 20 high, wrapped by
// characters (the layout only needs the heights).
class GridMeasure : public PrintMeasure {
public:
    double TextWidth(const QString& t) const override { return 10.0 * double(t.size()); }
    double TextHeight(const QString&) const override { return 20; }
    LineSize WrappedSize(const QString& t, double width) const override
    {
        // The least is one line, so an empty text still takes up height. In the body width of 300
        // there are 30 characters to a line: 45 characters make two lines, 40 high, and the second
        // value is then false.
        const double lines = std::max(1.0, std::ceil(double(t.size()) / int(width / 10)));
        return {20.0 * lines, lines == 1};
    }
};

// A 400 x 500 page: MARGIN 50, body 300 wide (30 characters), DocEnd 500 - 50 - 40 = 410.
constexpr double kW = 400, kH = 500;

PrintDocument Doc(const std::vector<int>& rowLengths)
{
    PrintDocument doc(QStringLiteral("a.log"));
    // The real title and column titles are longer than the 30 characters of the body and would
    // wrap. With short text the header is exactly four lines, from 50 to 130, and the tests can
    // count on that.
    for (int i = 0; i < kHeaderLines; ++i)
        doc.Lines[std::size_t(i)] = QStringLiteral("header"); // one line each
    for (int n : rowLengths)
        doc.Lines.push_back(QString(n, u'r'));
    return doc;
}

// n rows of 20 characters, then the given ones.
std::vector<int> Rows(int n, std::vector<int> more = {})
{
    // The round brackets matter: they make n elements of value 20, where braces would make a list
    // of two numbers.
    std::vector<int> v(std::size_t(n), 20);
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

// Tops of the lines on each page.
std::vector<std::vector<double>> Tops(const PrintPlan& plan)
{
    std::vector<std::vector<double>> out;
    for (const auto& page : plan.Pages) {
        out.emplace_back();
        for (const PlacedLine& l : page)
            out.back().push_back(l.Top);
    }
    return out;
}

// Printed text needs an outline font of fixed pitch; a bitmap "Courier" would not print.
TEST(PrintLayout, PrintFontIsAFixedPitchOutlineFont)
{
    // QFontInfo tells about the font really found on this machine, while QFont would repeat what
    // was asked for. A machine without a fitting font fails here first, which explains failures in
    // the PDF tests.
    const QFontInfo font(PrintFont());
    EXPECT_TRUE(font.fixedPitch()) << font.family().toStdString();
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(font.family())) << font.family().toStdString();
    EXPECT_EQ(font.pointSize(), FONT_SIZE);
}

TEST(PrintLayout, MarginDocEndAndFooter)
{
    const PrintPlan plan = LayOutPages(Doc({}), kW, kH, GridMeasure());
    EXPECT_EQ(plan.Metrics.Margin, 50);
    EXPECT_EQ(plan.Metrics.DocEnd, 410);
    EXPECT_EQ(plan.Metrics.Footer(), QRectF(0, 410, 400, 40)); // to page height - MARGIN
    // The page width less a margin on both sides: 400 - 2 * 50.
    EXPECT_EQ(plan.Metrics.BodyWidth(), 300);
    ASSERT_EQ(plan.Pages.size(), 1u);
    // Without rows the header alone still makes a page.
    EXPECT_EQ(Tops(plan)[0], (std::vector<double> {50, 70, 90, 110}));
}

TEST(PrintLayout, PageBreaks)
{
    // Header lines end at 130. Thirteen single rows fill 130..390; the next
    // would end at exactly DocEnd and so starts page 2, which has no header.
    PrintPlan plan = LayOutPages(Doc(Rows(14)), kW, kH, GridMeasure());
    ASSERT_TRUE(plan.ok());
    ASSERT_EQ(plan.Pages.size(), 2u);
    // A line must end above DocEnd, not on it. The thirteenth row runs from 370 to 390 and stays;
    // a fourteenth would end at 410.
    EXPECT_EQ(plan.Pages[0].size(), 4u + 13u);
    EXPECT_EQ(Tops(plan)[0].back(), 370);
    EXPECT_EQ(Tops(plan)[1], std::vector<double> {50});
    // Line is the index in the document's lines, header included, so the fourteenth row is 17.
    EXPECT_EQ(plan.Pages[1][0].Line, 4 + 13);

    // A wrapped row (two lines, 40 high) at 350 ends at 390 and stays; one at 370 moves.
    plan = LayOutPages(Doc(Rows(11, {45})), kW, kH, GridMeasure());
    EXPECT_EQ(plan.Pages.size(), 1u);
    EXPECT_EQ(plan.Pages[0].back().Height, 40);
    plan = LayOutPages(Doc(Rows(12, {45})), kW, kH, GridMeasure());
    ASSERT_EQ(plan.Pages.size(), 2u);
    EXPECT_EQ(Tops(plan)[1], std::vector<double> {50});

    // Later pages hold 17 rows (50..370).
    plan = LayOutPages(Doc(Rows(13 + 17 + 1)), kW, kH, GridMeasure());
    ASSERT_EQ(plan.Pages.size(), 3u);
    EXPECT_EQ(plan.Pages[1].size(), 17u);
    EXPECT_EQ(plan.Pages[2].size(), 1u);
}

TEST(PrintLayout, LineTooLongForAPage)
{
    // The page less two margins is 400 high: 20 wrapped lines fit, 21 do not.
    PrintPlan plan = LayOutPages(Doc({20, 20 * 30}), kW, kH, GridMeasure());
    EXPECT_TRUE(plan.ok());
    EXPECT_EQ(plan.Pages.size(), 2u);
    // 630 characters make 21 lines, 420 high, and the whole plan fails. FailedLine is 5 because
    // four header lines and one short row come before it.
    plan = LayOutPages(Doc({20, 21 * 30, 20}), kW, kH, GridMeasure());
    EXPECT_FALSE(plan.ok());
    EXPECT_EQ(plan.Error, "Line too long to fit on single page.");
    EXPECT_EQ(plan.FailedLine, 5);
}

// ---- the same through a PDF ----------------------------------------------------

// Width of one character of the print font, in points.
double PdfCharWidthPt()
{
    // The buffer is there to give the writer a target; nothing is drawn. The font is measured on a
    // PDF device because screen metrics could differ. At 1200 dots to the inch, 72 / 1200 turns
    // dots into points.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    return QFontMetricsF(PrintFont(), &writer).horizontalAdvance(u'M') * 72.0 / 1200.0;
}

class PrintPdf : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
    // The page layout has no margins of its own, so the margins seen in the PDF come from the log
    // layout alone.
    const QPageLayout a4_ {QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()};
};

TEST_F(PrintPdf, PagesReadBackAsPlanned)
{
    // 130 rows; rows 7 and 100 are evacuations, the rest "Turn On".
    QByteArray log;
    for (int i = 1; i <= 130; ++i)
        log += Entry(i == 7 || i == 100 ? 196 : 1, 0, Stamp(2021, 12, 14, 13, 5, 9));
    test::WriteAll(Path("unit7.log"), log);
    // Goes the whole way: bytes in a file, loaded rows, printed lines, PDF, and text read back.
    // The character width lets the reader turn positions on the page back into columns of blanks.
    const LoadResult loaded = LoadLogFile(Path("unit7.log"), DecodeOptions {});
    PrintDocument doc(Path("unit7.log"));
    for (const LogRow& r : loaded.Rows)
        doc.AddRow(r);

    QString error;
    ASSERT_TRUE(WriteLogPdf(Path("out.pdf"), doc, a4_, 1200, 1, true, &error)) << qPrintable(error);
    const double cw = PdfCharWidthPt();
    const QList<QStringList> pages = test::PdfPages(Path("out.pdf"), cw, &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(test::PdfInfo(Path("out.pdf"))[1], "595 x 842 pts (A4)");

    const QString margin(5, u' '); // MARGIN is five characters
    int next = 1;
    for (int p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        QStringList lines = pages[p];
        // The blank lines of the header go too, which is why the column titles follow the title
        // directly below.
        lines.removeAll(QString());
        // The page number, centred on the page, is the last line.
        const QString number = lines.takeLast();
        EXPECT_EQ(number.trimmed(), QString::number(p + 1));
        // The number is a single digit here, so its middle lies half a character before the end of
        // the text. The text is read back on a grid of whole characters, hence the tolerance of
        // one character width.
        const double centre = (number.size() - 0.5) * cw;
        EXPECT_NEAR(centre, 595.0 / 2, cw);
        if (p == 0) {
            EXPECT_EQ(lines.takeFirst(), margin + QString(30, u' ') + "unit7.log  (Z5 Log)");
            EXPECT_EQ(lines.takeFirst(), margin + "IDX       TIME STAMP                EVENT");
        }
        // The last page may be short, so it is left out of the check that pages are well filled.
        if (p < 2) {
            EXPECT_GT(lines.size(), 40);
        }
        for (const QString& line : lines) {
            const QString event = next == 7 || next == 100 ? "Evacuate" : "Turn On";
            EXPECT_EQ(line,
                      margin + QString::number(next).rightJustified(6) + "    12/14/2021 1:05:09 PM     " + event);
            ++next;
        }
    }
    // The count runs on over the page breaks, so 131 at the end shows that all 130 rows came out,
    // in order, with none lost or repeated.
    EXPECT_EQ(next, 131);
}

TEST_F(PrintPdf, WideLinesWrapAtBlanks)
{
    PrintDocument doc(QStringLiteral("a.log"));
    doc.AddRow(Row(1, "12/14/2021 1:05:09 PM", "Evacuate"));
    doc.AddRow(Row(2, "12/14/2021 1:05:09 PM", "Turn On"));
    // 100 mm wide: the body between the margins holds 29 characters.
    const QPageLayout narrow(QPageSize(QSizeF(100, 150), QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF());
    QString error;
    ASSERT_TRUE(WriteLogPdf(Path("narrow.pdf"), doc, narrow, 1200, 1, true, &error)) << qPrintable(error);
    const QList<QStringList> pages = test::PdfPages(Path("narrow.pdf"), PdfCharWidthPt(), &error);
    ASSERT_EQ(pages.size(), 1) << qPrintable(error);
    QStringList lines = pages[0];
    lines.removeAll(QString());
    // A row's first piece, up to "1:05:09", has 28 characters; with " PM" it would have 31, more
    // than 29, so it breaks at that blank. The title has 32 leading blanks, also more than 29, so
    // its text moves to a second line. The blanks at a break are dropped, and wrapped pieces start
    // at the margin.
    EXPECT_EQ(lines.join(u'\n').toStdString(),
              "     a.log  (Z5 Log)\n" // its leading blanks filled the line before
              "     IDX       TIME STAMP\n"
              "     EVENT\n"
              "          1    12/14/2021 1:05:09\n"
              "     PM     Evacuate\n"
              "          2    12/14/2021 1:05:09\n"
              "     PM     Turn On\n"
              "                   1");
}

TEST_F(PrintPdf, LineTooLongLeavesNoFileAndTheOldOneAlone)
{
    PrintDocument doc(QStringLiteral("a.log"));
    doc.AddRow(Row(1, "12/14/2021 1:05:09 PM", "Evacuate"));
    doc.AddRow(Row(2, "12/14/2021 1:05:09 PM", "Evacuate"));
    // 30 mm high: less than one line of text between the two margins.
    const QPageLayout tiny(QPageSize(QSizeF(60, 30), QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF());
    QString error;
    // The layout fails before a finished file can appear under the name asked for.
    EXPECT_FALSE(WriteLogPdf(Path("new.pdf"), doc, tiny, 1200, 1, true, &error));
    EXPECT_EQ(error, "Line too long to fit on single page.");
    EXPECT_FALSE(QFile::exists(Path("new.pdf")));

    // A failed print over an existing file must keep its contents, so the target may be replaced
    // only after the new PDF is complete.
    test::WriteAll(Path("old.pdf"), "old");
    EXPECT_FALSE(WriteLogPdf(Path("old.pdf"), doc, tiny, 1200, 1, true, &error));
    EXPECT_EQ(test::ReadAll(Path("old.pdf")), "old");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList {"old.pdf"}); // no temporary file left
}

TEST_F(PrintPdf, MetadataCarriesTheDeviceSerialWhenKnown)
{
    PrintDocument doc(QStringLiteral("a.log"));
    doc.AddRow(Row(1, "12/14/2021 1:05:09 PM", "Evacuate"));
    QString error;
    ASSERT_TRUE(WriteLogPdf(Path("plain.pdf"), doc, a4_, 1200, 1, true, &error)) << qPrintable(error);
    // The same document is written twice and differs in nothing but the serial, so the keyword
    // found in one file and missing in the other must come from it.
    doc.DeviceSerial = QStringLiteral("12345678");
    ASSERT_TRUE(WriteLogPdf(Path("serial.pdf"), doc, a4_, 1200, 1, true, &error)) << qPrintable(error);
    // The XMP metadata is a plain XML stream in the file.
    EXPECT_TRUE(test::ReadAll(Path("serial.pdf")).contains("<pdf:Keywords>Device serial 12345678</pdf:Keywords>"));
    EXPECT_FALSE(test::ReadAll(Path("plain.pdf")).contains("Device serial"));
}

TEST_F(PrintPdf, CopiesCollatedOrPageByPage)
{
    PrintDocument doc(QStringLiteral("a.log"));
    for (int i = 1; i <= 60; ++i)
        doc.AddRow(Row(i, "12/14/2021 1:05:09 PM", "Turn On")); // two pages
    QString error;
    const auto numbers = [&](bool collate) {
        EXPECT_TRUE(WriteLogPdf(Path("c.pdf"), doc, a4_, 1200, 2, collate, &error)) << qPrintable(error);
        QStringList out;
        // The last line of a page is its printed number, so the joined numbers show the page
        // order. The numbers start again at 1 in the second copy and do not run on to 3 and 4.
        for (const QStringList& page : test::PdfPages(Path("c.pdf"), PdfCharWidthPt()))
            out << page.last().trimmed();
        return out.join(u',');
    };
    EXPECT_EQ(numbers(true), "1,2,1,2");
    EXPECT_EQ(numbers(false), "1,1,2,2");
}

} // namespace
