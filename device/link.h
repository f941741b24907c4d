// One open device: its reader thread, the reports sent and still unanswered, and
// the one send step. Lives on the UI thread; reports arrive there in order.
//
// The device answers in the order it was asked, and it may answer writes too.
// So the link keeps every report it sent that is still unanswered, oldest first,
// and each report that arrives answers the oldest of them:
// - an unanswered write is answered by it when the report is the write's own bytes,
//   starts with the write's command code, or comes in the form the device has
//   answered writes in before; else the device did not answer that write, and the
//   report goes on to the next in line;
// - a request given up (its bound passed) still takes its late answer, which is
//   echoed and dropped, for a while; after that it is taken for lost;
// - a request still awaited gets the report as its reply.
// A report with nothing in line is echoed and dropped.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "device/hid/hid.h"
#include "protocol/protocol.h"

namespace myrk5 {

// How a report is echoed into the traffic list: as the general handler does,
// all eight lines (serial read-back, slot writes), or left to the log download.
enum class DataHandler : std::uint8_t { None, DeviceRead, DeviceReadSerial, DeviceReadJunkLog };

class DeviceLink : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using ms = std::chrono::milliseconds;
    // A device that has never answered a write gets this long after one before the
    // next request goes out.
    static constexpr ms kQuietAfterWrite{100};
    // A device known to answer writes: how long its answers are awaited at most.
    static constexpr ms kWriteAnswerWait{1000};
    // How long a request given up still takes a late answer as its own.
    static constexpr ms kLateAnswerWindow{1500};

    explicit DeviceLink(std::unique_ptr<hid::Device> device, QObject* parent = nullptr);
    ~DeviceLink() override;

    const hid::DeviceInfo& info() const { return device_->info(); }
    // The kind of the oldest request still awaited; rtNone when none is.
    THidRequestType HidRequestType() const;
    bool isRemoved() const { return removed_; }

    // The sequence that has the link to itself (null: none). A cooperative claim:
    // sequences take it before their first send so two never interleave reports.
    QObject* owner() const { return owner_; }
    void setOwner(QObject* owner);

    // The send step (UI thread). A kind other than rtNone makes the report a request
    // of `requester` whose reply is awaited; no kind, or rtNone, makes it a write.
    // The handler sets how the reply is echoed. Nothing is written to a removed
    // device; false then or when the write failed.
    bool SendReport(const TReport& report, std::optional<THidRequestType> kind,
                    DataHandler handler = DataHandler::DeviceRead, bool echo = true,
                    const QObject* requester = nullptr);
    // A write (a report that expects no reply of its own).
    bool WriteOnly(const TReport& report, bool echo = true);

    // The oldest reply that came for requester, taken once; askedAt: when the request
    // it answers was sent.
    std::optional<T64ByteArr> takeReply(const QObject* requester, Clock::time_point* askedAt = nullptr);
    bool hasReplyFor(const QObject* requester) const;
    // Requests of requester still awaited.
    int awaiting(const QObject* requester) const;
    // requester gives its awaited requests up: their late answers are echoed and
    // dropped, never taken by the next request. Replies not yet taken are dropped.
    void abandon(const QObject* requester);
    // requester knows that `count` of its awaited requests were lost on the way
    // (it got their answers' places filled by later ones): they are taken out of line.
    void forget(const QObject* requester, int count);
    // A request of another requester is still awaited.
    bool awaitedByOther(const QObject* requester) const;
    // Gives up every awaited request but keep's (a reply that never came blocks the link).
    void abandonAllBut(const QObject* keep);

    // Reports taken as the reply to an awaited request since the link opened.
    std::uint64_t repliesTaken() const { return repliesTaken_; }

    // Every write sent has been answered or had time to be, and every request given
    // up has had its late answer or time for it: a reply lost on the way cannot make
    // the next request's reply be taken for it.
    bool settled() const;
    Clock::time_point settleDeadline() const;

    // Stops the reader (the device is being closed).
    void close();

    // True while a report (or the end of the stream) is being handed to listeners.
    bool isDelivering() const { return delivering_; }

signals:
    // A report that answered no awaited request (already echoed): a write's answer,
    // a late answer, or one nobody asked for.
    void unsolicited(const myrk5::T64ByteArr& data);
    void trafficLine(const QString& line);
    // The device went away (read or write failed, stream ended). Emitted once.
    void removed();
    // What is awaited, the owner or the replies waiting to be taken changed.
    void stateChanged();
    // One report (or the end of the stream) has been handled; idle: nothing else
    // read from the device waits to be handed over.
    void delivered(bool idle);

private:
    void giveUp(const std::function<bool(const QObject*)>& whose);
    // One report sent and not yet answered.
    struct Sent {
        enum class What : std::uint8_t { Write, Request, GivenUp };
        What what = What::Write;
        const QObject* requester = nullptr;
        THidRequestType kind = rtNone;
        DataHandler handler = DataHandler::DeviceRead;
        T64ByteArr data{};
        Clock::time_point at{};  // sent, or given up
    };
    // How the device answers writes, once it has shown it: its own bytes or its code first
    // (Code), or another form (Other, then taken in order).
    enum class WriteAnswers : std::uint8_t { Unknown, Code, Other };

    void startReader();
    void markRemoved();
    void receive(const T64ByteArr& data);
    bool answersWrite(const Sent& write, const T64ByteArr& data, bool requestBehind) const;
    void learnWriteAnswer(const Sent& write, const T64ByteArr& data);
    void dropExpired();
    void echo(const T64ByteArr& data, THidRequestType kind, DataHandler handler);
    // Reader thread: hands one report (or the end of the stream) to the UI thread.
    void queueInput(const T64ByteArr* report);
    // UI thread: delivers the oldest queued report, one per call, as each arrived.
    void deliverInput();
    // Any thread: deliverInput() runs next on the UI thread.
    void postDelivery();

    std::unique_ptr<hid::Device> device_;
    QPointer<QObject> owner_;
    bool removed_ = false;

    std::deque<Sent> inLine_;  // oldest first
    struct Reply {
        const QObject* requester;
        T64ByteArr data;
        Clock::time_point askedAt;
    };
    std::deque<Reply> replies_;  // taken by their requesters, oldest first
    std::uint64_t repliesTaken_ = 0;
    WriteAnswers writeAnswers_ = WriteAnswers::Unknown;

    std::thread reader_;

    // What the reader has read and the UI thread not yet taken; all under inputMutex_.
    std::mutex inputMutex_;
    std::deque<T64ByteArr> input_;
    bool inputEnded_ = false;     // the stream ended after the queued reports
    bool deliveryPosted_ = false; // a deliverInput call is on its way
    bool delivering_ = false;     // UI thread only
};

}  // namespace myrk5

Q_DECLARE_METATYPE(myrk5::T64ByteArr)
