#include "cli/devicechoice.h"

#include <cstdio>

#include "cli/identity.h"

namespace myrk5::cli {

namespace {

struct Choice {
    QString device;
    bool writes = false;
};

Choice& TheChoice()
{
    static Choice choice;
    return choice;
}

void Say(const QString& text) { std::fprintf(stderr, "myrk5: %s\n", qPrintable(text)); }

// Known models in the order a poll takes them.
QList<hid::DeviceInfo> Candidates(const std::vector<hid::DeviceInfo>& all, bool mainFamilyOnly)
{
    QList<hid::DeviceInfo> out;
    for (const KnownDevice& d : KnownDevices(all, mainFamilyOnly))
        out << d.info;
    return out;
}

DeviceSession::Enumerator Only(const hid::DeviceInfo& info)
{
    return [info] { return std::vector<hid::DeviceInfo> {info}; };
}

void TellList(const QList<ListedDevice>& list)
{
    for (const ListedDevice& d : list)
        std::fprintf(stderr, "  %s\n", qPrintable(DeviceLine(d)));
}

// After a poll that attached nothing: why.
int TellNotAttached(const DeviceSession& session, bool mainFamilyOnly)
{
    if (session.unopened().isEmpty())
        Say(mainFamilyOnly ? QStringLiteral("no ZELTA 5 or ORVEX device attached")
                           : QStringLiteral("no device attached"));
    for (const UnopenedDevice& d : session.unopened())
        Say(CannotOpenText(d));
    return 1;
}

} // namespace

void SetDeviceChoice(const QString& device, bool writes) { TheChoice() = {device, writes}; }

QList<ListedDevice> ListDevices(bool readSerials)
{
    QList<ListedDevice> out;
    for (const hid::DeviceInfo& info : hid::Enumerate()) {
        ListedDevice d {info, FindModel(info.vid, info.pid), {}, {}};
        if (d.model && readSerials) {
            DeviceSession session;
            session.setEnumerator(Only(info));
            if (!session.Poll()) {
                d.problem = session.unopened().isEmpty()
                    ? QStringLiteral("could not be opened")
                    : QStringLiteral("cannot be opened: ") + session.unopened().first().reason;
            } else if (d.model->mainFamily) {
                const DeviceIdentity id = ReadIdentity(session);
                d.serial = id.serial.value_or(QString());
                if (id.removed)
                    d.problem = InUseText(info).isEmpty() ? QStringLiteral("removed") : InUseText(info);
                else if (!id.serial)
                    d.problem = QStringLiteral("did not answer");
            }
            session.detach();
        }
        out << d;
    }
    return out;
}

QString DeviceLine(const ListedDevice& d)
{
    QString line = QStringLiteral("%1\t%2:%3\t%4\t%5\t%6")
                       .arg(QLatin1String(hid::BusName(d.info.bus)))
                       .arg(d.info.vid, 4, 16, QLatin1Char('0'))
                       .arg(d.info.pid, 4, 16, QLatin1Char('0'))
                       .arg(d.model ? QLatin1String(d.model->name) : QLatin1String("unknown"),
                            QString::fromStdString(d.info.path), d.serial.isEmpty() ? QStringLiteral("-") : d.serial);
    if (!d.problem.isEmpty())
        line += u'\t' + d.problem;
    return line;
}

int AttachDevice(DeviceSession& session, bool mainFamilyOnly)
{
    const Choice& choice = TheChoice();
    const std::vector<hid::DeviceInfo> all = hid::Enumerate();
    const QList<hid::DeviceInfo> candidates = Candidates(all, mainFamilyOnly);
    if (choice.device.isEmpty()) {
        if (choice.writes && candidates.size() > 1) {
            Say(QStringLiteral("%1 devices are attached: say which one to change with --device SERIAL|PATH")
                    .arg(candidates.size()));
            TellList(ListDevices(true));
            return 2;
        }
        session.setEnumerator([all] { return all; });
        return session.Poll(mainFamilyOnly) ? 0 : TellNotAttached(session, mainFamilyOnly);
    }
    // A path names one device; a serial number is read from each until one has it.
    std::optional<hid::DeviceInfo> chosen;
    for (const hid::DeviceInfo& d : candidates)
        if (QString::fromStdString(d.path) == choice.device)
            chosen = d;
    if (!chosen) {
        for (const ListedDevice& d : ListDevices(true)) {
            const bool candidate = candidates.contains(d.info);
            if (candidate && !d.serial.isEmpty() && d.serial == choice.device) {
                chosen = d.info;
                break;
            }
        }
    }
    if (!chosen) {
        Say(QStringLiteral("no attached %1 has the serial number or path %2; attached:")
                .arg(mainFamilyOnly ? QStringLiteral("ZELTA 5 or ORVEX device") : QStringLiteral("device"),
                     choice.device));
        TellList(ListDevices(true));
        return 1;
    }
    session.setEnumerator(Only(*chosen));
    return session.Poll(mainFamilyOnly) ? 0 : TellNotAttached(session, mainFamilyOnly);
}

QList<hid::DeviceInfo> UnchosenCandidates(bool mainFamilyOnly)
{
    return TheChoice().device.isEmpty() ? Candidates(hid::Enumerate(), mainFamilyOnly) : QList<hid::DeviceInfo>();
}

int AttachOnly(DeviceSession& session, const hid::DeviceInfo& info, bool mainFamilyOnly)
{
    session.setEnumerator(Only(info));
    return session.Poll(mainFamilyOnly) ? 0 : TellNotAttached(session, mainFamilyOnly);
}

QString GoneText(const hid::DeviceInfo& info)
{
    const QString inUse = InUseText(info);
    return inUse.isEmpty() ? QStringLiteral("the device was removed") : QStringLiteral("the device is ") + inUse;
}

QString InUseText(const hid::DeviceInfo& info)
{
    // A removed device is gone from the bus; one that turned the connection away is not.
    for (const hid::DeviceInfo& d : hid::Enumerate())
        if (d == info)
            return QStringLiteral("in use by another program (the window HIDMyrk5Config?): close it and try again");
    return {};
}

} // namespace myrk5::cli
