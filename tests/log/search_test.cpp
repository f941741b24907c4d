// "Find", "Next" and "Previous" over the grid model, as one table of button
// sequences and the state after each press.
#include <gtest/gtest.h>

#include <QFont>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "log/logmodel.h"
#include "logtestutil.h"
#include "tests/common/testutil.h"

using namespace myrk5;
using myrk5::test::Entry;
using myrk5::test::Stamp;

namespace {

// Display rows 0..5 in load order.
QByteArray SixRows()
{
    // "low" matches rows 1, 3 and 4, "pm" rows 2, 3 and 5, "12/15" rows 4 and 5, and "evac" only
    // row 2. The counts and rows in kCases rest on these, so a changed entry here changes the
    // table.
    return Entry(1, 0, Stamp(2021, 12, 14, 1, 0, 0)) // 0 Turn On            1:00:00 AM
        + Entry(18, 345, Stamp(2021, 12, 14, 0, 30, 0)) // 1 Battery Low 3.45   12:30:00 AM
        + Entry(196, 0, Stamp(2021, 12, 14, 13, 5, 9)) // 2 Evacuate           1:05:09 PM
        + Entry(18, 340, Stamp(2021, 12, 14, 22, 0, 0)) // 3 Battery Low 3.40   10:00:00 PM
        + Entry(18, 330, Stamp(2021, 12, 15, 2, 0, 0)) // 4 Battery Low 3.30   12/15 2:00:00 AM
        + Entry(0, 0, Stamp(2021, 12, 15, 15, 0, 0)); // 5 Turn Off           12/15 3:00:00 PM
}

// A second log: Turn On, Battery Low, Turn Off, Battery Low.
QByteArray OtherRows() { return Entry(1, 0) + Entry(18, 345) + Entry(0, 0) + Entry(18, 320); }

enum class Act { Edit, Find, Next, Previous, SortTimeDescending, LoadOther };
using B = SearchButton;

// One press and the state it must leave. The presses of a case build on each other, so a row can't
// be moved or dropped without working out those after it again.
struct Press {
    Act act;
    const char* text; // the search box for Edit/Find/Next/Previous
    // Expected afterwards:
    int row; // selected display row, -1 when the selection is left alone
    // Compared as a whole. In the table only a Find without a match sets it; a Next that runs out
    // of matches leaves it empty.
    const char* message;
    // foundIndex counts from 1, and 0 means that no match is current. A Next past the last match
    // thus gives count 3 with index 0.
    int foundCount, foundIndex;
    bool next, previous;
    // Next and Previous are expected here only while that button is enabled. Stepping onto the
    // last match with Next, or the first with Previous, therefore gives None.
    B defaultButton;
};

struct Case {
    const char* name;
    std::vector<Press> presses;
};

// The expected states fit a search that steps by match number in the present rows. After "low" at
// index 1, a Next for "evac" wants a second match; there is only one, so nothing is selected and
// the index falls to 0. The Next after that takes match 1, row 2. The count stays 3 all the while,
// as no new Find was made.
const Case kCases[] = {
    {"single match",
     {{Act::Edit, "evac", -1, "", 0, 0, false, false, B::Find},
      {Act::Find, "evac", 2, "", 1, 1, false, false, B::Find}}},
    {"three matches both ways",
     {{Act::Edit, "LoW", -1, "", 0, 0, false, false, B::Find},
      {Act::Find, "LoW", 1, "", 3, 1, true, false, B::Find},
      {Act::Next, "LoW", 3, "", 3, 2, true, true, B::Next},
      {Act::Next, "LoW", 4, "", 3, 3, false, true, B::None},
      {Act::Previous, "LoW", 3, "", 3, 2, true, true, B::Previous},
      {Act::Previous, "LoW", 1, "", 3, 1, true, false, B::None}}},
    {"time stamps match too",
     {{Act::Find, "pm", 2, "", 3, 1, true, false, B::None},
      {Act::Next, "pm", 3, "", 3, 2, true, true, B::Next},
      {Act::Find, "12/15", 4, "", 2, 1, true, false, B::None}}},
    {"empty text matches nothing",
     {{Act::Find, "", -1, "Could not find any instance of \"\"", 0, 0, false, false, B::None}}},
    {"no match",
     {{Act::Edit, "xyz", -1, "", 0, 0, false, false, B::Find},
      {Act::Find, "xyz", -1, "Could not find any instance of \"xyz\"", 0, 0, false, false, B::Find}}},
    {"Find keeps Find the default and takes it from Next",
     {{Act::Find, "low", 1, "", 3, 1, true, false, B::None},
      {Act::Next, "low", 3, "", 3, 2, true, true, B::Next},
      {Act::Find, "low", 1, "", 3, 1, true, false, B::None}}},
    {"after a sort Next follows the new order",
     // Descending by time: display rows hold load rows 5, 4, 3, 2, 0, 1.
     {{Act::Find, "low", 1, "", 3, 1, true, false, B::None},
      {Act::SortTimeDescending, "", -1, "", 3, 1, true, false, B::None},
      {Act::Next, "low", 2, "", 3, 2, true, true, B::Next},
      {Act::Next, "low", 5, "", 3, 3, false, true, B::None},
      {Act::Find, "low", 1, "", 3, 1, true, false, B::None}}},
    {"a new log keeps the search and steps through its rows",
     {{Act::Find, "low", 1, "", 3, 1, true, false, B::None},
      {Act::LoadOther, "", -1, "", 3, 1, true, false, B::None},
      {Act::Next, "low", 3, "", 3, 2, false, true, B::None},
      // The third match is gone: nothing selected, Next goes back to the first.
      {Act::Next, "low", -1, "", 3, 0, true, false, B::Next},
      {Act::Next, "low", 1, "", 3, 1, true, false, B::Next}}},
    {"text edited after Find",
     {{Act::Find, "low", 1, "", 3, 1, true, false, B::None},
      {Act::Edit, "evac", -1, "", 3, 1, true, false, B::Find},
      {Act::Next, "evac", -1, "", 3, 0, true, false, B::Next},
      {Act::Next, "evac", 2, "", 3, 1, false, false, B::None}}},
};

TEST(LogSearch, ButtonSequences)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.log")), second = dir.filePath(QStringLiteral("b.log"));
    test::WriteAll(first, SixRows());
    test::WriteAll(second, OtherRows());

