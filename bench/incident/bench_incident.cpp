// The review of a team of 50 with full logs (6,144 entries each, a working day of them,
// clocks off by up to two minutes, a radio message every quarter hour):
//  - building the review, files warm in the page cache (goal: at most 0.5 s);
//  - one redraw of the time line into a 1280x600 image while panning, a one-hour view
//    stepped a minute at a time, and the whole day in view (goal: at most 16 ms);
//  - myrk5 incident writing its PDF and CSV, the whole process (goal: at most 2 s).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <random>

#include "incident/review.h"
#include "incident/timeline.h"

using namespace myrk5;

namespace {

constexpr int kTeam = 50;
constexpr int kEntries = 6144;
constexpr std::int64_t kStart = 8 * 3600; // 08:00 of the day below, true time
constexpr std::int64_t kDayLength = 10 * 3600;

void AppendEntry(QByteArray& out, int code, std::uint32_t data, std::int64_t secondsOfDay)
{
    out += char(code);
    out += char(data >> 16);
    out += char(data >> 8);
    out += char(data);
    const int y = 2026 - 2000, mo = 3, d = 10;
    const int h = int(secondsOfDay / 3600), mi = int(secondsOfDay / 60 % 60), s = int(secondsOfDay % 60);
    out += char((y * 4 + mo / 4) & 255);
    out += char(((mo % 4) * 64 + d * 2 + h / 16) & 255);
    out += char(((h % 16) * 16 + mi / 4) & 255);
    out += char(((mi % 4) * 64 + s) & 255);
}

// One wearer's day: readings and radio traffic, the team's messages at the quarter
// hours with an answer most of the time, now and then an alarm and its end.
QByteArray WearerLog(unsigned seed, std::int64_t ahead)
{
    static constexpr int kOther[] = {0x13, 0x13, 0x13, 0xCA, 0xCB, 0xD3, 0xD4, 0xD0};
    static constexpr int kAlarms[] = {0xE0, 0xC0, 0xE1, 0xC0, 0xD1, 0xD2, 0xC5, 0xC9};
    std::mt19937 rng(seed);
    QByteArray out;
    out.reserve(kEntries * 8 + 64);
    std::int64_t t = kStart;
    std::int64_t nextMessage = kStart + 900;
    int n = 0;
    const double step = double(kDayLength) / kEntries;
    int kind = 0;
    while (n < kEntries) {
        t = kStart + std::int64_t(double(n) * step);
        if (t >= nextMessage && n + 2 < kEntries) {
            static constexpr int kMessages[] = {0xC4, 0xC3, 0xC2}, kAcks[] = {0xC8, 0xC7, 0xC6};
            AppendEntry(out, kMessages[kind], 0, t + ahead);
            ++n;
            if (rng() % 5 != 0) {
                AppendEntry(out, rng() % 3 == 0 ? 0xC1 : kAcks[kind], 0, t + 5 + rng() % 120 + ahead);
                ++n;
            }
            kind = (kind + 1) % 3;
            nextMessage += 900;
            continue;
        }
        // About one alarm or its end in 150 entries: a few dozen per wearer and day.
        const int code = rng() % 150 == 0 ? kAlarms[rng() % std::size(kAlarms)] : kOther[rng() % std::size(kOther)];
        AppendEntry(out, code, code == 0x13 ? 330 + rng() % 90 : (code == 0xD1 ? 40 + rng() % 40 : 0), t + ahead);
        ++n;
    }
    out += QByteArray::fromHex("FFADBEEF00000000");
    while (out.size() % 64 != 0)
        out += char(0);
    return out;
}

struct Team {
    QTemporaryDir dir;
    std::vector<ReviewSource> sources;
    QStringList files;
    std::int64_t from = 0, to = 0;
};

const Team& TheTeam()
{
    static Team team;
    if (team.sources.empty()) {
        std::mt19937 rng(11);
        for (int i = 0; i < kTeam; ++i) {
            const std::int64_t ahead = std::int64_t(rng() % 241) - 120;
            ReviewSource s;
            s.serial = QStringLiteral("Z%1").arg(10000000 + i);
            s.file = team.dir.filePath(s.serial + QStringLiteral(".log"));
            s.clockDrift = ahead;
            QFile f(s.file);
            f.open(QIODevice::WriteOnly);
            f.write(WearerLog(unsigned(i + 1), ahead));
            team.sources.push_back(s);
            team.files << s.file;
        }
        const std::int64_t day = *ParseReviewTime(u"2026-03-10 00:00:00");
        team.from = day + kStart;
        team.to = day + kStart + kDayLength;
    }
    return team;
}

void BM_BuildReview(benchmark::State& state)
{
    const Team& team = TheTeam();
    BuildReview(team.sources, team.from, team.to); // warm: the files in the page cache
    std::size_t events = 0, messages = 0;
    for (auto _ : state) {
        const Review r = BuildReview(team.sources, team.from, team.to);
        events = 0;
        for (const Lane& l : r.lanes)
            events += l.events.size();
        messages = r.messages.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = double(events);
    state.counters["team_messages"] = double(messages);
}

void BM_RedrawPanning(benchmark::State& state)
{
    const Team& team = TheTeam();
    static const Review review = BuildReview(team.sources, team.from, team.to);
    QImage image(1280, 600, QImage::Format_ARGB32_Premultiplied);
    const std::int64_t width = state.range(0) == 0 ? team.to - team.from : 3600;
    std::int64_t from = team.from;
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        DrawTimeline(p, review, QRectF(0, 0, 1280, 600), from, from + width, QFont());
        p.end();
        from += 60;
        if (from + width > team.to)
            from = team.from;
    }
    state.SetLabel(state.range(0) == 0 ? "whole day in view" : "one hour in view");
}

void BM_IncidentCommand(benchmark::State& state)
{
    const Team& team = TheTeam();
    const QString pdf = team.dir.filePath(QStringLiteral("report.pdf"));
    const QString csv = team.dir.filePath(QStringLiteral("report.csv"));
    const QStringList args = QStringList {QStringLiteral("incident")} + team.files +
        QStringList {QStringLiteral("--from"), FormatReviewTime(team.from),
                     QStringLiteral("--to"),   FormatReviewTime(team.to),
                     QStringLiteral("--pdf"),  pdf,
                     QStringLiteral("--csv"),  csv};
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral(MYRK5_BIN), args);
        if (!p.waitForFinished(120'000) || p.exitCode() != 0) {
            state.SkipWithError("myrk5 incident did not end cleanly");
            return;
        }
    }
    state.counters["pdf_kB"] = double(QFile(pdf).size()) / 1024;
}

} // namespace

BENCHMARK(BM_BuildReview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawPanning)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncidentCommand)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
