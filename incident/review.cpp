/*
 * Builds a Review from several logs by putting them on one corrected time line. BuildReview calls
 * BuildLane for each source, which reads the log and walks its rows once, pairing messages with
 * answers and alarms with their clearing entries. That walk covers the whole log, and the cut to
 * the asked span comes afterwards, so what began before the span can still be matched. The
 * receipts of all lanes are then sorted and grouped into team messages, and the gaps are explained
 * by what each lane covers. Times are seconds from kEpoch, with kNoTime for a missing one.
 */
#include "incident/review.h"

#include "fleet/custody.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <map>

#include "incident/sources.h"
#include "log/catalogue.h"

namespace myrk5 {

namespace {

// Event codes the review looks at beside the radio messages.
enum : std::uint8_t {
    // These are compared with the first byte of a log entry.
    kTurnOff = 0x00,
    kTurnOn = 0x01,
    kManualReset = 0x02,
    kAlarmReset = 0xC0,
    kOtherAlarm = 0xC5,
    kOtherAck = 0xC9,
    kHeatAlarm = 0xD1,
    kHeatCooled = 0xD2,
    kHeatReset = 0xD5,
    kPreAlarm = 0xE0,
    kAlarmAuto = 0xE1,
    kAlarmManual = 0xE2,
};

// Day zero for both ParseReviewTime and FormatReviewTime; they undo each other only while they
// share it.
const QDate kEpoch(2000, 1, 1);

std::optional<AlarmKind> RaisedAlarm(std::uint8_t code)
{
    switch (code) {
    case kPreAlarm: return AlarmKind::PreAlarm;
    case kAlarmAuto: return AlarmKind::AutoAlarm;
    case kAlarmManual: return AlarmKind::ManualAlarm;
    case kHeatAlarm: return AlarmKind::HeatAlarm;
    case kOtherAlarm: return AlarmKind::OtherUnit;
    default: return std::nullopt;
    }
}

// Whether the event ends an alarm of the kind. "Turn Off" ends every one; a pre-alarm
// also ends when it becomes the alarm itself.
bool Clears(AlarmKind kind, std::uint8_t code)
{
    if (code == kTurnOff)
        return true;
    switch (kind) {
    case AlarmKind::PreAlarm:
        // The alarm codes count here because the pre-alarm turned into that alarm: one such entry
        // closes the pre-alarm and, later in the same pass of BuildLane, opens the new span.
        return code == kAlarmAuto || code == kAlarmManual || code == kAlarmReset || code == kManualReset;
    case AlarmKind::AutoAlarm:
    case AlarmKind::ManualAlarm: return code == kAlarmReset || code == kManualReset;
    // A heat alarm has its own two clearing codes; the side-button resets leave it open.
    case AlarmKind::HeatAlarm: return code == kHeatCooled || code == kHeatReset;
    case AlarmKind::OtherUnit: return code == kOtherAck || code == kAlarmReset;
    }
    return false;
}

// Keeps the kind beside the receipt, since BuildReview sorts and groups by it.
struct LaneReceipt {
    MessageKind kind;
    Receipt receipt;
};

// One log's lane and the receipts of radio messages in the span.
void BuildLane(const ReviewSource& source, std::int64_t from, std::int64_t to, int laneIndex, Lane& lane,
               std::vector<LaneReceipt>& receipts)
{
    // Copied before anything can fail, so a lane that cannot be read still names its log in the
    // report.
    lane.serial = source.serial;
    lane.file = source.file;
    lane.clockDrift = source.clockDrift;
    lane.downloaded = source.downloaded;
    lane.storedSha256 = source.storedSha256;
    lane.choice = source.choice;
    lane.station = source.station;
    // The source failed before this point, so the file is not read. A hash supplied with the error
    // means the content was found changed, no hash that it is missing.
    if (!source.error.isEmpty()) {
        lane.error = source.error;
        lane.sha256 = source.changedSha256;
        lane.check = VerdictWord(source.changedSha256.isEmpty() ? Verdict::Missing : Verdict::Changed);
        return;
    }
    ReviewLog log = ReadReviewLog(source.file);
    lane.sha256 = log.sha256;
    // A failed read passes an empty hash to Judge, and a source without an archive record passes a
    // null pointer. The verdict is set before the error return so that the lane has one either
    // way.
    lane.check =
        VerdictWord(Judge(source.record ? &*source.record : nullptr, log.error.isEmpty() ? log.sha256 : QString()));
    if (!log.error.isEmpty()) {
        lane.error = log.error;
        return;
    }
    // With no known offset the log stays on its own clock.
    const std::int64_t drift = source.clockDrift.value_or(0);

    std::vector<Receipt> all; // every receipt of the log, answered or not, in load order
    std::vector<MessageKind> kinds;
    // The matcher knows a message by its index in "all", which kinds follows entry for entry.
    AckMatcher acks;
    // Holds at most one running alarm of each kind.
    std::map<AlarmKind, AlarmSpan> open;
    std::vector<AlarmSpan> spans;
    std::int64_t offSince = kNoTime;
    lane.events.reserve(log.rows.size());

    for (const LogRow& row : log.rows) {
        if (row.Bad)
            continue;
        const auto& b = row.Entry.Bytes;
        const std::int64_t device = DeviceSeconds(b[4], b[5], b[6], b[7]);
        // An entry without a time cannot be placed, so it is passed over entirely and neither
        // raises nor clears an alarm.
        if (device == kNoTime)
            continue;
        // A positive drift means the device was ahead: with 90 s, an entry at 10:01:30 is placed
        // at 10:00:00.
        const std::int64_t t = device - drift;
        const std::uint8_t code = b[0];
        // Minimum and maximum rather than first and last row, so rows out of time order do no
        // harm.
        lane.first = lane.first == kNoTime ? t : std::min(lane.first, t);
        lane.last = lane.last == kNoTime ? t : std::max(lane.last, t);

        if (code == kTurnOff) {
            // A repeated "Turn Off" keeps the earlier time: off at 100, off at 120 and on at 300
            // give one stretch from 100 to 300.
            if (offSince == kNoTime)
                offSince = t;
        } else if (offSince != kNoTime) { // any other entry shows the unit on again
            lane.off.emplace_back(offSince, t);
            offSince = kNoTime;
        }

        if (const auto kind = RadioMessageKind(code)) {
            // Must come before the push_back, while the size is still the index the receipt is
            // about to get.
            acks.Received(*kind, std::int64_t(all.size()));
            Receipt r;
            r.answer = Answer::NoAnswer;
            r.received = t;
            r.order = row.Order;
            all.push_back(r);
            kinds.push_back(*kind);
        } else if (IsAcknowledgement(code)) {
            // A negative id means no message was waiting, and the acknowledgement is then left out
            // of the pairing.
            if (const std::int64_t id = acks.Answer(code); id >= 0) {
                Receipt& r = all[std::size_t(id)];
                r.answered = t;
                r.answerOrder = row.Order;
                r.answerCode = code;
                const auto seconds = r.seconds();
                // An answer exactly at the limit is still in time.
                r.answer = seconds && *seconds > kAckLimitSeconds ? Answer::Late : Answer::Answered;
            }
        }

        // Clearing runs before raising, so an entry that does both ends the old alarm first and
        // cannot end the one it raises.
        for (auto it = open.begin(); it != open.end();) {
            if (Clears(it->first, code) && it->second.raisedOrder != row.Order) {
                it->second.cleared = t;
                it->second.clearedOrder = row.Order;
                it->second.clearedBy = row.Event;
                spans.push_back(it->second);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        // A repeat of an alarm still open is ignored: raised at 100 and 130 and reset at 160, it
        // is one span from 100 to 160.
        if (const auto kind = RaisedAlarm(code); kind && !open.contains(*kind)) {
            AlarmSpan s;
            s.kind = *kind;
            s.lane = laneIndex;
            s.raised = t;
            s.raisedOrder = row.Order;
            s.look = RowLook(row);
            open.emplace(*kind, s);
        }

        if (t >= from && t <= to)
            lane.events.push_back(ReviewEvent {t, device, row.Order, code, row.Event, RowLook(row)});
    }
    // A unit still off at the end of the log is taken as off until the last entry.
    if (offSince != kNoTime)
        lane.off.emplace_back(offSince, lane.last);
    for (const auto& [kind, span] : open)
        spans.push_back(span);

    // lastEventAt searches by halves and needs this order; entries of the same second stay in load
    // order.
    std::stable_sort(lane.events.begin(), lane.events.end(),
                     [](const ReviewEvent& a, const ReviewEvent& b) { return a.time < b.time; });
    // Keeps alarms that touch the span. For 100 to 200, one from 80 to 120 stays and one from 80
    // to 90 goes. One raised at 80 with no clearing entry goes too, as nothing shows how long it
    // lasted.
    for (const AlarmSpan& s : spans)
        if (s.raised <= to && (s.raised >= from || (s.cleared != kNoTime && s.cleared >= from)))
            lane.alarms.push_back(s);
    std::sort(lane.alarms.begin(), lane.alarms.end(),
              [](const AlarmSpan& a, const AlarmSpan& b) { return a.raised < b.raised; });
    // The time of receipt decides, so an answer given after the end of the span is still reported.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].received >= from && all[i].received <= to)
            receipts.push_back({kinds[i], all[i]});
}

} // namespace

std::optional<std::int64_t> ParseReviewTime(QStringView text)
{
    const QDateTime t = QDateTime::fromString(text.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The length test holds the text to the full 19 characters of the pattern.
    if (!t.isValid() || text.size() != 19)
        return std::nullopt;
    const QTime time = t.time();
    // Counted from the date and time as written, with no time zone applied: 2000-01-02 00:01:05
    // gives 86400 + 65 = 86465.
    return (t.date().toJulianDay() - kEpoch.toJulianDay()) * 86400 + time.hour() * 3600 + time.minute() * 60 +
        time.second();
}

QString FormatReviewTime(std::int64_t seconds)
{
    if (seconds == kNoTime)
        return {};
    // Days are rounded down for times before the epoch too, so the rest stays between 0 and 86399:
    // -1 gives day -1 and 86399 s, that is 1999-12-31 23:59:59.
    const QDate day = kEpoch.addDays(seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400));
    const std::int64_t s = seconds - (kEpoch.daysTo(day)) * 86400;
    return day.toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
        QTime(int(s / 3600), int(s / 60 % 60), int(s % 60)).toString(QStringLiteral("HH:mm:ss"));
}

QString AlarmKindText(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::PreAlarm: return PRE_ALARM_ALERT;
    case AlarmKind::AutoAlarm: return ALARM_AUTO_ACT;
    case AlarmKind::ManualAlarm: return ALARM_MAN_ACT;
    case AlarmKind::HeatAlarm: return INT_HEAT_ALARM;
    case AlarmKind::OtherUnit: return OTHER_ALARM;
    }
    return {};
}

QString AnswerText(Answer answer)
{
    switch (answer) {
    case Answer::Answered: return QStringLiteral("answered");
    case Answer::Late: return QStringLiteral("answered late");
    case Answer::NoAnswer: return QStringLiteral("no answer");
    case Answer::NotReceived: return QStringLiteral("not received");
    case Answer::NotCovered: return QStringLiteral("log does not reach");
    }
    return {};
}

QString MessageKindText(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Evacuate: return EVACUATE;
    case MessageKind::RollCall: return ROLL_CALL;
    case MessageKind::ParCheck: return PAR_CHECK;
    }
    return {};
}

bool Lane::covers(std::int64_t t) const
{
    if (first == kNoTime || t < first || t > last)
        return false;
    // An off stretch includes its start but not its end, so the second in which the unit shows
    // itself on again is covered.
    return std::none_of(off.begin(), off.end(), [t](const auto& o) { return o.first <= t && t < o.second; });
}

int Lane::lastEventAt(std::int64_t t) const
{
    // Finds the first event after t and steps back one. For times 10, 20, 20, 30 and t = 20 that
    // is index 2, the later of the equal ones; -1 means no event is that early.
    const auto it = std::upper_bound(events.begin(), events.end(), t,
                                     [](std::int64_t v, const ReviewEvent& e) { return v < e.time; });
    return int(it - events.begin()) - 1;
}

QString Lane::offsetText() const
{
    if (!clockDrift)
        return QStringLiteral("no offset known");
    const std::int64_t d = *clockDrift;
    if (d == 0)
        return QStringLiteral("clock was right");
    return QStringLiteral("clock %1 s %2").arg(d < 0 ? -d : d).arg(d > 0 ? u"ahead" : u"behind");
}

std::vector<AlarmSpan> Review::alarms() const
{
    std::vector<AlarmSpan> all;
    for (const Lane& lane : lanes)
        all.insert(all.end(), lane.alarms.begin(), lane.alarms.end());
    // Alarms raised in the same second stay in lane order.
    std::stable_sort(all.begin(), all.end(),
                     [](const AlarmSpan& a, const AlarmSpan& b) { return a.raised < b.raised; });
    return all;
}

Review BuildReview(const std::vector<ReviewSource>& sources, std::int64_t from, std::int64_t to)
{
    Review review;
    review.from = from;
    review.to = to;
    review.lanes.resize(sources.size());
    struct Got {
        int lane;
        LaneReceipt r;
    };
    std::vector<Got> got;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        std::vector<LaneReceipt> receipts;
        BuildLane(sources[i], from, to, int(i), review.lanes[i], receipts);
        for (LaneReceipt& r : receipts)
            got.push_back({int(i), r});
    }
    // The grouping below relies on this order: each kind in one run, and times rising within it.
    std::stable_sort(got.begin(), got.end(), [](const Got& a, const Got& b) {
        return a.r.kind != b.r.kind ? a.r.kind < b.r.kind : a.r.receipt.received < b.r.receipt.received;
    });

