// Screenshots of the windows for the user manual: the program's own windows,
// offscreen, against a simulated ZELTA 5 with a generated log on a temporary
// virtual bus. Usage: myrk5-shots OUTDIR  (run with QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ui/progressform.h"
#include "app/mainform.h"
#include "logui/chartsform.h"
#include "log/logmodel.h"
#include "logui/loggridview.h"
#include "configui/setclockform.h"
#include "device/hid/hid.h"
#include "protocol/identity.h"
#include "factoryui/initserialsform.h"
#include "factoryui/initwizardform.h"
#include "fleet/archiveindex.h"
#include "incidentui/reviewform.h"
#include "incidentui/timelineview.h"
#include "sim/sim_device.h"
#include "sim/sim_log.h"
#include "sim/vhid_server.h"

using namespace myrk5;

namespace {

// Answers the download's save dialog; other prompts are only echoed.
struct ShotPrompts : Prompts {
    QString saveName;
    void message(QWidget*, const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    // Declines at once, so a question from the program does not hold up the run.
    bool confirm(QWidget*, const QString&, Default) override { return false; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return saveName;
    }
    QString openFileName(QWidget*, const QString&, const QString&) override { return {}; }
};

template <class T> T* Control(QObject* window, const char* name)
{
    T* c = window->findChild<T*>(QString::fromLatin1(name));
    if (!c) {
        std::fprintf(stderr, "myrk5-shots: no control %s\n", name);
        std::exit(1);
    }
    return c;
}

// A team of six on one shift, downloaded into an archive with their clocks' offsets.
QString TeamArchive(const QString& dir)
{
    const std::int64_t ahead[] = {95, -40, 0, 310, -5, 12};
    ArchiveIndex index;
    if (!QDir().mkpath(dir) || !index.open(dir).isEmpty())
        return QStringLiteral("cannot make the archive %1").arg(dir);
    for (std::size_t m = 0; m < std::size(ahead); ++m) {
        DownloadRecord r;
        r.serial = r.deviceKey = QStringLiteral("4210%1").arg(m + 1, 4, 10, QLatin1Char('0'));
        r.file = r.serial + QStringLiteral("/shift.log");
        r.started = r.ended = QDateTime(QDate(2026, 3, 10), QTime(20, 0)).toUTC();
        r.clockDrift = m == 2 ? std::nullopt : std::optional<qint64>(ahead[m]); // one never read
        r.outcome = QStringLiteral("ok");
        QByteArray bytes;
        for (const sim::LogEntry& e : sim::GenerateTeamLog(m, 360, 7, ahead[m]))
            bytes.append(reinterpret_cast<const char*>(e.data()), qsizetype(e.size()));
        QDir().mkpath(QDir(dir).filePath(r.serial));
        QFile f(QDir(dir).filePath(r.file));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QStringLiteral("cannot write %1").arg(f.fileName());
        if (const QString e = index.add(r); !e.isEmpty())
            return e;
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: myrk5-shots OUTDIR\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + u'/';
    QTemporaryDir bus, prog, data;
    if (!bus.isValid() || !prog.isValid() || !data.isValid())
        return 1;

    sim::SimDevice device;
    device.setSerial("12345678");
    device.setLog(sim::GenerateLog(5000, 1));
    sim::ServerOptions so;
    so.dir = bus.path().toStdString();
    so.pid = PID_ZL5;
    so.name = "demo";
    sim::VhidServer server(std::move(device), so);
    server.start();

    auto prompts = std::make_shared<ShotPrompts>();
    prompts->saveName = data.filePath(QStringLiteral("ZELTA5-12345678.log"));
    MainFormOptions o;
    o.programDir = prog.path();
    o.programDataPath = data.path();
    o.prompts = prompts;
    o.enumerator = [dir = so.dir] { return hid::EnumerateVirtual(dir); };
    TMainForm form(o);
    TformSetClock setClock(&form);
    TformProgress progress(&form);
    TfrmInitSerials serials(&form);
    TfrmInitWizard wizard(&form);
    form.setForms(&setClock, &progress, &serials, &wizard);
    form.resize(900, 640);
    form.show();

    int status = 1;
    const auto save = [&](QWidget* w, const char* name) {
        const QString file = out + QLatin1String(name) + QStringLiteral(".png");
        if (!w->grab().save(file)) {
            std::fprintf(stderr, "myrk5-shots: cannot write %s\n", qPrintable(file));
            QApplication::exit(1);
        }
    };
    // Every step waits for the program's own signals; the whole run is bounded.
    QTimer::singleShot(120'000, &app, [] {
        std::fputs("myrk5-shots: the windows did not get through the steps in time\n", stderr);
        QApplication::exit(1);
    });
    bool downloading = false;
    QObject::connect(&form.session(), &DeviceSession::identityRead, &form, [&] {
        if (downloading)
            return;
        downloading = true;
        Control<QPushButton>(&form, "btnDownloadLog")->click();
    });
    int steps = 0;
    QObject::connect(&form.download(), &LogDownload::progressStep, &form, [&] {
        if (++steps == 260)
            save(&progress, "progress");
    });
    bool loaded = false;
    QObject::connect(&form, &TMainForm::logLoaded, &form, [&] {
        if (std::exchange(loaded, true)) {
            std::fputs("myrk5-shots: the log was loaded twice\n", stderr);
            QApplication::exit(1);
            return;
        }
        // The manual shows the downloaded log, not an empty grid.
        if (Control<LogGridView>(&form, "sgLog")->logModel()->EntryCount() == 0) {
            std::fputs("myrk5-shots: the grid is empty after the download\n", stderr);
            QApplication::exit(1);
            return;
        }
        save(&form, "main");
        Control<QLineEdit>(&form, "Edit1")->setText(QStringLiteral("Battery Low"));
        Control<QPushButton>(&form, "btnFind")->click();
        save(&form, "search");
        Control<QPushButton>(&form, "btnCharts")->click();
        auto* charts = Control<ChartsForm>(&form, "formCharts");
        charts->resize(900, 600);
        Control<QTabWidget>(charts, "tabCharts")->setCurrentIndex(ChartsForm::chEventsPerDay);
        save(charts, "charts");
        if (qEnvironmentVariableIsSet("MYRK5_SHOTS_ALL_CHARTS"))
            for (int c = 0; c < ChartsForm::kChartCount; ++c) {
                Control<QTabWidget>(charts, "tabCharts")->setCurrentIndex(c);
                save(charts, qPrintable(QStringLiteral("charts-%1").arg(c)));
            }
        charts->close();
        setClock.show();
        // The dialog reads the device's settings when shown; give the answers time to arrive.
        QTimer::singleShot(2000, &form, [&] {
            save(&setClock, "config");
            setClock.hide();
            wizard.show();
            save(&wizard, "wizard");
            wizard.hide();
            const QString archive = data.filePath(QStringLiteral("Team"));
            if (const QString e = TeamArchive(archive); !e.isEmpty()) {
                std::fprintf(stderr, "myrk5-shots: %s\n", qPrintable(e));
                QApplication::exit(1);
                return;
            }
            form.showReview(archive, {});
            QObject::connect(form.reviewForm(), &ReviewForm::reviewShown, &form, [&] {
                ReviewForm* review = form.reviewForm();
                review->resize(1200, 760);
                TimelineView* line = review->timeline();
                line->setCursorTime(line->visibleFrom() + (line->visibleTo() - line->visibleFrom()) * 2 / 5);
                save(review, "review");
                status = 0;
                QApplication::exit(0);
            });
        });
    });
    form.Z5WaitTimerTimer();
    const int rc = QApplication::exec();
    server.stop();
    return rc == 0 ? status : rc;
}
