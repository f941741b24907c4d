// One attached device's conversation: the link to it (a reader thread) and the one
// queue of what was sent and is not settled yet, oldest first. Lives on the UI thread;
// reports arrive there in the order they were read.
//
// The device answers in the order it was asked, and it may answer writes too. Each
// report that comes is matched to the oldest entry that can take it, by order and by form:
// - a write takes its own bytes, a report with its command code first, or one of the form
//   the device has answered writes in before; else it had no answer, and the report goes on;
// - a request given up (its bound passed) takes a late answer of its form, which is shown
//   and dropped, until its late window has passed; else its answer was lost;
// - a request awaited takes a report of its form as its answer, which waits in the entry
//   until its claim takes it; a report of another form is shown and dropped.
// A report with the command code of a later request in line is that request's answer: the
// entries before it got none. One with the code of a request answered lately is a copy of that
// answer. A report nothing can take is shown, dropped and counted.
//
// Only a Claim sends. An operation takes the channel's claim, and while it holds it nothing
// else writes to the device.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <mutex>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "device/handover.h"
#include "device/hid/hid.h"
#include "protocol/protocol.h"

namespace myrk5 {

// How a report is echoed into the traffic list: as the general handler does,
// all eight lines (serial read-back, slot writes), or left to the log download.
enum class DataHandler : std::uint8_t { None, DeviceRead, DeviceReadSerial, DeviceReadJunkLog };

// The form of answer a request expects: any report in its place (a log block, the version
// text), or one that starts with the request's own command code.
enum class AnswerForm : std::uint8_t { Any, CodeFirst };
AnswerForm FormOf(THidRequestType kind);
// What else an operation knows of its request's answer: a report it refuses is shown and
// dropped as one not of the form awaited, and the request goes on waiting.
using AnswerCheck = std::function<bool(const T64ByteArr&)>;

class DeviceChannel;

// The right to send on a channel; move-only, given back when destroyed.
class Claim {
public:
    using Clock = std::chrono::steady_clock;
    struct Answer {
        T64ByteArr data;
        Clock::time_point askedAt;
    };

    Claim() = default;
    Claim(Claim&& o) noexcept;
    Claim& operator=(Claim&& o) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

    explicit operator bool() const { return channel_ != nullptr; }
    DeviceChannel* channel() const { return channel_; }

    // The send step. A kind other than rtNone makes the report a request whose answer is
    // awaited; none, or rtNone, makes it a write. Nothing is written to a removed device;
    // false then, or when the write failed.
    bool SendReport(const TReport& report, std::optional<THidRequestType> kind,
                    DataHandler handler = DataHandler::DeviceRead, bool echo = true, AnswerCheck accepts = {});
    bool write(const TReport& report, bool echo = true)
    {
        return SendReport(report, std::nullopt, DataHandler::DeviceRead, echo);
    }

    // The oldest answer that came for this claim's requests, taken once.
    std::optional<Answer> take();
    bool hasAnswer() const;
    // This claim's requests still awaited.
    int awaiting() const;
    // Its awaited requests are given up: their late answers are shown and dropped, never
    // taken for the next request's. Answers not yet taken are dropped.
    void giveUp();
    // Gives the right to send back; the requests still awaited stay so (they keep others
    // waiting until they are answered or given up).
    void letGo();

private:
    friend class DeviceChannel;
    Claim(DeviceChannel* channel, const void* holder) : channel_(channel), holder_(holder) { }
    void release();
    QPointer<DeviceChannel> channel_;
    const void* holder_ = nullptr;
};

class DeviceChannel : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using ms = std::chrono::milliseconds;
    // A device that has never answered a write gets this long after one before the
    // next request goes out.
    static constexpr ms kQuietAfterWrite {100};
    // A device known to answer writes: how long its answers are awaited at most.
    static constexpr ms kWriteAnswerWait {1000};
    // How long a request given up still takes a late answer as its own.
    static constexpr ms kLateAnswerWindow {1500};

    explicit DeviceChannel(std::unique_ptr<hid::Device> device, QObject* parent = nullptr);
    ~DeviceChannel() override;

    const hid::DeviceInfo& info() const { return device_->info(); }
    // The kind of the oldest request still awaited; rtNone when none is.
    THidRequestType HidRequestType() const;
    bool isRemoved() const { return removed_; }

