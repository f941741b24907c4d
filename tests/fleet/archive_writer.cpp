// Writes records into an archive index until it is killed: the child of the index's
// kill test. Each record's fields follow from its id, so the test can tell a whole
// record from a torn one. Usage: myrk5_archive_writer DIR
#include <QCoreApplication>
#include <cstdio>

#include "tests/fleet/writerrecord.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: myrk5_archive_writer DIR\n", stderr);
        return 2;
    }
    myrk5::ArchiveIndex index;
    if (const QString e = index.open(QString::fromLocal8Bit(argv[1])); !e.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(e));
        return 1;
    }
    const auto all = index.records();
    for (qint64 id = all.empty() ? 1 : all.back().id + 1;; ++id) {
        myrk5::DownloadRecord r = myrk5::test::WriterRecord(id);
        if (const QString e = index.add(r, myrk5::test::WriterFigures(id)); !e.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(e));
            return 1;
        }
        // The parent kills it after some of these, without reading the index meanwhile.
        std::printf("%lld\n", static_cast<long long>(id));
        std::fflush(stdout);
        if (r.id != id) {
            std::fprintf(stderr, "record %lld got the id %lld\n", static_cast<long long>(id),
                         static_cast<long long>(r.id));
            return 1;
        }
    }
}
