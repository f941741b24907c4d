// The records the kill test's child writes: every field follows from the id.
#pragma once

#include "fleet/archiveindex.h"

namespace myrk5::test {

// The id field stays unset because ArchiveIndex::add assigns it, so a test comparing whole records
// sets expected.id first. Even ids are partial downloads: id 2 has serial 00000002, outcome
// partial and file 00000002/Z5 2.log.
inline DownloadRecord WriterRecord(qint64 id)
{
    DownloadRecord r;
    r.serial = QStringLiteral("%1").arg(id, 8, 10, QLatin1Char('0'));
    r.deviceKey = r.serial;
    r.started = QDateTime::fromSecsSinceEpoch(1700000000 + id, Qt::UTC);
    r.ended = r.started.addSecs(3);
    r.model = QStringLiteral("ZELTA 5");
    r.build = QStringLiteral("build %1").arg(id);
    r.radio = QStringLiteral("radio %1").arg(id);
    r.devicePath = QStringLiteral("/bus/%1.sock").arg(id);
    r.entries = id * 7;
    r.blocks = int(id % 769);
    r.givenUp = int(id % 3);
    r.outcome = id % 2 ? QStringLiteral("ok") : QStringLiteral("partial");
    r.partial = id % 2 == 0;
    r.file = r.serial + QStringLiteral("/Z5 %1.log").arg(id);
    r.clockDrift = -id;
    r.clockSet = id % 2 == 0;
    r.seconds = double(id) / 10;
    // Long enough that a record spans pages of the database file.
    r.note = QString(3000, QChar(u'a' + int(id % 26)));
    r.sha256 = QStringLiteral("%1").arg(id, 64, 16, QLatin1Char('0'));
    // Agrees with clockDrift: id 5 has a drift of -5 and a device clock five seconds before
    // started.
    r.deviceClock = r.started.addSecs(-id).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    r.programVersion = QStringLiteral("test %1").arg(id);
    return r;
}

// Names the same file as WriterRecord(id), which is how the tests look figures up from a record.
// Fields not set here keep their defaults and take part in the comparison too.
inline FileFigures WriterFigures(qint64 id)
{
    FileFigures f;
    f.file = WriterRecord(id).file;
    f.size = id * 64;
    f.modified = id * 1000;
    f.since = id - 1;
    f.entries = id * 7;
    f.lastTime = id * 100;
    f.alarmsSince = id % 11;
    f.rollCallsUnansweredSince = id % 5;
    f.batteryLast = 300 + id % 100;
    return f;
}

} // namespace myrk5::test
