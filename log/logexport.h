// Decoded log entries as text records: TSV, CSV (RFC 4180) or JSON lines, with
// the keys idx, time, event, bad, raw, data (and file first when asked).
#pragma once

#include <QStringView>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "log/loader.h"

namespace myrk5 {

enum class ExportFormat { Tsv, Csv, Json };

std::optional<ExportFormat> ParseExportFormat(QStringView name);

// The header line; JSON lines have none.
void AppendExportHeader(std::string& out, ExportFormat format, bool withFile);
// One record for a shown entry; file (UTF-8) is written only when withFile.
void AppendExportRecord(std::string& out, ExportFormat format, bool withFile, std::string_view file,
                        const DecodedEntry& entry);

// Records with keys of their own (myrk5 stats): the same three formats and quoting.
struct ExportField {
    enum class Kind { Text, Number, None };
    Kind kind = Kind::None;
    std::string_view value;

    static ExportField Text(std::string_view v) { return {Kind::Text, v}; }
    // Digits (and a "." where needed), written bare in JSON.
    static ExportField Number(std::string_view v) { return {Kind::Number, v}; }
    // No value: an empty field, null in JSON.
    static ExportField None() { return {}; }
};

void AppendExportKeyHeader(std::string& out, ExportFormat format, std::span<const std::string_view> keys);
// keys and fields are of the same length.
void AppendExportFields(std::string& out, ExportFormat format, std::span<const std::string_view> keys,
                        std::span<const ExportField> fields);

} // namespace myrk5
