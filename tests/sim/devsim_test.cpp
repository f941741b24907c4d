#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "protocol/identity.h"
#include "sim/devsim_options.h"
#include "sim/sim_device.h"
#include "tests/sim/raw_client.h"

extern char** environ;

using namespace myrk5;
using namespace myrk5::sim;
using namespace myrk5::simtest;
namespace fs = std::filesystem;

namespace {

// myrk5-devsim as a child process with its stdout and stderr on pipes.
class Devsim {
public:
    explicit Devsim(std::vector<std::string> args, bool withEnvDir = false, const std::string& envDir = "") {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        std::vector<char*> argv{const_cast<char*>(MYRK5_DEVSIM_PATH)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("MYRK5_VHID_DIR=", 0) != 0) envStore.emplace_back(*e);
        if (withEnvDir) envStore.push_back("MYRK5_VHID_DIR=" + envDir);
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, MYRK5_DEVSIM_PATH, &fa, nullptr, argv.data(), envp.data()) != 0) std::abort();
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Devsim() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    // First stdout line; empty when the program ended without one.
    std::string readyLine() { return readLine(out_); }
    std::string errorText() { return readLine(err_); }

    // Exit status, or -1 when the program has not ended within the guard time.
    int waitExit() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void signal(int sig) { ::kill(pid_, sig); }

private:
    static std::string readLine(int fd) {
        std::string line;
        char ch;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::read(fd, &ch, 1) != 1 || ch == '\n') return line;
            line += ch;
        }
    }
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

}  // namespace

TEST(DevsimTest, ServesTheChosenDeviceUntilTerminated) {
    TempDir dir;
    Devsim p({"--dir", dir.path(), "--model", "ov5x", "--name", "unit7", "--serial", "1234A", "--generate", "10",
              "--seed", "3"});
    const std::string path = p.readyLine();
    ASSERT_EQ(path, dir.path() + "/1209-4f35-unit7.sock");
    {
        RawClient c(path);
        ASSERT_TRUE(c.send(CMD_READ_VERSION));
        const auto version = c.readReport();
        ASSERT_TRUE(version);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(version->data())), "OV5X v1.23 R1-0A-1F 7-45.bin");
        ASSERT_TRUE(c.send(CMD_READ_SERIAL));
        const auto serial = c.readReport();
        ASSERT_TRUE(serial);
        EXPECT_EQ((std::array<std::uint8_t, 5>{(*serial)[4], (*serial)[5], (*serial)[6], (*serial)[7], (*serial)[8]}),
                  (std::array<std::uint8_t, 5>{0x00, 0x00, 0x04, 0xD2, 0x41}));
        ASSERT_TRUE(c.send(CMD_LOG_START));
        EXPECT_EQ(c.readReport(), SimDevice::LogBlock(GenerateLog(10, 3), 0));
        ASSERT_TRUE(c.send(CMD_READ_CLOCK));
        const auto clock = c.readReport();
        ASSERT_TRUE(clock);
        EXPECT_TRUE(HasValidDate(LogEntry{0, 0, 0, 0, (*clock)[4], (*clock)[5], (*clock)[6], (*clock)[7]}))
            << "the clock starts at the computer's time";
    }
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_FALSE(fs::exists(path));
}

TEST(DevsimTest, EndsAfterUnplugging) {
    TempDir dir;
    Devsim p({"--model", "lm", "--unplug-after", "1", "--latency", "0"}, true, dir.path());
    const std::string path = p.readyLine();
    ASSERT_EQ(path, dir.path() + "/1209-4c58-sim.sock");
    RawClient c(path);
    ASSERT_TRUE(c.send(CMD_READ_FLAGS));
    EXPECT_TRUE(c.readReport());
    EXPECT_TRUE(c.readsEof());
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_FALSE(fs::exists(path));
}

TEST(DevsimTest, MistakesAreReportedWithoutServing) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--model", "zl5"}, "MYRK5_VHID_DIR"},
        {{"--dir", dir.path() + "/nope"}, "does not exist"},
        {{"--dir", dir.path(), "--log", dir.path() + "/missing.log"}, "cannot read"},
        {{"--dir", dir.path(), "--serial", "ABC"}, "serial"},
        {{"--dir", dir.path(), "--bogus", "1"}, "unknown option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Devsim p(c.args);
        EXPECT_EQ(p.readyLine(), "");
        EXPECT_NE(p.errorText().find(c.message), std::string::npos);
        EXPECT_GT(p.waitExit(), 0);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DevsimOptionsTest, ParsesDeviceAndFaults) {
    std::string err;
    const auto c = ParseDevsimArgs({"--pid", "4F39", "--drop", "block:3:2", "--drop", "cmd:80", "--damage",
                                    "date:5:1:9", "--latency", "12", "--unplug-after", "40", "--erase-guard", "a1b2c3",
                                    "--zero-log-from", "7"},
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
    EXPECT_EQ(c->eraseGuard, (EraseGuard{0xA1, 0xB2, 0xC3}));

    const std::pair<const char*, std::uint16_t> models[] = {
        {"zl5", PID_ZL5},       {"ov5x", PID_OV5X},           {"ov5", PID_OV5},          {"lm", PIDLM},
        {"zl5-drive", PID_ZL5_DRIVE}, {"ov5x-drive", PID_OV5X_DRIVE}, {"ov5-drive", PID_OV5_DRIVE}};
    for (auto [name, pid] : models) {
        const auto m = ParseDevsimArgs({"--dir", "/d", "--model", name}, "", err);
        ASSERT_TRUE(m) << name;
        EXPECT_EQ(m->pid, pid) << name;
        EXPECT_EQ(m->dir, "/d");
    }
}

TEST(DevsimOptionsTest, RejectsContradictionsAndBadValues) {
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
        {"--name"},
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
