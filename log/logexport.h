// Decoded log entries as text records: TSV, CSV (RFC 4180) or JSON lines, with
// the keys idx, time, event, bad, raw, data (and file first when asked).
#pragma once

#include <QStringView>
#include <optional>
#include <string>
#include <string_view>

#include "log/loader.h"

namespace myrk5 {

enum class TExportFormat { Tsv, Csv, Json };

std::optional<TExportFormat> ParseExportFormat(QStringView name);

// The header line; JSON lines have none.
void AppendExportHeader(std::string& out, TExportFormat format, bool withFile);
// One record for a shown entry; file (UTF-8) is written only when withFile.
void AppendExportRecord(std::string& out, TExportFormat format, bool withFile, std::string_view file,
                        const TDecodedEntry& entry);

}  // namespace myrk5
