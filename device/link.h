// One open device: its reader thread, the one pending-request kind and the
// one send step. Lives on the UI thread; reports arrive there in order.
//
// The reader runs for as long as the device is open, so nothing the device
// says waits in a system buffer for a later request to pick it up. A report
// that comes while a request is pending is that request's reply; any other
// report (the answer to a write, a reply given up) is echoed and dropped.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "device/hid/hid.h"
#include "protocol/protocol.h"
#include "device/requestkind.h"

namespace myrk5 {

// How a report is echoed into the traffic list: as the general handler does,
// all eight lines (serial read-back, slot writes), or left to the log download.
enum class DataHandler : std::uint8_t { None, DeviceRead, DeviceReadSerial, DeviceReadJunkLog };

class DeviceLink : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // A device that has never answered a write gets this long after one before the
    // next request goes out, so that a late answer is not taken for the request's.
    static constexpr std::chrono::milliseconds kQuietAfterWrite{100};
    // A device known to answer writes: how long its answers are awaited at most.
    static constexpr std::chrono::milliseconds kWriteAnswerWait{1000};

    explicit DeviceLink(std::unique_ptr<hid::Device> device, QObject* parent = nullptr);
    ~DeviceLink() override;

    const hid::DeviceInfo& info() const { return device_->info(); }
    RequestKind& HidRequestType() { return kind_; }
    bool isRemoved() const { return removed_; }

    // The sequence that has the link to itself (null: none). A cooperative claim:
    // sequences take it before their first send so two never interleave reports.
    QObject* owner() const { return owner_; }
    void setOwner(QObject* owner);

    // The send step (UI thread): sets the kind (unless nullopt) and the echo style,
    // writes the report and echoes it. A kind other than rtNone makes `requester`
    // the one whose reply the next report is. Nothing is written to a removed
    // device; false then or when the write failed.
    bool SendReport(const TReport& report, std::optional<THidRequestType> kind,
                    DataHandler handler = DataHandler::DeviceRead, bool echo = true,
                    const QObject* requester = nullptr);
    // Writes with handler and kind left as they are.
    bool WriteOnly(const TReport& report, bool echo = true);

    // The reply captured for requester's pending request, taken once.
    std::optional<T64ByteArr> takeReply(const QObject* requester);
    bool hasReplyFor(const QObject* requester) const { return reply_ && replyFor_ == requester; }
    // requester gave its request up: a late answer is no longer its reply.
    void dropPending(const QObject* requester);

    // Reports taken as the reply to a pending request since the link opened.
    std::uint64_t repliesTaken() const { return repliesTaken_; }

    // Every write since the last request has been answered, or the device had time to.
    bool settled() const;
    Clock::time_point settleDeadline() const;

    // Stops the reader (the device is being closed).
    void close();

    // True while a report (or the end of the stream) is being handed to listeners.
    bool isDelivering() const { return delivering_; }

signals:
    // A report that answered no pending request (already echoed).
    void unsolicited(const myrk5::T64ByteArr& data);
    void trafficLine(const QString& line);
    // The device went away (read or write failed, stream ended). Emitted once.
    void removed();
    // The pending kind, the owner or a captured reply changed.
    void stateChanged();
    // One report (or the end of the stream) has been handled; idle: nothing else
    // read from the device waits to be handed over.
    void delivered(bool idle);

private:
    void startReader();
    void markRemoved();
    void receive(const T64ByteArr& data);
    void echo(const T64ByteArr& data, THidRequestType kind);
    // Reader thread: hands one report (or the end of the stream) to the UI thread.
    void queueInput(const T64ByteArr* report);
    // UI thread: delivers the oldest queued report, one per call, as each arrived.
    Q_INVOKABLE void deliverInput();

    std::unique_ptr<hid::Device> device_;
    RequestKind kind_;
    QPointer<QObject> owner_;
    bool removed_ = false;
    DataHandler handler_ = DataHandler::DeviceRead;

    // Whose request is pending, and its reply once in.
    const QObject* pendingFor_ = nullptr;
    std::optional<T64ByteArr> reply_;
    const QObject* replyFor_ = nullptr;
    std::uint64_t repliesTaken_ = 0;

    // Writes sent since the last request that the device has not answered (yet).
    int openWrites_ = 0;
    bool answersWrites_ = false;
    Clock::time_point lastWriteAt_{};

    std::thread reader_;
    std::atomic<bool> stopReader_{false};

    // What the reader has read and the UI thread not yet taken; all under inputMutex_.
    std::mutex inputMutex_;
    std::deque<T64ByteArr> input_;
    bool inputEnded_ = false;     // the stream ended after the queued reports
    bool deliveryPosted_ = false; // a deliverInput call is on its way
    bool delivering_ = false;     // UI thread only
};

}  // namespace myrk5

Q_DECLARE_METATYPE(myrk5::T64ByteArr)
