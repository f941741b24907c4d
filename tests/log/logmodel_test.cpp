#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QPersistentModelIndex>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include "log/logdocument.h"
#include "log/logmodel.h"
#include "logtestutil.h"
#include "tests/common/testutil.h"

using namespace myrk5;
using myrk5::test::Entry;
using myrk5::test::Stamp;

namespace {

class LogModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tester_ =
            std::make_unique<QAbstractItemModelTester>(&model_, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void Load(const QByteArray& bytes)
    {
        const QString path = dir_.filePath(QStringLiteral("t.log"));
        test::WriteAll(path, bytes);
        ASSERT_TRUE(test::LoadIntoGrid(model_, path).ok());
    }
    QStringList Column(int column) const
    {
        QStringList out;
        for (int r = 0; r < model_.rowCount(); ++r)
            out << model_.index(r, column).data().toString();
        return out;
    }
    QString Titles() const
    {
        return QStringList {model_.headerData(0, Qt::Horizontal).toString(),
                            model_.headerData(1, Qt::Horizontal).toString(),
                            model_.headerData(2, Qt::Horizontal).toString()}
            .join(u'|');
    }
    QColor Background(int row, int column) const
    {
        return model_.index(row, column).data(Qt::BackgroundRole).value<QBrush>().color();
    }
    QColor Foreground(int row, int column) const
    {
        return model_.index(row, column).data(Qt::ForegroundRole).value<QBrush>().color();
    }

    QTemporaryDir dir_;
    LogModel model_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(LogModelTest, ClearedGridHasOneEmptyRow)
{
    EXPECT_EQ(model_.rowCount(), 1);
    EXPECT_EQ(model_.columnCount(), 7);
    EXPECT_EQ(model_.EntryCount(), 0);
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(model_.index(0, c).data().toString(), QString());
    EXPECT_EQ(Titles(), QStringLiteral("|Time Stamp|Event"));
    EXPECT_EQ(Background(0, 1), QGuiApplication::palette().color(QPalette::Button));
}

TEST_F(LogModelTest, LoadShowsSevenCellsAndReplacesEarlierRows)
{
    Load(Entry(1, 0) + Entry(0, 0) + Entry(3, 0));
    ASSERT_EQ(model_.rowCount(), 3);
    Load(Entry(196, 300) + QByteArray(8, '\xFF') + Entry(182, 0) + Entry(18, 345, Stamp(2021, 12, 14, 0, 30, 0)));
    ASSERT_EQ(model_.rowCount(), 2);
    const QStringList first {"1", "12/14/2021 1:05:09 PM", "Evacuate 300", "196-0-1-44-87-28-209-73", "", "", "300"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(model_.index(0, c).data().toString(), first[c]) << c;
    EXPECT_EQ(model_.index(1, 2).data().toString(), QStringLiteral("Battery Low 3.45"));
    EXPECT_EQ(model_.index(1, 0).data(LogModel::OrderRole).toInt(), 2);
    EXPECT_EQ(model_.index(1, 0).data(LogModel::DataValueRole).toUInt(), 345u);

    model_.ClearGrid();
    EXPECT_EQ(model_.rowCount(), 1);
    EXPECT_EQ(model_.index(0, 2).data().toString(), QString());
}

TEST_F(LogModelTest, FailedLoadLeavesTheGridCleared)
{
    Load(Entry(1, 0));
    const LoadResult r = test::LoadIntoGrid(model_, dir_.filePath(QStringLiteral("nope.log")));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(model_.rowCount(), 1);
    EXPECT_EQ(model_.EntryCount(), 0);
}

// The reading thread and the UI thread end a load in either order; each load ends
// once, and what happens on either thread after it (the task's clean-up on the pool
// thread, a stray signal) leaves the rows in the grid.
TEST_F(LogModelTest, ALoadedLogStaysLoaded)
{
    const QString path = dir_.filePath(QStringLiteral("kept.log"));
    test::WriteAll(path, test::Repeat(Entry(1, 0), 300));
    LogDocument& document = *model_.document();
    QSignalSpy loaded(&document, &LogDocument::loaded);
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        loaded.clear();
        // Waiting in an event loop takes the end of the load as soon as it is posted,
        // while the pool thread may still be finishing its task.
        QEventLoop wait;
        QObject::connect(&document, &LogDocument::loaded, &wait, &QEventLoop::quit);
        QTimer::singleShot(10'000, &wait, &QEventLoop::quit);
        ASSERT_TRUE(document.open(path, {}));
        wait.exec();
        ASSERT_EQ(loaded.count(), 1);
        // The pool thread is done with the task; whatever it posted comes before the marker.
        QThreadPool::globalInstance()->waitForDone();
        bool marker = false;
        QMetaObject::invokeMethod(
            &document, [&] { marker = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(test::WaitUntil([&] { return marker; }));
        EXPECT_EQ(loaded.count(), 1);
        EXPECT_TRUE(loaded[0][0].value<LoadResult>().ok()) << qPrintable(loaded[0][0].value<LoadResult>().Error);
        ASSERT_EQ(model_.EntryCount(), 300);
        EXPECT_FALSE(document.isLoading());
    }
}

TEST_F(LogModelTest, LoadStopsAtTheCapAndCountsTheRest)
{
    const QString path = dir_.filePath(QStringLiteral("cap.log"));
    test::WriteAll(path, test::Repeat(Entry(1, 0), 10'005));
    const LoadResult r = test::LoadIntoGrid(model_, path);
    EXPECT_EQ(model_.rowCount(), 9'999);
    EXPECT_EQ(r.LeftOut, 6);
}

TEST_F(LogModelTest, RolesFollowTheLooks)
{
    Load(Entry(196, 0) + Entry(0, kBadEventData) + Entry(209, 59) + Entry(209, 60) + Entry(1, 0));
    const struct {
        int row;
        QColor background, text;
    } cases[] = {
        {0, QColor(225, 113, 0), Qt::white},
        {1, Qt::black, QColor(0, 255, 0)},
        {2, QColor(255, 255, 0), Qt::black},
        {3, QColor(255, 0, 0), Qt::white},
        {4, QGuiApplication::palette().color(QPalette::Button), Qt::black},
    };
    for (const auto& c : cases) {
        for (int column : {1, 2}) {
            EXPECT_EQ(Background(c.row, column), c.background) << c.row;
            EXPECT_EQ(Foreground(c.row, column), c.text) << c.row;
        }
        EXPECT_EQ(Background(c.row, 0), QColor(157, 157, 157));
        EXPECT_EQ(Foreground(c.row, 0), QColor(Qt::white));
        EXPECT_TRUE(model_.index(c.row, 0).data(Qt::FontRole).value<QFont>().bold());
        EXPECT_EQ(Background(c.row, 5), QGuiApplication::palette().color(QPalette::Button));
    }
    EXPECT_TRUE(model_.index(1, 0).data(LogModel::BadRole).toBool());
    EXPECT_EQ(model_.index(1, 5).data().toString(), QStringLiteral("BAD"));
    EXPECT_EQ(model_.headerData(1, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>().color(), QColor(83, 142, 187));
}

TEST_F(LogModelTest, TitleClicksSortAndKeepSelection)
{
    Load(Entry(1, 0, Stamp(2021, 12, 14, 1, 0, 0)) + Entry(196, 0, Stamp(2021, 12, 14, 0, 30, 0)) +
         Entry(18, 345, Stamp(2021, 12, 14, 22, 0, 0)));
    const QPersistentModelIndex evacuate = model_.index(1, 2);

    EXPECT_TRUE(model_.SortByTitle(2));
    EXPECT_EQ(Titles(), QStringLiteral("|Time Stamp|> Event"));
    EXPECT_EQ(Column(2), (QStringList {"Turn On", "Evacuate", "Battery Low 3.45"}));
    EXPECT_EQ(evacuate.row(), 1);

    EXPECT_TRUE(model_.SortByTitle(2));
    EXPECT_EQ(Titles(), QStringLiteral("|Time Stamp|Event"));
    EXPECT_EQ(Column(0), (QStringList {"3", "2", "1"}));
    EXPECT_EQ(evacuate.row(), 1);

    EXPECT_TRUE(model_.SortByTitle(1));
    EXPECT_EQ(Titles(), QStringLiteral("|> Time Stamp|Event"));
    EXPECT_EQ(Column(0), (QStringList {"3", "1", "2"}));
    EXPECT_EQ(evacuate.row(), 2);
    EXPECT_EQ(evacuate.data().toString(), QStringLiteral("Evacuate"));

    EXPECT_TRUE(model_.SortByTitle(0));
    EXPECT_EQ(Titles(), QStringLiteral(">|Time Stamp|Event"));
    EXPECT_EQ(Column(0), (QStringList {"3", "2", "1"}));
    EXPECT_FALSE(model_.SortByTitle(4));

    // A new load starts from plain titles in load order.
    Load(Entry(1, 0) + Entry(0, 0));
    EXPECT_EQ(Titles(), QStringLiteral("|Time Stamp|Event"));
    EXPECT_EQ(Column(0), (QStringList {"1", "2"}));
}

TEST_F(LogModelTest, SearchMarksCellsBold)
{
    Load(Entry(18, 345, Stamp(2021, 12, 14, 0, 30, 0)) + Entry(196, 0, Stamp(2021, 12, 14, 13, 0, 0)));
    const auto font = [&](int row, int column) { return model_.index(row, column).data(Qt::FontRole).value<QFont>(); };
    EXPECT_FALSE(font(0, 2).bold());
    EXPECT_EQ(font(0, 2).pointSize(), 10);

    model_.SetSearch(QStringLiteral("low"), 1);
    EXPECT_TRUE(font(0, 2).bold());
    EXPECT_EQ(font(0, 2).pointSize(), 11);
    EXPECT_FALSE(font(1, 2).bold());
    EXPECT_FALSE(font(0, 1).bold());

    model_.SetSearch(QStringLiteral("pm"), 1);
    EXPECT_TRUE(font(1, 1).bold());
    EXPECT_FALSE(font(0, 1).bold());

    model_.SetSearch(QStringLiteral("low"), 0); // no matches: nothing bold
    EXPECT_FALSE(font(0, 2).bold());

    model_.SetSearch(QStringLiteral("event"), 2);
    EXPECT_EQ(model_.headerData(2, Qt::Horizontal, Qt::FontRole).value<QFont>().pointSize(), 11);
}

} // namespace
