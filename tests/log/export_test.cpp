#include <gtest/gtest.h>

#include "log/logexport.h"
#include "logtestutil.h"

using namespace myrk5;
using myrk5::test::Entry;

namespace {

// Decodes the given bytes and writes every shown entry in the format.
std::string Export(const QByteArray& bytes, ExportFormat format, bool withFile, std::string_view file = {})
{
    std::string out;
    AppendExportHeader(out, format, withFile);
    LogStreamDecoder decoder(DecodeOptions {});
    decoder.Feed(bytes.constData(), std::size_t(bytes.size()),
                 [&](const DecodedEntry& e) { AppendExportRecord(out, format, withFile, file, e); });
    return out;
}

TEST(Export, Formats)
{
    // Evacuate 300 with the failure marker under Turn Off, and a version whose
    // characters need quoting or escaping: tab, comma, double quote.
    const QByteArray bytes =
        QByteArray::fromHex("C400012C571CD149") + Entry(0, kBadEventData) + QByteArray::fromHex("06092C22571CD149");
    const struct {
        ExportFormat format;
        bool withFile;
        const char* expected;
    } cases[] = {
        {ExportFormat::Tsv, false,
         "idx\ttime\tevent\tbad\traw\tdata\n"
         "1\t12/14/2021 1:05:09 PM\tEvacuate 300\t\t196-0-1-44-87-28-209-73\t300\n"
         "2\t12/14/2021 1:05:09 PM\tTurn Off\tBAD\t0-250-0-0-87-28-209-73\t16384000\n"
         "3\t12/14/2021 1:05:09 PM\tMYRK Ready V .,.\"\t\t6-9-44-34-87-28-209-73\t601122\n"},
        {ExportFormat::Csv, false,
         "idx,time,event,bad,raw,data\r\n"
         "1,12/14/2021 1:05:09 PM,Evacuate 300,,196-0-1-44-87-28-209-73,300\r\n"
         "2,12/14/2021 1:05:09 PM,Turn Off,BAD,0-250-0-0-87-28-209-73,16384000\r\n"
         "3,12/14/2021 1:05:09 PM,\"MYRK Ready V\t.,.\"\"\",,6-9-44-34-87-28-209-73,601122\r\n"},
        {ExportFormat::Json, false,
         "{\"idx\":1,\"time\":\"12/14/2021 1:05:09 PM\",\"event\":\"Evacuate 300\",\"bad\":\"\","
         "\"raw\":\"196-0-1-44-87-28-209-73\",\"data\":300}\n"
         "{\"idx\":2,\"time\":\"12/14/2021 1:05:09 PM\",\"event\":\"Turn Off\",\"bad\":\"BAD\","
         "\"raw\":\"0-250-0-0-87-28-209-73\",\"data\":16384000}\n"
         "{\"idx\":3,\"time\":\"12/14/2021 1:05:09 PM\",\"event\":\"MYRK Ready V\\u0009.,.\\\"\",\"bad\":\"\","
         "\"raw\":\"6-9-44-34-87-28-209-73\",\"data\":601122}\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Export(bytes, c.format, c.withFile), c.expected);
}

TEST(Export, FileColumnComesFirst)
{
    const QByteArray bytes = Entry(1, 0);
    EXPECT_EQ(Export(bytes, ExportFormat::Tsv, true, "a b.log"),
              "file\tidx\ttime\tevent\tbad\traw\tdata\n"
              "a b.log\t1\t12/14/2021 1:05:09 PM\tTurn On\t\t1-0-0-0-87-28-209-73\t0\n");
    EXPECT_EQ(Export(bytes, ExportFormat::Csv, true, "x,\"y\".log"),
              "file,idx,time,event,bad,raw,data\r\n"
              "\"x,\"\"y\"\".log\",1,12/14/2021 1:05:09 PM,Turn On,,1-0-0-0-87-28-209-73,0\r\n");
    EXPECT_EQ(Export(bytes, ExportFormat::Json, true, "d\\e.log"),
              "{\"file\":\"d\\\\e.log\",\"idx\":1,\"time\":\"12/14/2021 1:05:09 PM\",\"event\":\"Turn On\","
              "\"bad\":\"\",\"raw\":\"1-0-0-0-87-28-209-73\",\"data\":0}\n");
}

TEST(Export, NonAsciiVersionCharactersAreUtf8)
{
    const std::string out = Export(QByteArray::fromHex("0641E942571CD149"), ExportFormat::Json, false);
    EXPECT_NE(out.find("\"event\":\"MYRK Ready VA.\xC3\xA9.B\""), std::string::npos) << out;
}

TEST(Export, FormatNames)
{
    EXPECT_EQ(ParseExportFormat(u"tsv"), ExportFormat::Tsv);
    EXPECT_EQ(ParseExportFormat(u"csv"), ExportFormat::Csv);
    EXPECT_EQ(ParseExportFormat(u"json"), ExportFormat::Json);
    EXPECT_FALSE(ParseExportFormat(u"TSV"));
    EXPECT_FALSE(ParseExportFormat(u"xml"));
}

} // namespace
