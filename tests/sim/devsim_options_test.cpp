#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/identity.h"
#include "sim/devsim_options.h"

using namespace myrk5;
using namespace myrk5::sim;

TEST(DevsimOptionsTest, ParsesDeviceAndFaults)
{
    std::string err;
    const auto c =
        ParseDevsimArgs({"--pid", "4F39", "--drop", "block:3:2", "--drop", "cmd:80", "--damage", "date:5:1:9",
                         "--latency", "12", "--unplug-after", "40", "--erase-guard", "a1b2c3", "--zero-log-from", "7"},
                        "/env/dir", err);
    ASSERT_TRUE(c) << err;
    EXPECT_EQ(c->dir, "/env/dir");
    EXPECT_EQ(c->vid, VID);
    EXPECT_EQ(c->pid, PID_OV5_DRIVE);
    ASSERT_EQ(c->faults.drops.size(), 2u);
    EXPECT_EQ(c->faults.drops[0].kind, DropRule::Block);
    EXPECT_EQ(c->faults.drops[1].value, 0x80u);
    ASSERT_EQ(c->faults.damages.size(), 1u);
    EXPECT_EQ(c->faults.damages[0].times, 9u);
    EXPECT_EQ(c->faults.latency, std::chrono::milliseconds(12));
    EXPECT_EQ(c->faults.unplugAfter, 40u);
    EXPECT_EQ(c->faults.zeroLogFrom, 7u);
    EXPECT_EQ(c->eraseGuard, (EraseGuard {0xA1, 0xB2, 0xC3}));

    const std::pair<const char*, std::uint16_t> models[] = {{"zl5", PID_ZL5},
                                                            {"ov5x", PID_OV5X},
                                                            {"ov5", PID_OV5},
                                                            {"lm", PIDLM},
                                                            {"zl5-drive", PID_ZL5_DRIVE},
                                                            {"ov5x-drive", PID_OV5X_DRIVE},
                                                            {"ov5-drive", PID_OV5_DRIVE}};
    for (auto [name, pid] : models) {
        const auto m = ParseDevsimArgs({"--dir", "/d", "--model", name}, "", err);
        ASSERT_TRUE(m) << name;
        EXPECT_EQ(m->pid, pid) << name;
        EXPECT_EQ(m->dir, "/d");
    }
}

TEST(DevsimOptionsTest, ParsesRepliesSentApartAndDeviceQuirks)
{
    std::string err;
    const auto c =
        ParseDevsimArgs({"--dir", "/d", "--answer-writes", "echo", "--reply-fault", "dup:3:50", "--reply-fault",
                         "late-write:1D:200:1", "--ignore", "2A", "--ignore", "0x19", "--repeat-serves-previous"},
                        "", err);
    ASSERT_TRUE(c) << err;
    ASSERT_EQ(c->faults.replies.size(), 2u);
    EXPECT_EQ(c->faults.replies[0].kind, ReplyFault::Duplicate);
    EXPECT_EQ(c->faults.replies[0].index, 3u);
    EXPECT_EQ(c->faults.replies[1].match, ReplyFault::Write);
    EXPECT_EQ(c->faults.replies[1].index, 0x1Du);
    EXPECT_EQ(c->faults.replies[1].times, 1u);
    EXPECT_EQ(c->faults.ignored, (std::vector<std::uint8_t> {CMD_FILL_LOG, CMD_SET_CLOCK}));
    EXPECT_TRUE(c->faults.repeatServesPrevious);
    EXPECT_EQ(c->answerWrites, WriteAnswer::Echo);
}

TEST(DevsimOptionsTest, RejectsContradictionsAndBadValues)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--model", "zl5", "--pid", "5a35"},
        {"--log", "a.log", "--generate", "5"},
        {"--model", "zl6"},
        {"--pid", "12345"},
        {"--generate", "6145"},
        {"--erase-guard", "12345"},
        {"--drop", "sometimes"},
        {"--damage", "event:1:9"},
        {"--latency", "-1"},
        {"--zero-log-from", "x"},
        {"--reply-fault", "dup:1"},
        {"--ignore", "100"},
        {"--ignore", "fill"},
        {"--ignore"},
        {"--name"},
        {"--second-collection"}, // a report descriptor is the kernel device's
#ifndef _WIN32
        {"--uhid", "--refuse-open", "Permission denied"}, // the node's permissions refuse there
#endif
    };
    for (const auto& args : bad) {
        std::string err;
        auto withDir = args;
        withDir.insert(withDir.begin(), {"--dir", "/d"});
        EXPECT_FALSE(ParseDevsimArgs(withDir, "", err)) << args[0];
        EXPECT_FALSE(err.empty()) << args[0];
    }
    std::string err;
    EXPECT_TRUE(ParseDevsimArgs({"--help"}, "", err)->help);
}

TEST(DevsimOptionsTest, AKernelDeviceNeedsNoBusFolder)
{
    std::string err;
    const auto c = ParseDevsimArgs({"--uhid", "--second-collection", "--model", "ov5x"}, "", err);
#ifdef _WIN32
    EXPECT_FALSE(c);
    EXPECT_NE(err.find("Linux"), std::string::npos) << err;
#else
    ASSERT_TRUE(c) << err;
    EXPECT_TRUE(c->uhid);
    EXPECT_TRUE(c->secondCollection);
    EXPECT_EQ(c->pid, PID_OV5X);
    EXPECT_FALSE(ParseDevsimArgs({"--model", "ov5x"}, "", err)) << "the virtual bus needs its folder";
#endif
}