    for (const Case& c : kCases) {
        // A fresh model for each case, so that no search text, index or sort order carries over
        // from the case before.
        LogModel model;
        ASSERT_TRUE(test::LoadIntoGrid(model, first).ok());
        int n = 0;
        for (const Press& p : c.presses) {
            SCOPED_TRACE(testing::Message() << c.name << ", press " << ++n);
            const QString text = QString::fromUtf8(p.text);
            // Stays at its default for Edit, SortTimeDescending and LoadOther, which return no
            // step. Their table rows must therefore expect row -1 and an empty message.
            SearchStep step;
            switch (p.act) {
            case Act::Edit: model.SearchTextEdited(text); break;
            case Act::Find: step = model.Find(text); break;
            case Act::Next: step = model.Next(text); break;
            case Act::Previous: step = model.Previous(text); break;
            // A first click on a title sorts descending and a second one turns it round, so this
            // act keeps its name only when used once in a case.
            case Act::SortTimeDescending: model.SortByTitle(colTime); break;
            // Loads into the same model on purpose: the search state has to survive the change of
            // rows.
            case Act::LoadOther: ASSERT_TRUE(test::LoadIntoGrid(model, second).ok()); break;
            }
            EXPECT_EQ(step.Row, p.row);
            EXPECT_EQ(step.Message, QString::fromUtf8(p.message));
            EXPECT_EQ(model.FoundCount(), p.foundCount);
            EXPECT_EQ(model.FoundIndex(), p.foundIndex);
            EXPECT_EQ(model.Search().NextEnabled(), p.next);
            EXPECT_EQ(model.Search().PreviousEnabled(), p.previous);
            EXPECT_EQ(model.Search().DefaultButton(), p.defaultButton);
        }
    }
}

TEST(LogSearch, FindRepaintsTheMarkingAtOnce)
{
    QTemporaryDir dir;
    test::WriteAll(dir.filePath(QStringLiteral("a.log")), SixRows());
    LogModel model;
    ASSERT_TRUE(test::LoadIntoGrid(model, dir.filePath(QStringLiteral("a.log"))).ok());
    // Reads the marking as a view would, through the font role of the event column.
    const auto bold = [&](int row) { return model.index(row, colEvent).data(Qt::FontRole).value<QFont>().bold(); };
    // Set up after the load, so that only signals from the search calls are counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.Find(QStringLiteral("evac")); // one match: marked all the same
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(bold(2));
    model.SearchTextEdited(QStringLiteral("low")); // the marking follows the box
    EXPECT_TRUE(bold(1));
    EXPECT_FALSE(bold(2));
    model.Find(QStringLiteral("nothing"));
    EXPECT_FALSE(bold(1));
    // Two more signals since the first Find. The last search matches no row and still has to
    // signal, because the old bold rows must be drawn plain again.
    EXPECT_EQ(changed.count(), 3);
}

} // namespace
