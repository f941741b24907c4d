#include "site/forwarder.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <utility>

namespace myrk5 {

namespace {

// The last mark seen on the server, kept beside the index so that the count of records
// waiting is right before the server is first reached.
QString MarkPath(const QString& dir, const QString& station)
{
    return QDir(dir).filePath(QStringLiteral("site-sent-%1.txt").arg(station));
}

} // namespace

QString WaitingText(qint64 records) { return QStringLiteral("waiting to send: %1").arg(records); }

SiteForwarder::SiteForwarder(const SiteSettings& settings, const QString& archiveDir, int retryFirstMs,
                             std::shared_ptr<std::mutex> handOff)
    : handOff_(std::move(handOff)), settings_(settings), archiveDir_(archiveDir), retryFirstMs_(retryFirstMs),
      pauseMs_(retryFirstMs)
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { attempt(); });
}

void SiteForwarder::release()
{
    retry_.stop();
    index_.reset();
    site_.reset(); // closing may wait on the network: not under the lock
    // Taken once done, so the deleting thread, which takes it after joining this one, sees it.
    acquire();
}

void SiteForwarder::sayWaiting(qint64 records)
{
    const std::lock_guard<std::mutex> hold(*handOff_);
    emit waiting(records);
}

void SiteForwarder::sayNotice(const QString& text)
{
    const std::lock_guard<std::mutex> hold(*handOff_);
    emit notice(text);
}

void SiteForwarder::sayAttempted(bool allSent)
{
    const std::lock_guard<std::mutex> hold(*handOff_);
    emit attempted(allSent);
}

void SiteForwarder::start()
{
    acquire();
    QFile mark(MarkPath(archiveDir_, settings_.station));
    if (mark.open(QIODevice::ReadOnly))
        mark_ = mark.readAll().trimmed().toLongLong();
    attempt();
}

void SiteForwarder::kick()
{
    acquire();
    if (retry_.isActive()) {
        if (index_->isOpen())
            count();
        return;
    }
    attempt();
}

void SiteForwarder::flush()
{
    acquire();
    retry_.stop();
    const bool allSent = attempt();
    sayAttempted(allSent);
}

void SiteForwarder::tell(const QString& text)
{
    if (text == told_)
        return;
    told_ = text;
    sayNotice(text);
}

void SiteForwarder::count()
{
    const qint64 n = index_->countAfter(mark_).value_or(waiting_);
    if (n != waiting_)
        sayWaiting(waiting_ = n);
}

void SiteForwarder::keepMark()
{
    QSaveFile f(MarkPath(archiveDir_, settings_.station));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QByteArray::number(mark_) + '\n');
        f.commit();
    }
}

void SiteForwarder::retryLater()
{
    site_->close(); // opened anew next time: a server restarted meanwhile has forgotten it
    retry_.start(pauseMs_);
    pauseMs_ = std::min(pauseMs_ * 2, kSiteRetryMaxMs);
}

