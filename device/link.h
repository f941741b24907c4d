// One open device: its reader thread, the one pending-request kind and the
// one send step. Lives on the UI thread; replies arrive there in order.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "device/hid/hid.h"
#include "device/protocol.h"
#include "device/requestkind.h"

namespace myrk5 {

// Which reply handler the next input reports go to.
enum class DataHandler : std::uint8_t { None, DeviceRead, DeviceReadSerial, DeviceReadJunkLog };

class DeviceLink : public QObject {
    Q_OBJECT
public:
    explicit DeviceLink(std::unique_ptr<hid::Device> device, QObject* parent = nullptr);
    ~DeviceLink() override;

    const hid::DeviceInfo& info() const { return device_->info(); }
    RequestKind& HidRequestType() { return kind_; }
    bool isRemoved() const { return removed_; }

    // The sequence that has the link to itself (null: none). A cooperative claim:
    // sequences take it before their first send so two never interleave reports.
    QObject* owner() const { return owner_; }
    void setOwner(QObject* owner);

    // The send step (UI thread): sets the kind (unless nullopt), assigns the data
    // handler (starting the reader), writes the report and echoes it.
    // Nothing is written to a removed device; false then or when the write failed.
    bool SendReport(const TReport& report, std::optional<THidRequestType> kind,
                    DataHandler handler = DataHandler::DeviceRead, bool echo = true);
    // Writes with handler and kind left as they are.
    bool WriteOnly(const TReport& report, bool echo = true);

    void setDataHandler(DataHandler handler);  // None stops the reader thread
    DataHandler dataHandler() const { return handler_; }

signals:
    // Every input report, on the UI thread, in arrival order, with the handler assigned then.
    void reportReceived(myrk5::DataHandler handler, const myrk5::T64ByteArr& data);
    void sentLine(const QString& line);
    // The device went away (read or write failed, stream ended). Emitted once.
    void removed();
    // The pending kind or the owner changed.
    void stateChanged();

private:
    void startReader();
    void stopReader();
    void markRemoved();
    // Reader thread: hands one report (or the end of the stream) to the UI thread.
    void queueInput(const T64ByteArr* report);
    // UI thread: delivers the oldest queued report, one per call, as each arrived.
    Q_INVOKABLE void deliverInput();

    std::unique_ptr<hid::Device> device_;
    RequestKind kind_;
    QPointer<QObject> owner_;
    bool removed_ = false;
    DataHandler handler_ = DataHandler::None;
    std::thread reader_;
    std::atomic<bool> stopReader_{false};

    // What the reader has read and the UI thread not yet taken; all under inputMutex_.
    std::mutex inputMutex_;
    std::deque<T64ByteArr> input_;
    bool inputEnded_ = false;     // the stream ended after the queued reports
    bool deliveryPosted_ = false; // a deliverInput call is on its way
};

}  // namespace myrk5

Q_DECLARE_METATYPE(myrk5::T64ByteArr)
