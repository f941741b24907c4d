// myrk5-devsim: one simulated device on the virtual HID bus.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

#include "protocol/identity.h"
#include "sim/devsim_options.h"
#include "sim/stop_request.h"
#include "sim/vhid_server.h"
#ifndef _WIN32
#include "sim/uhid_server.h"
#endif

using namespace myrk5;
using namespace myrk5::sim;

namespace {

std::string ModelCode(std::uint16_t pid)
{
    switch (pid) {
    case PID_ZL5:
    case PID_ZL5_DRIVE: return "ZL5";
    case PID_OV5X:
    case PID_OV5X_DRIVE: return "OV5X";
    case PID_OV5:
    case PID_OV5_DRIVE: return "OV5";
    case PIDLM: return "LMX";
    default: return "MYRK";
    }
}

void PrintTrace(const SimServer& server, std::uint64_t& next)
{
    for (const TraceEntry& t : server.trace()) {
        if (t.index < next)
            continue;
        next = t.index + 1;
        std::fprintf(stderr, "#%llu %s%s%s\n", static_cast<unsigned long long>(t.index), SentLine(t.data).c_str(),
                     t.dropped        ? "  [dropped]"
                         : t.answered ? ""
                                      : "  [no reply]",
                     t.damagedEntries ? "  [damaged]" : "");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* env = std::getenv("MYRK5_VHID_DIR");
    std::string error;
    const auto config = ParseDevsimArgs({argv + 1, argv + argc}, env ? env : "", error);
    if (!config) {
        std::fprintf(stderr, "myrk5-devsim: %s\n", error.c_str());
        return 2;
    }
    if (config->help) {
        std::fputs(DevsimHelp().c_str(), stdout);
        return 0;
    }

    StopRequests stopRequests; // before the server thread starts

    try {
        SimDevice device;
        device.setVersion(config->version.value_or(ModelCode(config->pid) + " v1.23 R1-0A-1F 7-45.bin"));
        device.state().clock = PackNow();
        device.state().eraseGuard = config->eraseGuard;
        device.state().writeAnswer = config->answerWrites;
        if (config->serial && !device.setSerial(*config->serial)) {
            std::fprintf(stderr, "myrk5-devsim: \"%s\" is not a serial number (digits, optionally one letter)\n",
                         config->serial->c_str());
            return 2;
        }
        if (config->logFile)
            device.setLog(LoadLogFile(*config->logFile));
        if (config->generate)
            device.setLog(config->teamMember ? GenerateTeamLog(*config->teamMember, *config->generate, config->seed)
                                             : GenerateLog(*config->generate, config->seed));

        ServerOptions options;
        options.dir = config->dir;
        options.vid = config->vid;
        options.pid = config->pid;
        options.name = config->name;
        options.faults = config->faults;
        options.refuseOpen = config->refuseOpen;
        options.traceLimit = config->verbose ? 100000 : 0;
        std::unique_ptr<SimServer> served;
#ifndef _WIN32
        if (config->uhid)
            served = std::make_unique<UhidServer>(std::move(device), options, UhidOptions {config->secondCollection});
#endif
        if (!served)
            served = std::make_unique<VhidServer>(std::move(device), options);
        SimServer& server = *served;
        server.start();
        std::printf("%s\n", server.hostPath().c_str());
        std::fflush(stdout);

        std::uint64_t nextTrace = 0;
        bool stopAsked = false;
        while (server.running()) {
            stopAsked = stopRequests.asked(std::chrono::milliseconds(50));
            if (config->verbose)
                PrintTrace(server, nextTrace);
            if (stopAsked)
                break;
        }
        if (!stopAsked)
            std::fprintf(stderr, "myrk5-devsim: device unplugged\n");
        server.stop();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "myrk5-devsim: %s\n", e.what());
        return 1;
    }
}
