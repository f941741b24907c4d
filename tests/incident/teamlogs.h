// A small team's logs around one incident, with known clock offsets and every kind of
// answer: in time, late, twice, never, and messages one wearer could not have received.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>
#include <QString>
#include <vector>

#include "incident/review.h"
#include "tests/log/logtestutil.h"

namespace myrk5::test {

struct TeamWearer {
    QString serial;
    std::optional<std::int64_t> drift; // seconds the device was ahead
    QByteArray log;
};

// Seconds of 2026-03-10 at a local time, on the review's count.
inline std::int64_t IncidentAt(int h, int m, int s)
{
    return *ParseReviewTime(QStringLiteral("2026-03-10 %1:%2:%3")
                                .arg(h, 2, 10, QLatin1Char('0'))
                                .arg(m, 2, 10, QLatin1Char('0'))
                                .arg(s, 2, 10, QLatin1Char('0')));
}

// An entry written at the true local time h:m:s by a device d seconds ahead.
inline QByteArray IncidentEntry(int code, std::int64_t ahead, int h, int m, int s, std::uint32_t data = 0)
{
    const std::int64_t t = IncidentAt(h, m, s) + ahead - IncidentAt(0, 0, 0);
    return Entry(code, data, Stamp(2026, 3, 10, int(t / 3600), int(t / 60 % 60), int(t % 60)));
}

// A: 120 s ahead. B: 30 s behind. C: no offset known (its clock happens to be right).
// Evacuate at 14:00 true; roll call at 14:20; par check at 14:40; the span 13:30 to 15:00.
inline std::vector<TeamWearer> TeamLogs()
{
    const auto a = [](int code, int h, int m, int s, std::uint32_t data = 0) {
        return IncidentEntry(code, 120, h, m, s, data);
    };
    const auto b = [](int code, int h, int m, int s, std::uint32_t data = 0) {
        return IncidentEntry(code, -30, h, m, s, data);
    };
    const auto c = [](int code, int h, int m, int s, std::uint32_t data = 0) {
        return IncidentEntry(code, 0, h, m, s, data);
    };
    std::vector<TeamWearer> team(3);
    team[0] = {QStringLiteral("A1000001"), 120,
               a(1, 12, 0, 0) // Turn On
                   + a(196, 13, 0, 0) // an evacuate before the span
                   + a(200, 13, 0, 20) // Evac Ack
                   + a(196, 14, 0, 0) // Evacuate
                   + a(200, 14, 0, 40) // Evac Ack after 40 s
                   + a(195, 14, 20, 0) // Roll Call
                   + a(199, 14, 20, 15) // Roll Call Ack after 15 s
                   + a(193, 14, 20, 30) // answered twice: the second answers nothing
                   + a(194, 14, 40, 0) // Par Check
                   + a(193, 14, 41, 0) // the shared acknowledge, 60 s
                   + a(19, 15, 30, 0, 401)}; // Battery Voltage, after the span
    team[1] = {QStringLiteral("B1000002"), -30,
               b(1, 12, 0, 0) + b(196, 14, 0, 0) // Evacuate
                   + b(209, 14, 5, 0, 72) // Internal Heat Alarm Activated 72c
                   + b(210, 14, 9, 0) // cooled off after 240 s
                   + b(193, 14, 12, 0) // the shared acknowledge after 720 s: late
                   + b(19, 14, 25, 0, 398) // on at the roll call, which it never shows
                   + b(0, 14, 35, 0) // Turn Off over the par check
                   + b(1, 14, 45, 0) + b(19, 15, 30, 0, 395)};
    team[2] = {QStringLiteral("C1000003"), std::nullopt,
               c(1, 12, 0, 0) + c(196, 14, 0, 2) // Evacuate, never answered
                   + c(195, 14, 20, 0) // Roll Call
                   + c(199, 14, 20, 5) // after 5 s
                   + c(224, 14, 25, 0) // Pre-Alarm Alert
                   + c(225, 14, 25, 20) // it became the alarm
                   + c(192, 14, 27, 0) // Alarm Reset via Side Buttons
                   + c(19, 14, 30, 0, 390)}; // the log ends before the par check
    return team;
}

inline std::int64_t TeamFrom() { return IncidentAt(13, 30, 0); }
inline std::int64_t TeamTo() { return IncidentAt(15, 0, 0); }

// The acknowledgement table of TeamLogs over the span, as the CSV holds it.
inline QByteArray TeamCsv()
{
    return "message_time,message,serial,answer_time,seconds\n"
           "2026-03-10 14:00:00,Evacuate,A1000001,2026-03-10 14:00:40,40\n"
           "2026-03-10 14:00:00,Evacuate,B1000002,2026-03-10 14:12:00,720\n"
           "2026-03-10 14:00:00,Evacuate,C1000003,,\n"
           "2026-03-10 14:20:00,Roll Call,A1000001,2026-03-10 14:20:15,15\n"
           "2026-03-10 14:20:00,Roll Call,B1000002,,\n"
           "2026-03-10 14:20:00,Roll Call,C1000003,2026-03-10 14:20:05,5\n"
           "2026-03-10 14:40:00,Par Check,A1000001,2026-03-10 14:41:00,60\n"
           "2026-03-10 14:40:00,Par Check,B1000002,,\n"
           "2026-03-10 14:40:00,Par Check,C1000003,,\n";
}

inline bool WriteTeamFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace myrk5::test
