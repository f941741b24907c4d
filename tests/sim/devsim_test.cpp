#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "protocol/identity.h"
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
    explicit Devsim(std::vector<std::string> args, bool withEnvDir = false, const std::string& envDir = "")
    {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            std::abort();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        std::vector<char*> argv {const_cast<char*>(MYRK5_DEVSIM_PATH)};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("MYRK5_VHID_DIR=", 0) != 0)
                envStore.emplace_back(*e);
        if (withEnvDir)
            envStore.push_back("MYRK5_VHID_DIR=" + envDir);
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, MYRK5_DEVSIM_PATH, &fa, nullptr, argv.data(), envp.data()) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Devsim()
    {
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
    int waitExit()
    {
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
    static std::string readLine(int fd)
    {
        std::string line;
        char ch;
        for (;;) {
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::read(fd, &ch, 1) != 1 || ch == '\n')
                return line;
            line += ch;
        }
    }
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

} // namespace

TEST(DevsimTest, ServesTheChosenDeviceUntilTerminated)
{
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
        EXPECT_EQ((std::array<std::uint8_t, 5> {(*serial)[4], (*serial)[5], (*serial)[6], (*serial)[7], (*serial)[8]}),
                  (std::array<std::uint8_t, 5> {0x00, 0x00, 0x04, 0xD2, 0x41}));
        ASSERT_TRUE(c.send(CMD_LOG_START));
        EXPECT_EQ(c.readReport(), SimDevice::LogBlock(GenerateLog(10, 3), 0));
        ASSERT_TRUE(c.send(CMD_READ_CLOCK));
        const auto clock = c.readReport();
        ASSERT_TRUE(clock);
        EXPECT_TRUE(HasValidDate(LogEntry {0, 0, 0, 0, (*clock)[4], (*clock)[5], (*clock)[6], (*clock)[7]}))
            << "the clock starts at the computer's time";
    }
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_FALSE(fs::exists(path));
}

TEST(DevsimTest, EndsAfterUnplugging)
{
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

TEST(DevsimTest, MistakesAreReportedWithoutServing)
{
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
