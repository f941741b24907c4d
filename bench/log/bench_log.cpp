// Loading into the grid model against a bare read-and-decode loop, and sorting
// 9,999 rows against sorting 9,999 plain integers.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <random>

#include "bench/log/loggen.h"
#include "log/catalogue.h"
#include "log/loader.h"
#include "log/logmodel.h"
#include "log/sorting.h"

using namespace myrk5;

namespace {

QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A log file whose shown entries number `shown`.
QString LogFile(std::int64_t shown)
{
    const QString path = TempDir().filePath(QStringLiteral("bench%1.log").arg(shown));
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bench::MakeLog(shown));
    }
    return path;
}

// The plain way: read the file whole, then decode every entry into a row.
void BM_BareReadAndDecode(benchmark::State& state)
{
    const QString path = LogFile(state.range(0));
    const QString sep = QStringLiteral(".");
    std::vector<LogRow> rows;
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        rows.clear();
        rows.reserve(std::size_t(bytes.size() / 8));
        int next = 1;
        for (qsizetype off = 0; off + 8 <= bytes.size(); off += 8) {
            const TLogEntry e = TLogEntry::FromBytes(bytes.constData() + off);
            if (!ValidateEvent(e))
                continue;
            LogRow row;
            if (!DecodeEvent(e, false, sep, next, row))
                continue;
            row.Time = DecodeHexBytesToTimeStr(e.byte4(), e.byte3(), e.byte2(), e.byte1(), false);
            rows.push_back(std::move(row));
            ++next;
        }
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_LoadIntoModel(benchmark::State& state)
{
    const QString path = LogFile(state.range(0));
    LogModel model;
    LogDocument& log = *model.document();
    for (auto _ : state) {
        // What the window's loader does on its thread, then what the grid does with it.
        log.load(path, DecodeOptions {}, kGridRowCap, true);
        benchmark::DoNotOptimize(log.result().LeftOut);
    }
    state.counters["rows"] = model.rowCount();
}

BENCHMARK(BM_BareReadAndDecode)->Arg(6144)->Arg(9999)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadIntoModel)->Arg(6144)->Arg(9999)->Unit(benchmark::kMicrosecond);

const std::vector<LogRow>& Rows9999()
{
    static const std::vector<LogRow> rows = LoadLogFile(LogFile(9999), DecodeOptions {}).Rows;
    return rows;
}

void BM_SortInts(benchmark::State& state)
{
    std::mt19937 rng(3);
    std::vector<int> source(9999);
    for (int& v : source)
        v = int(rng());
    for (auto _ : state) {
        std::vector<int> v = source;
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}

// One sort of the rows from load order, as a title click does after restoring it.
void BM_SortRows(benchmark::State& state)
{
    const std::vector<LogRow>& rows = Rows9999();
    const int column = int(state.range(0));
    const bool reverse = state.range(1) != 0;
    std::vector<int> identity(rows.size());
    for (std::size_t i = 0; i < identity.size(); ++i)
        identity[i] = int(i);
    for (auto _ : state) {
        std::vector<int> perm = identity;
        SortStringGrid(rows, perm, column, reverse);
        benchmark::DoNotOptimize(perm.data());
    }
}

// A title click on the model: back to load order, sort, layout change.
void BM_ModelTitleClick(benchmark::State& state)
{
    LogModel model;
    model.document()->load(LogFile(9999), DecodeOptions {});
    const int column = int(state.range(0));
    for (auto _ : state)
        model.SortByTitle(column);
}

BENCHMARK(BM_SortInts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortRows)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModelTitleClick)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
