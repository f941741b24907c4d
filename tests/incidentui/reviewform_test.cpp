// The review window, opened from the Dock window's fleet table on an archive of a team's logs.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QWheelEvent>
#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <QColor>
#include <QCryptographicHash>

#include "app/mainform.h"
#include "fleet/archiveindex.h"
#include "fleetui/dockform.h"
#include "incident/timeline.h"
#include "incidentui/reviewform.h"
#include "incidentui/reviewmodels.h"
#include "incidentui/timelineview.h"
#include "logui/loggridview.h"
#include "tests/common/fakeprompts.h"
#include "tests/common/pdftext.h"
#include "tests/common/testutil.h"
#include "log/catalogue.h"
#include "tests/incident/teamlogs.h"

using namespace myrk5;
using namespace std::chrono_literals;
using myrk5::test::WaitUntil;

namespace reviewform_test {
namespace {

// Text without a zone is read as local time and then converted, so the records carry UTC while the
// tests name local times. Text in another format gives an invalid date.
QDateTime LocalUtc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUTC();
}

// Asks the view's own model, so row and column count as the table shows them. An invalid index
// gives an empty string.
QString Cell(const QWidget* window, const char* table, int row, int column)
{
    return test::Control<QTableView>(window, table)->model()->index(row, column).data().toString();
}

// Copies the display texts, so the result is a snapshot: after the span changes it must be taken
// again.
std::vector<QStringList> Rows(const QWidget* window, const char* table)
{
    const QAbstractItemModel* m = test::Control<QTableView>(window, table)->model();
    std::vector<QStringList> rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        rows.push_back(cells);
    }
    return rows;
}

// Sets up an archive of three indexed logs and a main window that finds no devices. Tests reach
// the review window by the user's path, through the Dock window's buttons, and must wait for a
// build to end before they read its tables.
class ReviewFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The team in the archive the Dock window proposes.
        const QString archive = dataDir_.filePath("Archive");
        ASSERT_TRUE(QDir().mkpath(archive));
        ArchiveIndex index;
        // The index answers with an error text, and an empty one means success.
        ASSERT_EQ(index.open(archive).toStdString(), "");
        const char* ended[] = {"2026-03-10 16:00:00", "2026-03-10 16:05:00", "2026-03-10 16:10:00"};
        const std::vector<test::TeamWearer> team = test::TeamLogs();
        for (std::size_t i = 0; i < team.size(); ++i) {
            DownloadRecord r;
            r.serial = r.deviceKey = team[i].serial;
            // Relative to the archive folder. The log is written to the same path below, so the
            // record and the file must keep agreeing.
            r.file = team[i].serial + QStringLiteral("/team.log");
            r.started = r.ended = LocalUtc(ended[i]);
            r.clockDrift = team[i].drift;
            r.outcome = QStringLiteral("ok");
            if (i < 2) // the third made before hashes were kept
                r.sha256 =
                    QString::fromLatin1(QCryptographicHash::hash(team[i].log, QCryptographicHash::Sha256).toHex());
            ASSERT_TRUE(test::WriteTeamFile(QDir(archive).filePath(r.file), team[i].log));
            ASSERT_EQ(index.add(r), QString());
            // Full paths in the order A, B, C, which the tests rely on when they pick a file by
            // number.
            files_ << QDir(archive).filePath(r.file);
        }

        MainFormOptions o;
        o.programDir = progDir_.path();
        // The archive lies in this folder under the name Archive, which is how the Dock window
        // comes to propose it.
        o.programDataPath = dataDir_.path();
        o.prompts = prompts_;
        // An empty device list keeps hardware attached to the test machine out of the results.
        o.enumerator = [] { return std::vector<hid::DeviceInfo> {}; };
        main_ = std::make_unique<TMainForm>(o);
        test::Control<QTimer>(main_.get(), "Z5WaitTimer")->stop();
        main_->show();
    }

    // Review... in the fleet table with the rows selected (none: the whole table).
    ReviewForm* Review(const std::vector<int>& rows = {})
    {
        // The fleet loads in the background, so rows can be selected only after the wait has seen
        // all three records. The result may be null: a function that returns a value cannot use
        // the ASSERT macros, so each caller checks the pointer itself.
        test::Control<QPushButton>(main_.get(), "btnDock")->click();
        DockForm* dock = main_->dockForm();
        EXPECT_TRUE(WaitUntil([&] { return !dock->isLoadingFleet() && dock->fleetModel().rowCount() == 3; },
                              test::Scaled(10s)));
        auto* fleet = test::Control<QTableView>(dock, "tblFleet");
        for (int r : rows)
            fleet->selectionModel()->select(fleet->model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        test::Control<QPushButton>(dock, "btnReviewFleet")->click();
        ReviewForm* review = main_->reviewForm();
        EXPECT_NE(review, nullptr);
        if (review)
            Built(review);
        return review;
    }
    // Waits out a build that is already running. If none has started, the wait ends at once, so
    // call this after the action that starts the build.
    static void Built(ReviewForm* review)
    {
        EXPECT_TRUE(review->isVisible());
        EXPECT_TRUE(WaitUntil([&] { return !review->isBuilding(); }, test::Scaled(10s)));
    }
    // The incident's span, as the user types it.
    static void TeamSpan(ReviewForm* review)
    {
        review->setSpan(test::TeamFrom(), test::TeamTo());
        Built(review);
    }

    QTemporaryDir progDir_, dataDir_, out_;
    QStringList files_;
    std::shared_ptr<test::FakePrompts> prompts_ = std::make_shared<test::FakePrompts>();
    // Declared last and so destroyed first, while the temporary folders it works in still exist.
    std::unique_ptr<TMainForm> main_;
};

