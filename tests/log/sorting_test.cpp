/*
 * Checks how log rows are ordered, from the comparisons of single texts up to clicks on the column
 * titles. The sample rows are built as log bytes and decoded, and each row's Order then tells
 * where it stood at loading. A sort does not move the rows: it rearranges a list of row indices,
 * which InOrder applies to get the displayed order. Expected orders are written out by hand for
 * the small sample, while the larger random sets are checked against a second way of getting the
 * same result.
 */
#include <gtest/gtest.h>

#include <random>

#include "log/codec.h"
#include "log/loader.h"
#include "log/sorting.h"
#include "logtestutil.h"

using namespace myrk5;
using myrk5::test::Entry;
using myrk5::test::Stamp;

namespace {

// The expected sign is that of the first text against the second. A text that is no time sorts
// before a readable one, and two such texts count as equal, even when one is empty.
TEST(Compare, TimesCompareAsTimesNotAsText)
{
    const struct {
        const char* k1;
        const char* k2;
        int date;
    } cases[] = {
        {"12/14/2021 12:30:00 AM", "12/14/2021 01:00:00 AM", -1}, // half past midnight first
        {"12/14/2021 1:05:09 PM", "12/14/2021 10:00:00 PM", -1},
        {"12/14/2021 11:59:59 AM", "12/14/2021 12:00:00 PM", -1},
        {"12/31/2021 11:59:59 PM", "01/01/2022 12:00:00 AM", -1},
        {"02/29/2020 09:07:03 AM", "02/29/2020 09:07:03 AM", 0},
        {"06/30/2021 12:30:00 PM", "06/30/2021 12:30:00 AM", 1},
        // not a time: month 15, hour "19" PM, minute 63, 30 February
        {"15/31/2063 19:63:63 PM", "01/01/2016 12:00:00 AM", -1},
        {"01/01/2016 12:00:00 AM", "02/30/2021 01:00:00 AM", 1},
        {"01/01/2016 12:00:00 AM", "", 1},
        {"", "15/31/2063 19:63:63 PM", 0},
    };
    for (const auto& c : cases) {
        const QString a = QString::fromLatin1(c.k1), b = QString::fromLatin1(c.k2);
        EXPECT_EQ(CompareDate(a, b), c.date) << c.k1 << " | " << c.k2;
        // Descending reverses readable keys; unreadable keys stay first.
        const bool bothReadable = TimeKeyFromText(a) >= 0 && TimeKeyFromText(b) >= 0;
        // For 12:30 AM against 1:00 AM the -1 turns into 1. For 01/01/2016 against an empty text
        // the 1 stays 1, since a negative key marks a text that can't be read.
        EXPECT_EQ(CompareDateReversed(a, b), bothReadable ? -c.date : c.date) << c.k1 << " | " << c.k2;
    }
}

TEST(Compare, OrderNumbersAndEventTexts)
{
    // As text "10" would come before "2", so this holds only if the numbers are compared. Texts
    // that are no number behave like unreadable times: first in both directions, and equal among
    // themselves.
    EXPECT_EQ(CompareOrder(u"2", u"10"), -1);
    EXPECT_EQ(CompareOrder(u"10", u"10"), 0);
    EXPECT_EQ(CompareOrderReversed(u"2", u"10"), 1);
    EXPECT_EQ(CompareOrder(u"", u"1"), -1);
    EXPECT_EQ(CompareOrderReversed(u"x", u"1"), -1);
    EXPECT_EQ(CompareOrder(u"x", u""), 0);

    EXPECT_EQ(CompareEvent(u"Battery Low", u"Evacuate"), -1);
    // The texts part at the seventh character, and "n" has a higher code than "f".
    EXPECT_EQ(CompareEvent(u"Turn On", u"Turn Off"), 1);
    EXPECT_EQ(CompareEvent(u"abandon", u"Abandon"), 1); // by character code
    EXPECT_EQ(CompareEvent(u"Par Ack", u"Par Ack"), 0);
    EXPECT_EQ(CompareEventReversed(u"Battery Low", u"Evacuate"), 1);
}

TEST(TimeKey, BytesAndShownTextGiveTheSameKey)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    int readable = 0;
    for (int i = 0; i < 20000; ++i) {
        const auto b = [&] { return std::uint8_t(rng()); };
        // The four are drawn in the order written, b4 first, because the declarators of one
        // declaration are evaluated in turn.
        const std::uint8_t b4 = b(), b3 = b(), b2 = b(), b1 = b();
        const std::int64_t fromBytes = TimeKeyFromBytes(b4, b3, b2, b1);
        // Also holds for bytes that form no valid time: both ways must then give the same negative
        // key.
        ASSERT_EQ(fromBytes, TimeKeyFromText(DecodeHexBytesToTimeStr(b4, b3, b2, b1, false)))
            << DecodeHexBytesToTimeStr(b4, b3, b2, b1, false).toStdString();
        readable += fromBytes >= 0;
    }
    // Without this the loop could pass by comparing nothing but unreadable stamps. The bound asks
    // for more than one readable stamp in twenty.
    EXPECT_GT(readable, 1000);
}