    // A receipt joins the team message of its kind that began at most the tolerance
    // before it and has none from its lane yet; else it begins one.
    struct Group {
        TeamMessage m;
        std::vector<bool> has;
    };
    std::vector<Group> groups;
    std::size_t kindStart = 0;
    for (const Got& g : got) {
        // Groups from kindStart on belong to the current kind. A new kind moves it to the end, so
        // receipts cannot join a message of another kind.
        if (kindStart < groups.size() && groups[kindStart].m.kind != g.r.kind)
            kindStart = groups.size();
        Group* into = nullptr;
        // Goes back from the newest group and stops at the first one too old, as group times rise
        // within a kind. "into" is overwritten on the way, so the earliest fitting group wins: if
        // lane A has receipts at 0 and 5 and lane B at 6, all within the tolerance, B joins the
        // message at 0.
        for (std::size_t i = groups.size(); i-- > kindStart;) {
            Group& c = groups[i];
            if (g.r.receipt.received - c.m.time > kTeamMessageTolerance)
                break;
            if (!c.has[std::size_t(g.lane)])
                into = &c;
        }
        if (!into) {
            Group n;
            n.m.kind = g.r.kind;
            n.m.time = g.r.receipt.received;
            n.m.receipts.resize(sources.size());
            n.has.assign(sources.size(), false);
            groups.push_back(std::move(n));
            // Taken after the push_back, which may move the groups in memory.
            into = &groups.back();
        }
        into->m.receipts[std::size_t(g.lane)] = g.r.receipt;
        into->has[std::size_t(g.lane)] = true;
    }
    for (Group& g : groups) {
        // A lane without a receipt gets its reason here: the message did not arrive although the
        // log covers that moment, or the log cannot tell.
        for (std::size_t lane = 0; lane < sources.size(); ++lane)
            if (!g.has[lane])
                g.m.receipts[lane].answer =
                    review.lanes[lane].covers(g.m.time) ? Answer::NotReceived : Answer::NotCovered;
        review.messages.push_back(std::move(g.m));
    }
    // The groups stand kind by kind until here; this puts them in time order across kinds.
    std::stable_sort(review.messages.begin(), review.messages.end(),
                     [](const TeamMessage& a, const TeamMessage& b) { return a.time < b.time; });
    return review;
}

} // namespace myrk5
