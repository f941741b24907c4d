// The incident review: a team's logs on one time line, each device's clock corrected
// by what it was off at download, every evacuate, roll call and par check matched to
// each wearer's answer, and the alarms raised and cleared. Qt Core and Gui only; the
// review window and myrk5 incident build the same Review.
//
// Times here are seconds since 2000-01-01 00:00:00 of a civil clock without a zone, as
// DeviceSeconds counts them. On the review's axis that clock is the computer's local
// time: corrected time = device time - clock drift (a device ahead by d seconds had
// written d seconds too late). A log without a known drift stays on its own clock.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fleet/archiveindex.h"
#include "log/analysis.h"
#include "log/looks.h"

namespace myrk5 {

// Receipts of one kind on different wearers' logs this close on the corrected axis are
// the same team message (the radio reaches everyone at once; what is left of the clocks'
// error after correction is seconds).
inline constexpr std::int64_t kTeamMessageTolerance = 60;

// "2027-01-04 06:45:00" to seconds as above; nullopt unless it is a real date and time.
std::optional<std::int64_t> ParseReviewTime(QStringView text);
// The same form; empty for kNoTime.
QString FormatReviewTime(std::int64_t seconds);

// One log to review.
struct ReviewSource {
    QString file; // the .log file's path
    QString serial; // empty for a plain file: its name stands in
    QString station; // the site archive's: the station that downloaded it
    QString error; // the log could not be had (file is then not read): the lane tells it
    QString changedSha256; // with error: the hash of bytes that were not the recorded ones
    std::optional<std::int64_t> clockDrift; // seconds the device was ahead; nullopt: not known
    QDateTime downloaded; // UTC; invalid for a plain file
    QString storedSha256; // the archive's own hash of the file, where it keeps one
    QString choice; // why this download of the device, for the report; empty for a plain file
    // The archive's record of the file, when one holds it: the check is myrk5 verify's.
    std::optional<DownloadRecord> record;
};

// One event on a lane.
struct ReviewEvent {
    std::int64_t time = kNoTime; // corrected
    std::int64_t deviceTime = kNoTime;
    int order = 0; // the grid's row number
    std::uint8_t code = 0;
    QString text; // as the grid shows it
    CellLook look; // as the grid colours its row
};

enum class AlarmKind : std::uint8_t { PreAlarm, AutoAlarm, ManualAlarm, HeatAlarm, OtherUnit };
QString AlarmKindText(AlarmKind kind);

// An alarm from the event that raised it to the one that cleared it.
struct AlarmSpan {
    AlarmKind kind = AlarmKind::PreAlarm;
    int lane = 0;
    std::int64_t raised = kNoTime; // corrected
    std::int64_t cleared = kNoTime; // kNoTime: not cleared in the log
    int raisedOrder = 0;
    int clearedOrder = 0; // 0 with cleared
    QString clearedBy; // the clearing event's text
    CellLook look; // as the grid colours the raising event
    std::optional<std::int64_t> seconds() const
    {
        return cleared == kNoTime ? std::nullopt : std::optional(cleared - raised);
    }
};

// One wearer's log.
struct Lane {
    QString serial; // or the file's name for a plain file
    QString file;
    QString station; // the site archive's: the station that downloaded it
    QString error; // the file could not be read; the lane is then empty
    std::optional<std::int64_t> clockDrift;
    QDateTime downloaded; // UTC
    QString sha256; // hex, of the file as read now
    QString storedSha256; // from the archive; empty while it keeps none
    // As myrk5 verify says it: "ok", "changed", "no record" or "missing".
    QString check;
    QString choice; // why this download (ReviewSource::choice)
    // Corrected times of the log's first and latest timed entries, in the span or not:
    // the stretch in which the log would show a receipt.
    std::int64_t first = kNoTime, last = kNoTime;
    // From "Turn Off" to the next "Turn On", corrected: the unit could receive nothing.
    std::vector<std::pair<std::int64_t, std::int64_t>> off;
    std::vector<ReviewEvent> events; // in the span, ascending by corrected time, load order on ties
    std::vector<AlarmSpan> alarms; // raised in the span or still on at its start

    // The log would show a receipt at t: between its first and latest entries, the unit on.
    bool covers(std::int64_t t) const;
    // The index into events of the last one at or before t, or -1.
    int lastEventAt(std::int64_t t) const;
    // The wearer's name in the report: serial, and "no offset known" or the offset.
    QString offsetText() const;
};

enum class Answer : std::uint8_t {
    Answered, // within kAckLimitSeconds
    Late, // matched, after kAckLimitSeconds: shown with its time
    NoAnswer, // received, never answered
    NotReceived, // the log covers the moment and shows no receipt
    NotCovered, // the log does not reach the moment: nothing to say
};
QString AnswerText(Answer answer);

// One wearer's part in a team message.
struct Receipt {
    Answer answer = Answer::NotCovered;
    std::int64_t received = kNoTime; // corrected
    int order = 0; // the receipt's grid row
    std::int64_t answered = kNoTime; // corrected
    int answerOrder = 0;
    std::uint8_t answerCode = 0;
    std::optional<std::int64_t> seconds() const
    {
        return answered == kNoTime || answered < received ? std::nullopt : std::optional(answered - received);
    }
};

// One message to the team: the receipts of one kind within kTeamMessageTolerance.
struct TeamMessage {
    MessageKind kind = MessageKind::Evacuate;
    std::int64_t time = kNoTime; // the earliest receipt, corrected
    std::vector<Receipt> receipts; // one per lane, in lane order
};
QString MessageKindText(MessageKind kind); // "Evacuate", "Roll Call", "Par Check"

struct Review {
    std::int64_t from = kNoTime, to = kNoTime;
    std::vector<Lane> lanes;
    std::vector<TeamMessage> messages; // ascending by time
    // The span's alarms of every lane, by raised time.
    std::vector<AlarmSpan> alarms() const;
};

// Reads every source (through ReadReviewLog) and builds the review of [from, to].
// A file that cannot be read gives a lane with its error.
Review BuildReview(const std::vector<ReviewSource>& sources, std::int64_t from, std::int64_t to);

} // namespace myrk5
