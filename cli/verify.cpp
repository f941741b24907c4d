// myrk5 verify DIR|FILE...
//   Each file hashed again and checked against the hash its download recorded: one line
//   per file, its verdict, a tab and its path in the archive.
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "cli/commands.h"
#include "cli/commandtable.h"
#include "fleet/custody.h"

namespace myrk5::cli {

int Verify(const QStringList& args)
{
    const QString usage = UsageText(*FindCommand(QStringLiteral("verify")));
    QStringList paths;
    bool options = true;
    for (const QString& a : args) {
        if (options && a == u"--")
            options = false;
        else if (options && a.startsWith(u'-') && a != u"-")
            return Refuse(QStringLiteral("myrk5 verify: unknown option %1\n").arg(a) + usage);
        else
            paths << a;
    }
    if (paths.isEmpty())
        return Refuse(usage);
    bool unread = false, notOk = false;
    const auto tell = [&](const QString& why) {
        std::fprintf(stderr, "myrk5: %s\n", qPrintable(why));
        unread = true;
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const bool folder = info.isDir();
        const QString archive = folder ? info.absoluteFilePath() : ArchiveHolding(path);
        if (archive.isEmpty()) {
            tell(QStringLiteral("%1 is in no archive: no %2 in its folder or above")
                     .arg(QDir::toNativeSeparators(path), QLatin1String(ArchiveIndex::kFileName)));
            continue;
        }
        ArchiveIndex index;
        if (const QString e = index.openToRead(archive); !e.isEmpty()) {
            tell(e);
            continue;
        }
        const QStringList only =
            folder ? QStringList() : QStringList {QDir(archive).relativeFilePath(info.absoluteFilePath())};
        for (const VerifiedFile& v : VerifyFiles(index, only)) {
            if (!v.error.isEmpty())
                std::fprintf(stderr, "myrk5: %s cannot be read: %s\n", qPrintable(v.file), qPrintable(v.error));
            std::printf("%s\t%s\n", qPrintable(VerdictWord(v.verdict)), qPrintable(v.file));
            notOk = notOk || v.verdict != Verdict::Ok;
        }
    }
    std::fflush(stdout);
    return unread ? 1 : notOk ? 3 : 0;
}

} // namespace myrk5::cli