std::vector<LogRow> Rows(std::initializer_list<QByteArray> entries)
{
    QByteArray bytes;
    for (const QByteArray& e : entries)
        bytes += e;
    // Decoded without a row cap, so no entry is cut off.
    return DecodeLogBytes(bytes, DecodeOptions {}, kNoRowCap).Rows;
}

QList<int> Orders(const std::vector<LogRow>& rows)
{
    QList<int> out;
    for (const LogRow& r : rows)
        out << r.Order;
    return out;
}

// The rows in the display order a sort of the grid gives.
std::vector<LogRow> InOrder(const std::vector<LogRow>& rows, const std::vector<int>& perm)
{
    // perm[i] is the load index of the row shown at display position i.
    std::vector<LogRow> out;
    for (int i : perm)
        out.push_back(rows[std::size_t(i)]);
    return out;
}

// Sorts the grid from the rows' present order.
std::vector<LogRow> Sorted(const std::vector<LogRow>& rows, int column, bool reverse)
{
    // Starts as 0, 1, 2 and so on, which makes rows that compare equal come out in the order they
    // were passed in.
    std::vector<int> perm(rows.size());
    for (std::size_t i = 0; i < perm.size(); ++i)
        perm[i] = int(i);
    SortStringGrid(rows, perm, column, reverse);
    return InOrder(rows, perm);
}

// 1 Turn On 01:00 AM, 2 Evacuate 12:30 AM, 3 Battery Low 10 PM, 4 Evacuate 1:05 PM,
// 5 Turn Off with a month-15 stamp (unreadable time).
std::vector<LogRow> SampleRows()
{
    // Rows 2 and 4 share the text Evacuate, which gives the event sorts a tie to keep in order.
    return Rows({Entry(1, 0, Stamp(2021, 12, 14, 1, 0, 0)), Entry(196, 0, Stamp(2021, 12, 14, 0, 30, 0)),
                 Entry(18, 345, Stamp(2021, 12, 14, 22, 0, 0)), Entry(196, 0, Stamp(2021, 12, 14, 13, 5, 9)),
                 Entry(0, 0, QByteArray::fromHex("FFFFFFFF"))});
}