    // Who holds the claim (null: nobody).
    const void* owner() const { return owner_; }
    // The claim, for holder, when nobody holds it and no request of another is awaited.
    std::optional<Claim> claim(const void* holder);
    // After waiting in vain for another's request whose answer never came: gives every
    // awaited request up and takes the claim, unless somebody holds it.
    std::optional<Claim> takeOver(const void* holder);
    bool claimable(const void* holder) const;

    // Reports taken as the answer to an awaited request since the channel opened.
    std::uint64_t repliesTaken() const { return repliesTaken_; }
    // Reports that nothing in line could take: surplus or of the wrong form.
    std::uint64_t surplus() const { return surplus_; }

    // Every write sent has been answered or had time to be, and every request given
    // up has had its late answer or time for it: nothing still on its way can be taken
    // for the next request's answer.
    bool settled() const;
    Clock::time_point settleDeadline() const;

    // Stops the reader (the device is being closed).
    void close();

    // True while a report (or the end of the stream) is being handed to listeners.
    bool isDelivering() const { return delivering_; }

signals:
    // A report nothing in line could take: surplus, or not the form awaited.
    void unexpected(const myrk5::T64ByteArr& data);
    void trafficLine(const QString& line);
    // A request given up got its answer after all, this long after it was sent.
    void lateAnswer(const myrk5::T64ByteArr& data, int tookMs);
    // The device went away (read or write failed, stream ended). Emitted once.
    void removed();
    // What is awaited, the claim or the answers waiting to be taken changed.
    void stateChanged();
    // One report (or the end of the stream) has been handled; idle: nothing else
    // read from the device waits to be handed over.
    void delivered(bool idle);

private:
    friend class Claim;
    struct Entry {
        enum class State : std::uint8_t { Write, Awaited, Answered, GivenUp };
        State state = State::Write;
        const void* holder = nullptr;
        THidRequestType kind = rtNone;
        AnswerForm form = AnswerForm::Any;
        DataHandler handler = DataHandler::DeviceRead;
        T64ByteArr sent {};
        Clock::time_point sentAt {};
        T64ByteArr answer {};
        Clock::time_point givenUpAt {};
        AnswerCheck accepts {};
    };
    // How the device answers writes, once it has shown it: its own bytes or its code first
    // (Code), or another form (Other, then taken in order).
    enum class WriteAnswers : std::uint8_t { Unknown, Code, Other };
    using Queue = std::deque<Entry>;

    bool send(const void* holder, const TReport& report, std::optional<THidRequestType> kind, DataHandler handler,
              bool echo, AnswerCheck accepts);
    std::optional<Claim::Answer> take(const void* holder);
    bool hasAnswer(const void* holder) const;
    int awaiting(const void* holder) const;
    void giveUp(const std::function<bool(const void*)>& whose);
    void release(const void* holder);

    void startReader();
    void markRemoved();
    void receive(const T64ByteArr& data);
    bool fits(const Entry& e, const T64ByteArr& data) const;
    bool laterClaims(Queue::const_iterator from, const T64ByteArr& data) const;
    bool answersWrite(const Entry& write, const T64ByteArr& data, Queue::const_iterator next) const;
    void dropExpired();
    void echo(const T64ByteArr& data, THidRequestType kind, DataHandler handler);
    void ignored(const T64ByteArr& data, const char* why);
    // Reader thread: hands one report (null: the end of the stream) to the UI thread.
    void post(const T64ByteArr* report);
    // UI thread: the oldest report read (or the end of the stream), one per ring.
    void handOver();
    void deliver(const std::optional<T64ByteArr>& report, bool idle);

    std::unique_ptr<hid::Device> device_;
    const void* owner_ = nullptr;
    bool removed_ = false;
    Queue queue_;
    std::uint64_t repliesTaken_ = 0;
    std::uint64_t surplus_ = 0;
    // Codes of the requests whose answers carry them, answered lately: a copy of such an
    // answer is never taken for a request that takes any form.
    std::deque<std::pair<std::uint8_t, Clock::time_point>> answeredCodes_;
    WriteAnswers writeAnswers_ = WriteAnswers::Unknown;
    std::thread reader_;
    // The reader's mailbox: reports read and not yet handed to the UI thread, in order. Only
    // a hand-over between the threads; what each report answers is the queue's to say.
    std::mutex mailboxMutex_;
    std::deque<T64ByteArr> mailbox_;
    bool mailboxEnded_ = false; // the stream ended after the reports in the mailbox
    bool wakePosted_ = false; // a ring to hand the next one over is on its way
    HandOver bell_;
    bool delivering_ = false; // UI thread only
};

} // namespace myrk5

Q_DECLARE_METATYPE(myrk5::T64ByteArr)
