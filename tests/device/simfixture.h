// A temporary virtual HID bus with simulated devices on it.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

#include "device/hid/hid.h"
#include "device/channel.h"
#include "sim/sim_log.h"
#include "sim/vhid_server.h"

namespace myrk5::test {

// Log entries as the bytes of a .log file.
inline QByteArray LogBytes(const std::vector<sim::LogEntry>& entries)
{
    QByteArray b;
    for (const auto& e : entries)
        b.append(reinterpret_cast<const char*>(e.data()), int(e.size()));
    return b;
}

// What a clean download of `log` stores: every block, then the block holding the end
// marker with zeros after the marker.
inline QByteArray DownloadedBytes(const std::vector<sim::LogEntry>& log)
{
    QByteArray b = LogBytes(log);
    const int inLast = int(log.size() % 8);
    b.append(LogBytes({sim::kEndOfLogEntry}));
    b.append(QByteArray((7 - inLast) * 8, '\0'));
    return b;
}

// Another operation's request that the simulated device never answers (a code it does not
// know), holding the link as a lost reply does; giveUp() is its sender giving it up.
class UnansweredRequest : public QObject {
public:
    explicit UnansweredRequest(DeviceChannel* link, THidRequestType kind = rtReadClock)
    {
        if (auto c = link->claim(this)) {
            claim_ = std::move(*c);
            claim_.SendReport(MakeReport(0x7E), kind, DataHandler::DeviceRead, true);
            claim_.letGo();
        }
    }
    ~UnansweredRequest() override { giveUp(); }
    void giveUp() { claim_.giveUp(); }

private:
    Claim claim_;
};

class SimBus {
public:
    SimBus() { EXPECT_TRUE(dir_.isValid()); }
    std::string dir() const { return dir_.path().toStdString(); }

    sim::VhidServer& add(std::uint16_t pid, const std::string& name = "sim", sim::FaultPlan faults = {},
                         sim::SimDevice device = {})
    {
        sim::ServerOptions o;
        o.dir = dir();
        o.pid = pid;
        o.name = name;
        o.faults = std::move(faults);
        servers_.push_back(std::make_unique<sim::VhidServer>(std::move(device), o));
        servers_.back()->start();
        return *servers_.back();
    }
    std::vector<hid::DeviceInfo> devices() const { return hid::EnumerateVirtual(dir()); }
    // What a session polls to find this bus's devices.
    std::function<std::vector<hid::DeviceInfo>()> enumerator() const
    {
        return [d = dir()] { return hid::EnumerateVirtual(d); };
    }

private:
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<sim::VhidServer>> servers_;
};

// What a program run against a bus printed, and how it ended (-1: it crashed).
struct ProcessOut {
    int status;
    QString out, err;
};

// Runs program with args, its virtual bus pointed at bus.
inline ProcessOut RunOnBus(const SimBus& bus, const QString& program, const QStringList& args)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("MYRK5_VHID_DIR", QString::fromStdString(bus.dir()));
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace myrk5::test
