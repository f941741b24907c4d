// Command line of myrk5-devsim, parsed apart from main() so that it can be tested.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "sim/faults.h"
#include "sim/sim_device.h"

namespace myrk5::sim {

struct DevsimConfig {
    std::string dir; // --dir, else MYRK5_VHID_DIR
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string name = "sim";
    std::optional<std::string> logFile;
    std::optional<std::size_t> generate;
    std::uint64_t seed = 1;
    std::optional<std::size_t> teamMember; // --generate makes this member's log of a team (GenerateTeamLog)
    std::optional<std::string> version; // default: model code + " v1.23 R1-0A-1F 7-45.bin"
    std::optional<std::string> serial;
    EraseGuard eraseGuard = kDefaultEraseGuard;
    WriteAnswer answerWrites = WriteAnswer::None;
    FaultPlan faults;
    std::string refuseOpen; // --refuse-open
    bool uhid = false; // --uhid: a kernel HID device instead of the virtual bus
    bool secondCollection = false;
    bool verbose = false;
    bool help = false;
};

// Model names of --model: zl5 ov5x ov5 lm zl5-drive ov5x-drive ov5-drive.
std::optional<std::uint16_t> PidForModelName(const std::string& name);

// Parses args (without the program name); envDir is the value of MYRK5_VHID_DIR or empty.
// On a mistake returns nothing and sets error to a message for the user.
std::optional<DevsimConfig> ParseDevsimArgs(const std::vector<std::string>& args, const std::string& envDir,
                                            std::string& error);
std::string DevsimHelp();

} // namespace myrk5::sim
