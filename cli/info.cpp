#include <cstdio>
#include <memory>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/devicechoice.h"
#include "cli/identity.h"

namespace myrk5::cli {

namespace {

// The identity of the device session holds; false (nothing told) when another program holds it.
bool Identify(DeviceSession& session, int& status)
{
    // Taken before the read: a device that goes is let go with its model.
    const hid::DeviceInfo device = session.Z5Device()->info();
    const ModelInfo model = *session.model();
    const DeviceIdentity id = ReadIdentity(session);
    if (id.removed) {
        if (!InUseText(device).isEmpty())
            return false;
        std::fprintf(stderr, "myrk5: the %s at %s was removed\n", model.name, device.path.c_str());
        status = 1;
        return true;
    }
    std::printf("model: %s\n", model.name);
    std::printf("build: %s\n", qPrintable(id.buildNumber.value_or(QString())));
    std::printf("radio: %s\n", qPrintable(id.radioVersion.value_or(QString())));
    std::printf("serial: %s\n", qPrintable(id.serial.value_or(QString())));
    status = 0;
    if (!id.complete()) {
        std::fputs("myrk5: the device did not answer\n", stderr);
        status = 1;
    }
    return true;
}

void TellInUse(const ModelInfo& model, const hid::DeviceInfo& device)
{
    // Turned away at once while still attached: another program holds it.
    std::fprintf(stderr, "myrk5: the %s at %s is %s\n", model.name, device.path.c_str(), qPrintable(InUseText(device)));
}

} // namespace

int Info(const QStringList& args)
{
    if (const auto parsed = ParseNoArgs("info", args); !parsed)
        return Refuse(parsed.refusal());
    int status = 1;
    const QList<hid::DeviceInfo> candidates = UnchosenCandidates(false);
    if (candidates.size() > 1) {
        // None named: the first free one; when every one is held, each is named.
        QList<std::pair<ModelInfo, hid::DeviceInfo>> held;
        for (const hid::DeviceInfo& info : candidates) {
            DeviceSession session;
            if (AttachOnly(session, info, false) != 0)
                continue;
            const ModelInfo model = *session.model();
            if (Identify(session, status))
                return status;
            held.push_back({model, info});
        }
        for (const auto& [model, info] : held)
            TellInUse(model, info);
        return 1;
    }
    DeviceSession session;
    if (const int attached = AttachDevice(session, false))
        return attached;
    const hid::DeviceInfo device = session.Z5Device()->info();
    const ModelInfo model = *session.model();
    if (!Identify(session, status)) {
        TellInUse(model, device);
        return 1;
    }
    return status;
}

} // namespace myrk5::cli
