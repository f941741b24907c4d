// Logs in the archive that no record names. A dock ended (killed, the power cut) after
// writing a log and before recording it leaves one; whoever opens the archive next records
// it from the file itself, as adopted. Qt Core only.
#pragma once

#include <QString>

#include "fleet/archiveindex.h"

namespace myrk5 {

struct Adoption {
    int adopted = 0;
    QString error; // the index would not take them
};

// Records every .log file in the archive's device folders (SERIAL/ and no-serial/NAME/)
// that no record names: its folder and serial, the entries it stores, partial unless it
// holds the end-of-log marker, the model its device's other records give, and a note.
// A download's temporary file (QSaveFile's "NAME.log.XXXXXX", on systems without nameless
// files) is no .log file: it is neither adopted nor touched, as it may be another
// program's download going on. The adopted record keeps the file's hash as found then: a
// later change shows, but the file is not vouched for as the device's (VerifyFiles). An
// index a single download made in a folder of the user's (ArchiveIndex::Kind::DownloadFolder)
// has nothing adopted.
Adoption AdoptUnrecordedLogs(ArchiveIndex& index);

} // namespace myrk5