bool SiteForwarder::attempt()
{
    if (!index_->isOpen()) {
        if (const QString e = index_->open(archiveDir_); !e.isEmpty()) {
            tell(e);
            retryLater();
            return false;
        }
    }
    count();
    if (!site_->isOpen()) {
        if (const QString e = site_->open(settings_); !e.isEmpty()) {
            tell(e);
            retryLater();
            return false;
        }
    }
    const std::optional<qint64> sent = site_->sentUpTo(settings_.station);
    if (!sent) {
        tell(site_->lastError());
        retryLater();
        return false;
    }
    qint64 mark = *sent;
    // The server knows later records of this station than the archive holds: the archive is
    // a new one (or two PCs share a Station). Everything is sent; what is there counts as sent.
    if (const auto last = index_->lastId(); last && mark > *last) {
        if (!std::exchange(toldNewArchive_, true))
            sayNotice(
                QStringLiteral("the site archive holds later records of station %1 than this archive: every record "
                               "is checked against it (is Station %1 given to two PCs?)")
                    .arg(settings_.station));
        mark = 0;
    }
    if (mark != mark_) {
        mark_ = mark;
        keepMark();
    }
    count();
    for (;;) {
        const std::vector<DownloadRecord> batch = index_->recordsAfter(mark_, kBatch);
        if (batch.empty())
            break;
        for (const DownloadRecord& r : batch) {
            if (QThread::currentThread()->isInterruptionRequested())
                return false;
            SiteRecord s;
            s.station = settings_.station;
            s.record = r;
            if (r.hasLog()) {
                s.figures = index_->figuresOf(r.file);
                QFile file(QDir(archiveDir_).filePath(r.file));
                if (file.open(QIODevice::ReadOnly)) {
                    s.bytes = file.readAll();
                    s.sha256 = BytesSha256(*s.bytes);
                }
                // The hash taken at the download vouches for the file: bytes changed since are
                // not sent as the device's, and the record goes with the hash it was made with.
                if (!r.sha256.isEmpty() && s.sha256 != r.sha256) {
                    if (s.bytes)
                        sayNotice(
                            QStringLiteral("%1 changed after its download: its record is sent without it").arg(r.file));
                    s.bytes.reset();
                    s.sha256 = r.sha256;
                    s.record.note += (s.record.note.isEmpty() ? QString() : QStringLiteral("; ")) +
                        QStringLiteral("the file changed after its download; its bytes were not sent");
                }
            }
            if (site_->send(s) == SiteArchive::Sent::Failed) {
                keepMark();
                count();
                tell(site_->lastError());
                retryLater();
                return false;
            }
            mark_ = r.id;
            sayWaiting(waiting_ = std::max<qint64>(0, waiting_ - 1));
        }
        keepMark();
    }
    count();
    pauseMs_ = retryFirstMs_;
    if (!told_.isEmpty()) {
        told_.clear();
        sayNotice(QStringLiteral("the site archive on %1 takes the records again").arg(settings_.host));
    }
    return true;
}

SiteLink::SiteLink(const SiteSettings& settings, const QString& archiveDir, QObject* parent, int retryFirstMs)
    : QObject(parent), forwarder_(new SiteForwarder(settings, archiveDir, retryFirstMs, handOff_)),
      station_(settings.station)
{
    forwarder_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, forwarder_, &SiteForwarder::release, Qt::DirectConnection);
    const auto acquire = [lock = handOff_] { const std::lock_guard<std::mutex> hold(*lock); };
    connect(forwarder_, &SiteForwarder::waiting, this, [this, acquire](qint64 n) {
        acquire();
        waiting_ = n;
        emit waitingChanged(n);
    });
    connect(forwarder_, &SiteForwarder::notice, this, [this, acquire](const QString& text) {
        acquire();
        emit notice(text);
    });
    connect(forwarder_, &SiteForwarder::attempted, this, [this, acquire](bool allSent) {
        acquire();
        emit flushed(allSent);
    });
    connect(this, &SiteLink::startAsked, forwarder_, &SiteForwarder::start);
    connect(this, &SiteLink::recordedAsked, forwarder_, &SiteForwarder::kick);
    connect(this, &SiteLink::flushAsked, forwarder_, &SiteForwarder::flush);
    thread_.setObjectName(QStringLiteral("site forwarder"));
    thread_.start();
}

SiteLink::~SiteLink()
{
    thread_.requestInterruption();
    thread_.quit();
    // Joined, the thread's work is over and seen to be: the forwarder goes here. A thread
    // still in a send past its bound is left to end with the program.
    if (thread_.wait(kStopWaitMs)) {
        const std::lock_guard<std::mutex> hold(*handOff_);
        delete forwarder_;
    }
}

void SiteLink::start()
{
    const std::lock_guard<std::mutex> hold(*handOff_);
    emit startAsked();
}

void SiteLink::recorded()
{
    const std::lock_guard<std::mutex> hold(*handOff_);
    emit recordedAsked();
}

void SiteLink::flush()
{
    const std::lock_guard<std::mutex> hold(*handOff_);
    emit flushAsked();
}

} // namespace myrk5