TEST(SortStringGrid, SortsByEachColumnAndDirection)
{
    // Column 0 is the order number, 1 the time and 2 the event. Time descending gives 5, 3, 4, 1,
    // 2: the unreadable stamp stays in front, then 10 PM, 1:05 PM, 1 AM and 12:30 AM. Event
    // descending gives 1, 5, 2, 4, 3: the two Evacuate rows are not swapped, so it is not the
    // ascending order read backwards.
    const struct {
        int column;
        bool reverse;
        QList<int> orders;
    } cases[] = {
        {0, false, {1, 2, 3, 4, 5}}, {0, true, {5, 4, 3, 2, 1}},  {1, false, {5, 2, 1, 4, 3}},
        {1, true, {5, 3, 4, 1, 2}},  {2, false, {3, 2, 4, 5, 1}}, // equal events keep load order
        {2, true, {1, 5, 2, 4, 3}},  {3, false, {1, 2, 3, 4, 5}}, // other columns leave the order alone
        {6, true, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        const std::vector<LogRow> rows = Sorted(SampleRows(), c.column, c.reverse);
        EXPECT_EQ(Orders(rows), c.orders) << c.column << " " << c.reverse;
        // The first field of the raw text is the event code given in SampleRows, so a code beside
        // the wrong Order shows that a row was torn apart.
        for (const LogRow& r : rows) // whole rows move together
            EXPECT_EQ(r.Raw().section(u'-', 0, 0).toInt(),
                      r.Order == 1       ? 1
                          : r.Order == 3 ? 18
                          : r.Order == 5 ? 0
                                         : 196);
    }
}

TEST(SortTitles, ClickSequence)
{
    const std::vector<LogRow> loaded = SampleRows();
    std::vector<int> perm {0, 1, 2, 3, 4};
    const auto rows = [&] { return InOrder(loaded, perm); };
    SortTitles titles;
    const auto state = [&] { return QStringList {titles.Title(0), titles.Title(1), titles.Title(2)}.join(u'|'); };
    EXPECT_EQ(state(), QStringLiteral("|Time Stamp|Event"));

    // The steps build on each other. A click on a new column sorts descending and puts ">" before
    // its title, and a second click on it sorts ascending and takes the mark away. Column 0 has an
    // empty title, so there the mark stands without a space.
    const struct {
        int column;
        const char* titles;
        QList<int> orders;
    } steps[] = {
        {2, "|Time Stamp|> Event", {1, 5, 2, 4, 3}}, {2, "|Time Stamp|Event", {3, 2, 4, 5, 1}},
        {1, "|> Time Stamp|Event", {5, 3, 4, 1, 2}}, {0, ">|Time Stamp|Event", {5, 4, 3, 2, 1}},
        {0, "|Time Stamp|Event", {1, 2, 3, 4, 5}},   {2, "|Time Stamp|> Event", {1, 5, 2, 4, 3}},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(titles.Sort(s.column, loaded, perm));
        EXPECT_EQ(state(), QString::fromLatin1(s.titles)) << s.column;
        EXPECT_EQ(Orders(rows()), s.orders) << s.titles;
    }
    // A column that can't be sorted is refused, and the mark stays on the column sorted last.
    EXPECT_FALSE(titles.Sort(3, loaded, perm));
    EXPECT_EQ(state(), QStringLiteral("|Time Stamp|> Event"));
}

// Whatever came before, a click gives the order of one sort from load order.
TEST(SortTitles, ClickSortsFromLoadOrder)
{
    const std::vector<LogRow> loadOrder = SampleRows();
    std::vector<int> perm {0, 1, 2, 3, 4};
    SortTitles b;
    // The click on 2 after the one on 0 is the telling one. Order descending leaves row 4 before
    // row 2, and a sort from there would keep the equal Evacuate rows that way round; from load
    // order they must be 2, 4.
    for (int column : {1, 1, 2, 0, 2, 2, 1}) {
        b.Sort(column, loadOrder, perm);
        // The direction is asked for after the click, so the comparison sort runs the same way as
        // the one just made.
        const std::vector<LogRow> rows = Sorted(loadOrder, column, b.DescendingColumn() == column);
        QList<int> viaPerm;
        for (int i : perm)
            viaPerm << loadOrder[std::size_t(i)].Order;
        EXPECT_EQ(viaPerm, Orders(rows)) << column;
    }
}

} // namespace

namespace {

// Event sort against a plain stable sort by CompareEvent, on texts made to hit
// every path: long shared prefixes, units past Latin-1, trailing NULs, texts
// sharing storage and equal texts in separate storage.
TEST(SortStringGrid, EventOrderMatchesPlainComparison)
{
    const QString prefix = QStringLiteral("Internal Heat Alarm Activated ");
    const QList<QString> pieces {QStringLiteral("a"),  QStringLiteral("B"), QString(QChar(0xE9)), QString(QChar(0x100)),
                                 QString(QChar(0xFF)), QString(QChar(0)),   QStringLiteral("Z9"), prefix};
    std::mt19937 rng(5);
    for (bool shared : {false, true}) {
        QList<QString> pool;
        for (int i = 0; i < 60; ++i) {
            QString text = i % 3 == 0 ? prefix : QString();
            // Adds one to four pieces, as the loop also runs for n at 0. No text in the pool is
            // empty.
            for (int n = int(rng() % 4); n >= 0; --n)
                text += pieces[qsizetype(rng() % pieces.size())];
            pool << text;
        }
        // With 2000 rows drawn from 60 texts, equal events are frequent, so a sort that does not
        // keep ties in order shows up.
        std::vector<LogRow> rows(2000);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].Order = int(i) + 1;
            const QString& text = pool[qsizetype(rng() % pool.size())];
            // A plain copy of a QString shares its storage. The other form copies the characters
            // into a buffer of its own, and passing the size keeps the NULs in the text.
            rows[i].Event = shared ? text : QString(text.constData(), text.size());
            // These rows don't come from the decoder, so the keys have to be brought up to date
            // here, after Event is set.
            rows[i].UpdateSortKeys();
        }
        for (bool reverse : {false, true}) {
            std::vector<LogRow> expected = rows;
            std::stable_sort(expected.begin(), expected.end(), [reverse](const LogRow& a, const LogRow& b) {
                return (reverse ? CompareEventReversed(a.Event, b.Event) : CompareEvent(a.Event, b.Event)) < 0;
            });
            const std::vector<LogRow> actual = Sorted(rows, colEvent, reverse);
            // Compares Order and not the texts, because rows with equal texts in the wrong order
            // would otherwise go unnoticed.
            ASSERT_EQ(Orders(actual), Orders(expected)) << "shared " << shared << " reverse " << reverse;
        }
    }
}

} // namespace