TEST_F(ReviewFormTest, LanesAnswersAndAlarmsOfTheTeam)
{
    ReviewForm* review = Review();
    ASSERT_NE(review, nullptr);
    // The testers are attached before the span changes, so they check the models' signals and
    // indexes through the rebuild as well as at rest.
    QAbstractItemModelTester lanesTester(test::Control<QTableView>(review, "tblLanes")->model());
    QAbstractItemModelTester answersTester(test::Control<QTableView>(review, "tblAnswers")->model());
    QAbstractItemModelTester alarmsTester(test::Control<QTableView>(review, "tblAlarms")->model());
    // Proposed: what the logs cover, being less than a day.
    EXPECT_EQ(FormatReviewTime(review->spanFrom()), "2026-03-10 12:00:00");
    // A's last entry is stamped 15:32:00 and B's 15:29:30. Taking off 120 s and adding 30 s brings
    // both to 15:30:00.
    EXPECT_EQ(FormatReviewTime(review->spanTo()), "2026-03-10 15:30:00");

    TeamSpan(review);
    const std::vector<QStringList> lanes = Rows(review, "tblLanes");
    ASSERT_EQ(lanes.size(), 3u);
    EXPECT_EQ(lanes[0].mid(0, 2), (QStringList {"A1000001", "clock 120 s ahead"}));
    EXPECT_EQ(lanes[1].mid(0, 2), (QStringList {"B1000002", "clock 30 s behind"}));
    EXPECT_EQ(lanes[2].mid(0, 2), (QStringList {"C1000003", "no offset known"}));

    const std::vector<QStringList> answers = Rows(review, "tblAnswers");
    // One row per message and one column per wearer. B acknowledged the evacuate at 14:12, which
    // is 720 s and late. A's second answer to the roll call, at 14:20:30, leaves the 15 s as they
    // are. C's evacuate, logged at 14:00:02, joins the row of 14:00:00, and A's evacuate of 13:00
    // has no row because the span starts at 13:30.
    const std::vector<QStringList> expected {
        {"14:00:00", "Evacuate", "40 s", "12 min 0 s (late)", "no answer"},
        {"14:20:00", "Roll Call", "15 s", "not received", "5 s"},
        {"14:40:00", "Par Check", "1 min 0 s", "log does not reach", "log does not reach"},
    };
    EXPECT_EQ(answers, expected);
    const auto* header = test::Control<QTableView>(review, "tblAnswers")->model();
    // The time and the message take columns 0 and 1, so the first wearer's serial heads column 2.
    EXPECT_EQ(header->headerData(2, Qt::Horizontal).toString(), "A1000001");

    const std::vector<QStringList> alarms = Rows(review, "tblAlarms");
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms[0], (QStringList {"B1000002", QString(INT_HEAT_ALARM), "14:05:00", "14:09:00", "4 min 0 s"}));
    EXPECT_EQ(alarms[1].mid(0, 3), (QStringList {"C1000003", QString(PRE_ALARM_ALERT), "14:25:00"}));
}

