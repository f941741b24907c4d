// The review window on a team of 50 with full logs (6,144 entries each, about four days of
// a shift's events, clocks off by up to two minutes), shown at 1280x800:
//  - the review built from the files as "Add Logs..." starts it, to the window showing it,
//    with the longest the UI thread went without turning its event loop (goal: no freeze,
//    at most 50 ms);
//  - one redraw of the window's time line while panning with the arrow key, one hour and
//    the proposed day in view (goal: at most 16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "incidentui/reviewform.h"
#include "incidentui/timelineview.h"
#include "sim/sim_log.h"

using namespace myrk5;

namespace {

constexpr int kTeam = 50;

const QStringList& TeamFiles()
{
    static QTemporaryDir dir;
    static QStringList files;
    if (files.isEmpty())
        for (int m = 0; m < kTeam; ++m) {
            QByteArray bytes;
            for (const sim::LogEntry& e : sim::GenerateTeamLog(std::size_t(m), sim::kLogCapacity, 5, m * 5 - 120))
                bytes.append(reinterpret_cast<const char*>(e.data()), qsizetype(e.size()));
            const QString path = dir.filePath(QStringLiteral("wearer%1.log").arg(m, 2, 10, QLatin1Char('0')));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            files << path;
        }
    return files;
}

// Runs the event loop until the window shows its review; the longest gap between two
// turns of the loop meanwhile, in ms.
double WaitShown(ReviewForm& form)
{
    QEventLoop loop;
    QObject::connect(&form, &ReviewForm::reviewShown, &loop, &QEventLoop::quit);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(60'000);
    QTimer tick;
    QElapsedTimer since;
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
        since.restart();
    });
    since.start();
    tick.start(1);
    loop.exec();
    return longest;
}

void BM_ReviewWindowBuild(benchmark::State& state)
{
    const QStringList& files = TeamFiles();
    double longest = 0;
    for (auto _ : state) {
        ReviewForm form;
        form.resize(1280, 800);
        form.show();
        form.addLogFiles(files);
        longest = std::max(longest, WaitShown(form));
        if (form.review().lanes.size() != std::size_t(kTeam))
            state.SkipWithError("the review is not of the whole team");
    }
    state.counters["ui_longest_wait_ms"] = longest;
}

void BM_ReviewWindowRedrawPanning(benchmark::State& state)
{
    ReviewForm form;
    form.resize(1280, 800);
    form.show();
    form.addLogFiles(TeamFiles());
    WaitShown(form);
    TimelineView* line = form.timeline();
    line->showWhole();
    if (state.range(0) == 1) {
        const std::int64_t from = line->visibleFrom();
        line->setVisibleRange(from, from + 3600);
    }
    std::size_t events = 0;
    for (const Lane& l : form.review().lanes)
        events += l.events.size();
    for (auto _ : state) {
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(line, &right);
        if (line->visibleTo() >= form.review().to)
            line->setVisibleRange(form.review().from, form.review().from + (line->visibleTo() - line->visibleFrom()));
        line->repaint(); // the paint event, now
    }
    state.counters["events"] = double(events);
    state.counters["timeline_px"] = double(line->width());
    state.SetLabel(state.range(0) == 1 ? "one hour in view" : "the proposed day in view");
}

} // namespace

BENCHMARK(BM_ReviewWindowBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReviewWindowRedrawPanning)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
