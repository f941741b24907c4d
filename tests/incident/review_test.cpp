/*
 * Builds a review of three wearers' logs inside the test process and checks the structure that
 * comes out: corrected times, team messages with each wearer's answer, alarms, and the CSV made
 * from them. The fixture writes the logs to a temporary directory, describes each as a source with
 * its clock drift, and calls BuildReview before each of its tests, which then only read the
 * result. Lanes keep the order of the sources, so lanes 0, 1 and 2 are wearers A, B and C
 * throughout. Time parsing and an unreadable file are tested without the fixture.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "incident/report.h"
#include "incident/review.h"
#include "teamlogs.h"

namespace myrk5 {
namespace {

class TeamReview : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        for (const test::TeamWearer& w : test::TeamLogs()) {
            ReviewSource s;
            s.file = dir_.filePath(w.serial + QStringLiteral(".log"));
            s.serial = w.serial;
            s.clockDrift = w.drift;
            ASSERT_TRUE(test::WriteTeamFile(s.file, w.log));
            sources_.push_back(s);
        }
        review_ = BuildReview(sources_, test::TeamFrom(), test::TeamTo());
    }

    // Finds the nth event with this code in a lane, counting from 0. The countdown runs only when
    // the code matches, so nth = 1 skips one match and returns the second. Gives null when there
    // are too few; the pointer leads into review_ and holds only while its events stay put.
    const ReviewEvent* Find(int lane, std::uint8_t code, int nth = 0) const
    {
        for (const ReviewEvent& e : review_.lanes[std::size_t(lane)].events)
            if (e.code == code && nth-- == 0)
                return &e;
        return nullptr;
    }

    QTemporaryDir dir_;
    std::vector<ReviewSource> sources_;
    Review review_;
};

TEST(ReviewTime, ReadsAndWritesLocalTimes)
{
    struct Case {
        const char* text;
        bool ok;
    };
    // Accepted texts must come back unchanged from FormatReviewTime. The refused ones are a day
    // February lacks, hour 24, a T between date and time, missing seconds and empty text.
    for (const Case c : {Case {"2026-03-10 14:00:00", true}, Case {"2000-01-01 00:00:00", true},
                         Case {"2026-02-30 14:00:00", false}, Case {"2026-03-10 24:00:00", false},
                         Case {"2026-03-10T14:00:00", false}, Case {"2026-03-10 14:00", false}, Case {"", false}}) {
        const auto t = ParseReviewTime(QString::fromLatin1(c.text));
        EXPECT_EQ(t.has_value(), c.ok) << c.text;
        if (t) {
            EXPECT_EQ(FormatReviewTime(*t), QString::fromLatin1(c.text));
        }
    }
    // Times count seconds from 2000-01-01 00:00:00: one day of 86400 plus 1.
    EXPECT_EQ(*ParseReviewTime(u"2000-01-02 00:00:01"), 86401);
}

TEST_F(TeamReview, EventsAreOnTheCorrectedAxis)
{
    ASSERT_EQ(review_.lanes.size(), 3u);
    struct Case {
        int lane;
        std::uint8_t code;
        std::int64_t corrected, device;
    };
    // A was 120 s ahead, B 30 s behind, C's offset is not known and its clock is taken as it is.
    for (const Case c : {Case {0, 196, test::IncidentAt(14, 0, 0), test::IncidentAt(14, 2, 0)},
                         Case {1, 196, test::IncidentAt(14, 0, 0), test::IncidentAt(13, 59, 30)},
                         Case {2, 196, test::IncidentAt(14, 0, 2), test::IncidentAt(14, 0, 2)}}) {
        const ReviewEvent* e = Find(c.lane, c.code);
        ASSERT_TRUE(e) << c.lane;
        // Corrected time is device time less the drift: 14:02:00 less 120 s for A, and 13:59:30
        // less -30 s for B, both give 14:00:00.
        EXPECT_EQ(e->time, c.corrected) << c.lane;
        EXPECT_EQ(e->deviceTime, c.device) << c.lane;
        EXPECT_EQ(e->text, QStringLiteral("Evacuate"));
        EXPECT_EQ(e->look.Background, (Rgb {225, 113, 0})); // as the grid colours it
    }
    // Order numbers are the grid's rows, counted over the whole log; events outside the span are left out.
    EXPECT_EQ(Find(0, 196)->order, 4);
    EXPECT_EQ(review_.lanes[0].events.front().order, 4);
    EXPECT_EQ(review_.lanes[0].events.back().order, 10);
    EXPECT_EQ(review_.lanes[0].offsetText(), QStringLiteral("clock 120 s ahead"));
    EXPECT_EQ(review_.lanes[1].offsetText(), QStringLiteral("clock 30 s behind"));
    EXPECT_EQ(review_.lanes[2].offsetText(), QStringLiteral("no offset known"));
    EXPECT_EQ(review_.lanes[0].sha256.size(), 64);
}

TEST_F(TeamReview, EachWearersAnswer)
{
    ASSERT_EQ(review_.messages.size(), 3u);
    struct Row {
        MessageKind kind;
        std::int64_t time;
        Answer answers[3];
        std::optional<std::int64_t> seconds[3];
    };
    // Messages in time order, with answers in lane order. A late answer still has its seconds,
    // here 720 or twelve minutes, while no answer, not received and not covered have none.
    const Row expected[] = {
        {MessageKind::Evacuate,
         test::IncidentAt(14, 0, 0),
         {Answer::Answered, Answer::Late, Answer::NoAnswer},
         {40, 720, std::nullopt}},
        {MessageKind::RollCall,
         test::IncidentAt(14, 20, 0),
         {Answer::Answered, Answer::NotReceived, Answer::Answered},
         {15, std::nullopt, 5}},
        {MessageKind::ParCheck,
         test::IncidentAt(14, 40, 0),
         {Answer::Answered, Answer::NotCovered, Answer::NotCovered},
         {60, std::nullopt, std::nullopt}},
    };
    for (std::size_t m = 0; m < 3; ++m) {
        const TeamMessage& got = review_.messages[m];
        EXPECT_EQ(got.kind, expected[m].kind) << m;
        EXPECT_EQ(got.time, expected[m].time) << m;
        for (std::size_t w = 0; w < 3; ++w) {
            EXPECT_EQ(got.receipts[w].answer, expected[m].answers[w]) << m << ' ' << w;
            EXPECT_EQ(got.receipts[w].seconds(), expected[m].seconds[w]) << m << ' ' << w;
        }
    }
    // The shared acknowledge that answered B's evacuate, and A's second answer to the roll call answered nothing.
    EXPECT_EQ(review_.messages[0].receipts[1].answerCode, 193);
    // 199 is 0xC7, the roll call's own acknowledgement.
    EXPECT_EQ(review_.messages[1].receipts[0].answerCode, 199);
    // The same expected text that the command's CSV file is compared with, so both ways to the CSV
    // must agree.
    EXPECT_EQ(AcknowledgementCsv(review_), test::TeamCsv());
}

TEST_F(TeamReview, AlarmsRaisedAndCleared)
{
    const std::vector<AlarmSpan> alarms = review_.alarms();
    ASSERT_EQ(alarms.size(), 3u);
    struct Case {
        int lane;
        AlarmKind kind;
        std::int64_t raised;
        std::int64_t seconds;
        const char* clearedBy;
    };
    // Ordered by the time raised, across lanes. The automatic activation at 14:25:20 ends the
    // pre-alarm after 20 s and raises the next alarm at that same second; the reset 100 s later
    // puts its end at 14:27:00.
    const Case expected[] = {
        {1, AlarmKind::HeatAlarm, test::IncidentAt(14, 5, 0), 240, "Internal Heat Alarm cooled off"},
        {2, AlarmKind::PreAlarm, test::IncidentAt(14, 25, 0), 20, "Alarm Auto Activation"},
        {2, AlarmKind::AutoAlarm, test::IncidentAt(14, 25, 20), 100, "Alarm Reset via Side Buttons"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(alarms[i].lane, expected[i].lane) << i;
        EXPECT_EQ(alarms[i].kind, expected[i].kind) << i;
        EXPECT_EQ(alarms[i].raised, expected[i].raised) << i;
        EXPECT_EQ(alarms[i].seconds(), expected[i].seconds) << i;
        EXPECT_EQ(alarms[i].clearedBy, QString::fromLatin1(expected[i].clearedBy)) << i;
    }
}

TEST_F(TeamReview, LastEventAtAMoment)
{
    const Lane& c = review_.lanes[2];
    // Nothing has happened yet in this lane, and -1 says so; check for it before using the result
    // as an index.
    EXPECT_EQ(c.lastEventAt(test::IncidentAt(13, 30, 0)), -1);
    // 14:26:00 lies between the activation at 14:25:20 and the reset at 14:27:00, so the
    // activation is still the last event.
    const int i = c.lastEventAt(test::IncidentAt(14, 26, 0));
    ASSERT_GE(i, 0);
    EXPECT_EQ(c.events[std::size_t(i)].text, QStringLiteral("Alarm Auto Activation"));
    // An event at exactly the asked second counts as having happened.
    EXPECT_EQ(c.events[std::size_t(c.lastEventAt(test::IncidentAt(14, 25, 20)))].code, 225);
}

// The unreadable source keeps its lane, so a reader sees that a wearer is there but has no data.
// With no events there are no messages, and the CSV is its header line alone.
TEST(TeamReviewFiles, AFileThatCannotBeReadIsALaneWithItsError)
{
    ReviewSource s;
    s.file = QStringLiteral("/nonexistent/x.log");
    s.serial = QStringLiteral("X");
    const Review r = BuildReview({s}, test::TeamFrom(), test::TeamTo());
    ASSERT_EQ(r.lanes.size(), 1u);
    EXPECT_FALSE(r.lanes[0].error.isEmpty());
    EXPECT_TRUE(r.lanes[0].events.empty());
    EXPECT_EQ(AcknowledgementCsv(r), QByteArray("message_time,message,serial,answer_time,seconds\n"));
}

} // namespace
} // namespace myrk5