// Each lane's file is checked as myrk5 verify checks it; one changed since its download is
// told in red.
TEST_F(ReviewFormTest, AFileChangedSinceItsDownloadIsMarked)
{
    QFile changed(files_[1]);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    QByteArray bytes = changed.readAll();
    // Flipping one bit in the second entry keeps the file's length, so the size cannot give the
    // change away, but the SHA-256 no longer matches the record.
    bytes[9] = char(bytes[9] ^ 1);
    // Reading left the position at the end of the file. Without the seek the bytes would be
    // appended instead of replacing the old ones.
    ASSERT_TRUE(changed.seek(0) && changed.write(bytes) == bytes.size());
    changed.close();
    ReviewForm* review = Review();
    ASSERT_NE(review, nullptr);
    const QAbstractItemModel* lanes = test::Control<QTableView>(review, "tblLanes")->model();
    // A matches its recorded hash and B was altered above. C's record holds no hash to compare
    // with, which reads as no record and not as a change.
    const QString words[] = {"ok", "changed since download", "no record"};
    for (int lane = 0; lane < 3; ++lane) {
        const QModelIndex cell = lanes->index(lane, LanesModel::Check);
        EXPECT_EQ(cell.data().toString(), words[lane]) << lane;
        // Compared both ways: B must be red and the others must not be. A cell without a
        // foreground colour gives an invalid QColor, which differs from red.
        EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red), lane == 1) << lane;
    }
}

TEST_F(ReviewFormTest, TheCursorNamesEachLanesLastEvent)
{
    ReviewForm* review = Review();
    ASSERT_NE(review, nullptr);
    TeamSpan(review);
    TimelineView* line = review->timeline();
    // A click on the time line puts the cursor there: at 14:10, within a pixel's seconds.
    const QPointF at = line->eventPoint(1, 4); // B's "cooled off" at 14:09 true
    ASSERT_FALSE(at.isNull());
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(int(at.x()) + 2, int(at.y())));
    // The click lands two pixels right of the event. If the 90 minutes took 1000 pixels, one pixel
    // would be 5.4 s and the cursor about 11 s late, hence a tolerance instead of an exact time.
    EXPECT_NEAR(double(line->cursorTime()), double(test::IncidentAt(14, 9, 0)), 30);
    line->setCursorTime(test::IncidentAt(14, 10, 0));
    // The last event at or before 14:10 in each lane, in corrected time. A and C have nothing more
    // until 14:20, and B's acknowledge at 14:12 is still to come.
    const char* times[] = {"14:00:40", "14:09:00", "14:00:02"};
    for (int lane = 0; lane < 3; ++lane)
        EXPECT_EQ(Cell(review, "tblLanes", lane, LanesModel::LastTime), times[lane]) << lane;
    EXPECT_EQ(Cell(review, "tblLanes", 0, LanesModel::LastEvent), QString(EVAC_ACK));
    EXPECT_EQ(Cell(review, "tblLanes", 2, LanesModel::LastEvent), QString(EVACUATE));
    // Before any event of the span: nothing yet.
    line->setCursorTime(test::IncidentAt(13, 40, 0));
    // A's log does have entries before 13:40, the last at 13:00:20, but they precede the span's
    // start at 13:30 and so do not count.
    EXPECT_EQ(Cell(review, "tblLanes", 0, LanesModel::LastEvent), "none yet");
}

