// myrk5 decode [--factory] [--format tsv|csv|json] FILE...
// Prints what the log grid would show for each file, without the grid's row cap.
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "log/loader.h"
#include "log/logexport.h"

namespace myrk5::cli {

namespace {

constexpr std::size_t kFlushAt = 1 << 20;

void Flush(std::string& out)
{
    if (!out.empty())
        std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
}

} // namespace

int Decode(const QStringList& args)
{
    const auto parsed = ParseDecodeArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    DecodeOptions options; // "." as decimal separator
    options.FactoryMode = parsed->factory;
    const ExportFormat format = parsed->format;
    const QStringList& files = parsed->files;

    const bool withFile = files.size() > 1;
    std::string out;
    out.reserve(kFlushAt + 4096);
    bool headerDone = false;

    int status = 0;
    for (const QString& name : files) {
        const QByteArray fileField = name.toUtf8();
        const std::string_view fileView(fileField.constData(), std::size_t(fileField.size()));
        LogStreamDecoder decoder(options);
        const LogFileRead read = ReadLogFile(
            name,
            [&](const char* data, std::size_t size) {
                decoder.Feed(data, size, [&](const DecodedEntry& e) {
                    AppendExportRecord(out, format, withFile, fileView, e);
                    if (out.size() >= kFlushAt)
                        Flush(out);
                });
                return true;
            },
            [&](qint64) {
                if (!headerDone) {
                    AppendExportHeader(out, format, withFile);
                    headerDone = true;
                }
            });
        if (!read.error.isEmpty()) {
            Flush(out);
            std::fprintf(stderr, "myrk5: %s\n", qPrintable(read.error));
            status = 1;
        }
    }
    Flush(out);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("myrk5: cannot write the output\n", stderr);
        return 1;
    }
    return status;
}

} // namespace myrk5::cli
