// Whole processes for the benchmarks that time them: started with posix_spawn, their end
// seen by wait4, so that nothing of a process class is in the figures; simulators beside
// them; a scratch folder; the median, range and quantiles of a series.
#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace myrk5::bench {

using Clock = std::chrono::steady_clock;

struct Finished {
    int status = -1; // the exit status; -1 when a signal ended it
    Clock::time_point started;
    Clock::time_point ended; // when wait4 returned
    double cpuMs = 0; // user + system
    double wallMs() const { return std::chrono::duration<double, std::milli>(ended - started).count(); }
};

// This process's environment with each NAME=VALUE of set put in and each NAME of unset taken out.
inline std::vector<std::string> Environment(const std::vector<std::string>& set,
                                            const std::vector<std::string>& unset = {})
{
    const auto name = [](const std::string& e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string n = name(entry);
        const auto named = [&](const std::string& s) { return name(s) == n; };
        if (std::none_of(set.begin(), set.end(), named) && std::find(unset.begin(), unset.end(), n) == unset.end())
            out.push_back(entry);
    }
    out.insert(out.end(), set.begin(), set.end());
    return out;
}

// Runs argv[0] (a path) to its end with stdin from /dev/null and stdout and stderr to the
// files named (/dev/null when empty); nullopt when it could not be started.
inline std::optional<Finished> Run(std::vector<std::string> argv, std::vector<std::string> env,
                                   const std::string& out = {}, const std::string& err = {})
{
    std::vector<char*> args, envp;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&files, 2, err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    Finished f;
    pid_t pid = 0;
    f.started = Clock::now();
    const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR)
            return std::nullopt;
    f.ended = Clock::now();
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; };
    f.cpuMs = ms(ru.ru_utime) + ms(ru.ru_stime);
    return f;
}

// A process that runs beside the benchmark (a simulator): started, its first line of output
// read (a simulator prints where it serves once it does); ended with SIGTERM and waited for.
class Beside {
public:
    explicit Beside(std::vector<std::string> argv)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, out[1], 1);
        const int spawned = posix_spawn(&pid_, args[0], &files, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        ::close(out[1]);
        char c = 0;
        while (spawned == 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line_ += c;
        ::close(out[0]);
        if (spawned != 0 || line_.empty()) {
            stop();
            throw std::runtime_error(argv[0] + " did not start");
        }
    }
    ~Beside() { stop(); }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    const std::string& firstLine() const { return line_; }

private:
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
        pid_ = 0;
    }
    pid_t pid_ = 0;
    std::string line_;
};

// A new folder under the temporary folder, removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::string d = (std::filesystem::temp_directory_path() / "myrk5-bench-XXXXXX").string();
        if (!::mkdtemp(d.data()))
            throw std::runtime_error("cannot make a temporary folder");
        path_ = d;
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// The value at fraction q (0..1) of a sorted copy of v: the nearest rank.
inline double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto rank = std::size_t(std::ceil(q * double(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

} // namespace myrk5::bench