TEST_F(ReviewFormTest, AnEventOpensInTheMainGrid)
{
    ReviewForm* review = Review({1}); // B only
    ASSERT_NE(review, nullptr);
    TeamSpan(review);
    // With B as the sole lane, lane 0 and the first wearer's column both mean B in the cases
    // below.
    ASSERT_EQ(review->review().lanes.size(), 1u);
    TimelineView* line = review->timeline();
    const auto enter = [&](const char* table, int row, int column) {
        auto* view = test::Control<QTableView>(review, table);
        view->setCurrentIndex(view->model()->index(row, column));
        QTest::keyClick(view, Qt::Key_Return);
    };
    // B's log: Turn On, Evacuate, the heat alarm, cooled off, the late answer at 14:12, ...
    const struct {
        const char* what;
        std::function<void()> act;
        // The entry of B's log that must end up selected, counted from 1. Enter on an answer leads
        // to the message it belongs to, the Evacuate at 2, and not to the acknowledge at 5.
        int order;
    } cases[] = {
        {"double click on the time line",
         [&] { QTest::mouseDClick(line, Qt::LeftButton, {}, line->eventPoint(0, 3).toPoint()); }, 3},
        {"Enter on B's answer to the evacuate", [&] { enter("tblAnswers", 0, AnswersModel::FirstWearer); }, 2},
        {"Enter on the alarm", [&] { enter("tblAlarms", 0, 0); }, 3},
        {"Enter on the lane, the cursor put mid-span from the keyboard",
         [&] {
             QTest::keyClick(line, Qt::Key_Right, Qt::ShiftModifier);
             // Halfway from 13:30 to 15:00 is 14:15. B's last entry by then is the acknowledge of
             // 14:12, the fifth in its log, and that is what Enter on the lane must open.
             EXPECT_EQ(line->cursorTime(), test::IncidentAt(14, 15, 0));
             enter("tblLanes", 0, 0);
         },
         5},
    };
    auto* grid = test::Control<LogGridView>(main_.get(), "sgLog");
    const auto selected = [&] {
        const LogRow* row = grid->logModel()->RowAt(grid->currentIndex().row());
        // Orders start at 1, so 0 stands for no current row and matches none of the cases.
        return row ? row->Order : 0;
    };
    for (const auto& c : cases) {
        c.act();
        // Opening an event may first load its log in the background, so the selection is read only
        // once B's file is in and loading has ended.
        EXPECT_TRUE(
            WaitUntil([&] { return main_->loadedFileName() == files_[1] && !main_->isLoading(); }, test::Scaled(10s)))
            << c.what;
        EXPECT_EQ(selected(), c.order) << c.what;
        grid->selectRow(0); // the next case moves it again
    }
    // Grid rows count from 0, so row 2 is entry 3. Comparing just the start leaves room for text
    // after the catalogue's words.
    EXPECT_TRUE(grid->logModel()->RowAt(2)->Event.startsWith(INT_HEAT_ALARM));
}

