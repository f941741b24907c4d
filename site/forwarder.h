// Store and forward: the dock records every download in its local archive first; the
// forwarder then sends the records the server lacks, oldest first, with the log's bytes.
// The server's highest local id of the station says where to go on, so a send cut off
// by a crash is found on the server (or not) and never lost or doubled. While the
// server cannot be reached, the records wait and the forwarder tries again after a
// growing pause.
//
// The database work runs on a thread of its own, with its own connections; SiteLink is
// what the UI thread holds, and hears back through queued signals.
#pragma once

#include <memory>
#include <mutex>

#include <QObject>
#include <QThread>
#include <QTimer>

#include "fleet/archiveindex.h"
#include "site/sitearchive.h"
#include "site/sitesettings.h"

namespace myrk5 {

// The pause before the first retry, doubled after every failed one up to kRetryMaxMs.
inline constexpr int kSiteRetryFirstMs = 2000;
inline constexpr int kSiteRetryMaxMs = 60000;

class SiteForwarder : public QObject {
    Q_OBJECT
public:
    static constexpr int kBatch = 64;
    // handOff: held by either side while it posts to the other, and taken by the other as its
    // slot begins. Qt's event queue orders the two, but under a lock the thread checker cannot
    // see; this one it sees. Never held across a call that can block.
    SiteForwarder(const SiteSettings& settings, const QString& archiveDir, int retryFirstMs,
                  std::shared_ptr<std::mutex> handOff);

    void start();
    // A record was added locally: send it, unless waiting for the next retry.
    void kick();
    // Try now, whatever the pause; attempted() tells how it went.
    void flush();
    // On its own thread as that ends: the connections closed, the retry stopped. The object
    // itself is then deleted by the thread that started it, after joining it.
    void release();

signals:
    void waiting(qint64 records);
    void notice(const QString& text);
    void attempted(bool allSent);

private:
    void acquire() const { const std::lock_guard<std::mutex> hold(*handOff_); }
    void sayWaiting(qint64 records);
    void sayNotice(const QString& text);
    void sayAttempted(bool allSent);
    bool attempt();
    void retryLater();
    void tell(const QString& text);
    void count();
    void keepMark();

    std::shared_ptr<std::mutex> handOff_;
    SiteSettings settings_;
    QString archiveDir_;
    // Made here, opened, used and let go on the forwarder's thread (release()), so that their
    // database connections never cross to another thread.
    std::unique_ptr<ArchiveIndex> index_ = std::make_unique<ArchiveIndex>();
    std::unique_ptr<SiteArchive> site_ = std::make_unique<SiteArchive>();
    QTimer retry_ {this}; // a child, so that it moves to the thread with its owner
    int retryFirstMs_;
    int pauseMs_;
    qint64 mark_ = 0; // the highest local id known to be on the server
    qint64 waiting_ = -1;
    QString told_; // the failure told last, not repeated while it lasts
    bool toldNewArchive_ = false;
};

class SiteLink : public QObject {
    Q_OBJECT
public:
    // How long ending waits for a send under way (a query's own timeout and a margin).
    static constexpr int kStopWaitMs = (SiteArchive::kQueryTimeoutS + 5) * 1000;

    SiteLink(const SiteSettings& settings, const QString& archiveDir, QObject* parent = nullptr,
             int retryFirstMs = kSiteRetryFirstMs);
    ~SiteLink() override;

    void start();
    void recorded();
    void flush();
    // Local records not yet on the server (-1 before the first count).
    qint64 waiting() const { return waiting_; }
    const QString& station() const { return station_; }

signals:
    void waitingChanged(qint64 records);
    void notice(const QString& text);
    void flushed(bool allSent);
    // To the forwarder's thread, connected before it starts: what crosses is Qt's own event
    // with no argument, and the connection was made before the thread was.
    void startAsked();
    void recordedAsked();
    void flushAsked();

private:
    std::shared_ptr<std::mutex> handOff_ = std::make_shared<std::mutex>();
    QThread thread_;
    SiteForwarder* forwarder_;
    QString station_;
    qint64 waiting_ = -1;
};

// "waiting to send: N"
QString WaitingText(qint64 records);

} // namespace myrk5
