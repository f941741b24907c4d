#include "log/logexport.h"

#include <charconv>

namespace myrk5 {

namespace {

constexpr std::string_view kKeys[] = {"idx", "time", "event", "bad", "raw", "data"};

bool IsControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

void AppendNumber(std::string& out, std::int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// TSV has no quoting: a tab or line break inside a field would split it.
void AppendTsvField(std::string& out, std::string_view s)
{
    for (char c : s)
        out += IsControl(c) ? ' ' : c;
}

void AppendCsvField(std::string& out, std::string_view s)
{
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void AppendJsonString(std::string& out, std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += hex[(c >> 4) & 15];
            out += hex[c & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string_view BadText(const DecodedEntry& e) { return e.Bad ? "BAD" : ""; }

} // namespace

std::optional<ExportFormat> ParseExportFormat(QStringView name)
{
    if (name == u"tsv")
        return ExportFormat::Tsv;
    if (name == u"csv")
        return ExportFormat::Csv;
    if (name == u"json")
        return ExportFormat::Json;
    return std::nullopt;
}

void AppendExportHeader(std::string& out, ExportFormat format, bool withFile)
{
    if (format == ExportFormat::Json)
        return;
    const char sep = format == ExportFormat::Tsv ? '\t' : ',';
    if (withFile) {
        out += "file";
        out += sep;
    }
    AppendExportKeyHeader(out, format, kKeys);
}

void AppendExportKeyHeader(std::string& out, ExportFormat format, std::span<const std::string_view> keys)
{
    if (format == ExportFormat::Json)
        return;
    const char sep = format == ExportFormat::Tsv ? '\t' : ',';
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            out += sep;
        out += keys[i];
    }
    out += format == ExportFormat::Csv ? "\r\n" : "\n";
}

void AppendExportFields(std::string& out, ExportFormat format, std::span<const std::string_view> keys,
                        std::span<const ExportField> fields)
{
    using Kind = ExportField::Kind;
    if (format == ExportFormat::Json) {
        out += '{';
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += ',';
            AppendJsonString(out, keys[i]);
            out += ':';
            switch (fields[i].kind) {
            case Kind::Text: AppendJsonString(out, fields[i].value); break;
            case Kind::Number: out += fields[i].value; break;
            case Kind::None: out += "null"; break;
            }
        }
        out += "}\n";
        return;
    }
    const bool tsv = format == ExportFormat::Tsv;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += tsv ? '\t' : ',';
        if (fields[i].kind == Kind::None)
            continue;
        if (tsv)
            AppendTsvField(out, fields[i].value);
        else
            AppendCsvField(out, fields[i].value);
    }
    out += tsv ? "\n" : "\r\n";
}

void AppendExportRecord(std::string& out, ExportFormat format, bool withFile, std::string_view file,
                        const DecodedEntry& e)
{
    const std::string_view event = e.Event.View();
    switch (format) {
    case ExportFormat::Tsv:
        if (withFile) {
            AppendTsvField(out, file);
            out += '\t';
        }
        AppendNumber(out, e.Order);
        out += '\t';
        out += e.TimeView();
        out += '\t';
        AppendTsvField(out, event);
        out += '\t';
        out += BadText(e);
        out += '\t';
        out += e.RawView();
        out += '\t';
        AppendNumber(out, e.Data);
        out += '\n';
        break;
    case ExportFormat::Csv:
        if (withFile) {
            AppendCsvField(out, file);
            out += ',';
        }
        AppendNumber(out, e.Order);
        out += ',';
        out += e.TimeView();
        out += ',';
        AppendCsvField(out, event);
        out += ',';
        out += BadText(e);
        out += ',';
        out += e.RawView();
        out += ',';
        AppendNumber(out, e.Data);
        out += "\r\n";
        break;
    case ExportFormat::Json:
        out += '{';
        if (withFile) {
            out += "\"file\":";
            AppendJsonString(out, file);
            out += ',';
        }
        out += "\"idx\":";
        AppendNumber(out, e.Order);
        out += ",\"time\":\"";
        out += e.TimeView();
        out += "\",\"event\":";
        AppendJsonString(out, event);
        out += ",\"bad\":\"";
        out += BadText(e);
        out += "\",\"raw\":\"";
        out += e.RawView();
        out += "\",\"data\":";
        AppendNumber(out, e.Data);
        out += "}\n";
        break;
    }
}

} // namespace myrk5