TEST_F(ReviewFormTest, ZoomAndPanChangeTheVisibleRange)
{
    ReviewForm* review = Review();
    ASSERT_NE(review, nullptr);
    TeamSpan(review);
    TimelineView* line = review->timeline();
    const std::int64_t from = test::TeamFrom(), to = test::TeamTo(), span = to - from; // 90 min
    struct Step {
        const char* what;
        std::function<void()> act;
        std::int64_t from, to; // expected, from the span's start
    };
    // The steps build on each other. Zooming in keeps two thirds of the width around the middle:
    // 5400 s become 3600 s, from 900 to 4500. An arrow moves by a tenth of the visible width, 360
    // s. Zooming out from 540 to 4140 would give -360 to 5040, so the range is shifted to start at
    // 0.
    const std::vector<Step> steps {
        {"+ button", [&] { test::Control<QPushButton>(review, "btnZoomIn")->click(); }, 900, 4500},
        {"right arrow: a tenth on", [&] { QTest::keyClick(line, Qt::Key_Right); }, 1260, 4860},
        {"left arrow twice", [&] { QTest::keyClick(line, Qt::Key_Left), QTest::keyClick(line, Qt::Key_Left); }, 540,
         4140},
        {"- key", [&] { QTest::keyClick(line, Qt::Key_Minus); }, 0, span},
        {"+ key", [&] { QTest::keyClick(line, Qt::Key_Plus); }, 900, 4500},
        {"drag to the left: later",
         [&] {
             const QRect r = line->rect();
             const QPoint start(r.center()), end(r.center() - QPoint(r.width() / 8, 0));
             QTest::mousePress(line, Qt::LeftButton, {}, start);
             QTest::mouseMove(line, start - QPoint(10, 0));
             QTest::mouseMove(line, end);
             QTest::mouseRelease(line, Qt::LeftButton, {}, end);
         },
         -1, -1},
        {"- button past the whole",
         [&] {
             for (int i = 0; i < 3; ++i)
                 test::Control<QPushButton>(review, "btnZoomOut")->click();
         },
         0, span},
    };
    for (const Step& s : steps) {
        const std::int64_t before = line->visibleFrom();
        s.act();
        // How many seconds a drag covers depends on the widget's width, so the step carries -1 and
        // just the direction and the unchanged width of 3600 s are checked.
        if (s.from < 0) { // dragged: later by some, as wide
            EXPECT_GT(line->visibleFrom(), before) << s.what;
            EXPECT_EQ(line->visibleTo() - line->visibleFrom(), 3600) << s.what;
            continue;
        }
        EXPECT_EQ(line->visibleFrom() - from, s.from) << s.what;
        EXPECT_EQ(line->visibleTo() - from, s.to) << s.what;
    }
    // The wheel zooms around the time under the mouse: that time stays where it is.
    const QPoint under(line->width() * 3 / 4, line->height() / 2);
    // Made with the widget's own rectangle, font and visible range, so x stands for the same time
    // as on screen. It has to be made before the wheel event changes that range. The point is off
    // centre on purpose: if the zoom kept the middle instead, the time there would shift by
    // several minutes.
    const Timeline before(review->review(), QRectF(line->rect()), line->visibleFrom(), line->visibleTo(), line->font());
    const std::int64_t t = before.timeAt(under.x());
    // An angle of 120 is one notch of an ordinary wheel, turned forward. sendEvent delivers it
    // before returning, so no wait is needed.
    QWheelEvent wheel(under, line->mapToGlobal(under), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(line, &wheel);
    EXPECT_LT(line->visibleTo() - line->visibleFrom(), span);
    const Timeline after(review->review(), QRectF(line->rect()), line->visibleFrom(), line->visibleTo(), line->font());
    EXPECT_NEAR(double(after.timeAt(under.x())), double(t), 10);
}

TEST_F(ReviewFormTest, SaveReportWritesWhatTheCommandWrites)
{
    ReviewForm* review = Review();
    ASSERT_NE(review, nullptr);
    TeamSpan(review);
    // Answers for two save prompts, the PDF's first and the CSV's second. The CSV gets a name
    // other than the proposed one, which shows that the user's choice is followed.
    prompts_->saveNames = QStringList {out_.filePath("report.pdf"), out_.filePath("answers.csv")};
    test::Control<QCheckBox>(review, "cbReportCsv")->setChecked(true);
    test::Control<QPushButton>(review, "btnSaveReport")->click();
    EXPECT_EQ(prompts_->warnings, QStringList());
    EXPECT_EQ(prompts_->lastProposed, "report.csv"); // named after the PDF
    QFile csv(out_.filePath("answers.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Compared byte for byte, so column order, line ends and the empty fields of missing answers
    // all count.
    EXPECT_EQ(csv.readAll(), test::TeamCsv());
    QString error;
    const QString text = test::Poppler("pdftotext", {out_.filePath("report.pdf"), "-"}, &error);
    ASSERT_EQ(error, QString());
    for (const char* serial : {"A1000001", "B1000002", "C1000003"})
        EXPECT_TRUE(text.contains(serial)) << serial;
}

// Log files added by hand: one in an archive takes its record's serial and clock offset; a
// copy outside any archive has none known.
TEST_F(ReviewFormTest, AddedLogFilesTakeTheOffsetTheirRecordsKnow)
{
    // Made without the main window or a fleet table, so what it knows of an offset must come from
    // the records beside the added files.
    ReviewForm review;
    review.setPrompts(prompts_);
    review.show();
    EXPECT_FALSE(test::Control<QPushButton>(&review, "btnSaveReport")->isEnabled()); // nothing to report yet
    prompts_->openNames = files_.mid(0, 2);
    test::Control<QPushButton>(&review, "btnAddLogs")->click();
    Built(&review);
    const QString loose = out_.filePath("team.log");
    ASSERT_TRUE(QFile::copy(files_[2], loose));
    prompts_->openNames = QStringList {files_[1], loose}; // B again, and a copy of C
    test::Control<QPushButton>(&review, "btnAddLogs")->click();
    Built(&review);
    const std::vector<QStringList> lanes = Rows(&review, "tblLanes");
    // Four files were added in two rounds, but B came twice and keeps a single lane.
    ASSERT_EQ(lanes.size(), 3u);
    EXPECT_EQ(lanes[0].mid(0, 2), (QStringList {"A1000001", "clock 120 s ahead"}));
    EXPECT_EQ(lanes[1].mid(0, 2), (QStringList {"B1000002", "clock 30 s behind"}));
    // The copy has no record to name its wearer, so the lane takes the file's base name, team,
    // although C's record exists in the archive.
    EXPECT_EQ(lanes[2].mid(0, 2), (QStringList {"team", "no offset known"}));
    EXPECT_TRUE(test::Control<QPushButton>(&review, "btnSaveReport")->isEnabled());
}

} // namespace
} // namespace reviewform_test
