// The incident report: the acknowledgement table as CSV, and the whole review as a PDF
// (time line, acknowledgements, alarms, each log's origin and hash, and how to read it).
#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include "incident/review.h"

namespace myrk5 {

// One line per team message and wearer, in message order then lane order:
// message_time,message,serial,answer_time,seconds. message_time is the team message's
// time, seconds count from that wearer's own receipt; both times corrected. answer_time
// and seconds are empty where the wearer gave no answer.
QByteArray AcknowledgementCsv(const Review& review);

struct ReportInfo {
    QString version; // the program's
    QString made; // when, local time
    QString origin; // "archive DIR" or "log files"
};

// Writes the report; the file appears under its name only when complete. Empty on
// success, else why not.
QString WriteReviewPdf(const QString& path, const Review& review, const ReportInfo& info, const QPageLayout& layout,
                       int resolution);

} // namespace myrk5
