#include "sim/vhid_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace myrk5::sim {

namespace {

std::runtime_error SysError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// [A-Za-z0-9._-]+, the name part hosts accept in a socket file name.
bool IsValidName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool SomeoneListens(const std::string& path) {
    sockaddr_un addr;
    if (!FillAddress(path, addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool SendAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

}  // namespace

std::string VhidServer::SocketFileName(std::uint16_t vid, std::uint16_t pid, const std::string& name) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x-%04x-", vid, pid);
    return ids + name + ".sock";
}

VhidServer::VhidServer(SimDevice device, ServerOptions options)
    : device_(std::move(device)), options_(std::move(options)), faults_(options_.faults) {
    path_ = options_.dir + "/" + SocketFileName(options_.vid, options_.pid, options_.name);
}

VhidServer::~VhidServer() {
    stop();
    CloseFd(wakeFds_[0]);
    CloseFd(wakeFds_[1]);
}

void VhidServer::start() {
    if (running_) return;
    if (thread_.joinable()) thread_.join();  // after an unplug of its own

    if (!IsValidName(options_.name))
        throw std::runtime_error("device name \"" + options_.name + "\" may hold only A-Z a-z 0-9 . _ -");
    struct stat st {};
    if (options_.dir.empty()) throw std::runtime_error("no virtual HID bus directory given");
    if (::stat(options_.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("virtual HID bus directory " + options_.dir + " does not exist");

    // Bound under a hidden name and renamed once listening, so that no host ever sees a
    // socket file that refuses connections.
    const std::string temp = options_.dir + "/." + SocketFileName(options_.vid, options_.pid, options_.name) + ".tmp";
    sockaddr_un addr;
    if (!FillAddress(temp, addr)) throw std::runtime_error("socket path too long: " + path_);
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) throw std::runtime_error(path_ + " exists and is not a socket");
        if (SomeoneListens(path_)) throw std::runtime_error(path_ + " is already served by another device");
        ::unlink(path_.c_str());  // left behind by a process that died
    }
    ::unlink(temp.c_str());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw SysError("socket");
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const auto err = SysError("cannot create " + path_);
        ::close(fd);
        throw err;
    }
    if (::listen(fd, 8) != 0 || ::rename(temp.c_str(), path_.c_str()) != 0) {
        const auto err = SysError("cannot serve " + path_);
        ::close(fd);
        ::unlink(temp.c_str());
        throw err;
    }
    CloseFd(wakeFds_[0]);
    CloseFd(wakeFds_[1]);
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const auto err = SysError("pipe");
        ::close(fd);
        ::unlink(path_.c_str());
        throw err;
    }
    listenFd_ = fd;
    stopRequested_ = false;
    unplugRequested_ = false;
    {
        std::lock_guard lock(mutex_);
        counters_.unplugged = false;
    }
    running_ = true;
    thread_ = std::thread(&VhidServer::run, this);
}

void VhidServer::wake() {
    if (wakeFds_[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &b, 1);
    }
}

void VhidServer::stop() {
    if (!thread_.joinable()) return;
    stopRequested_ = true;
    wake();
    thread_.join();
}

void VhidServer::unplug() {
    if (!thread_.joinable()) return;
    unplugRequested_ = true;
    stop();
}

void VhidServer::setFaults(FaultPlan plan) {
    std::lock_guard lock(mutex_);
    faults_ = FaultInjector(std::move(plan));
}

ServerCounters VhidServer::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

std::vector<TraceEntry> VhidServer::trace() const {
    std::lock_guard lock(mutex_);
    return {trace_.begin(), trace_.end()};
}

bool VhidServer::waitFor(const std::function<bool(const ServerCounters&)>& pred,
                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(counters_); });
}

bool VhidServer::sleepInterruptibly(std::chrono::milliseconds ms) {
    const auto deadline = std::chrono::steady_clock::now() + ms;
    for (;;) {
        if (stopRequested_) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd p{wakeFds_[0], POLLIN, 0};
        ::poll(&p, 1, int(left.count()));
    }
}

void VhidServer::run() {
    int conn = -1;
    bool selfUnplug = false;
    while (!stopRequested_ && !selfUnplug) {
        pollfd fds[2] = {{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        if (!(fds[1].revents & POLLIN)) continue;
        conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        {
            std::lock_guard lock(mutex_);
            ++counters_.connections;
            selfUnplug = faults_.unplugDue();
        }
        changed_.notify_all();
        if (!selfUnplug) {
            serve(conn);
            std::lock_guard lock(mutex_);
            selfUnplug = faults_.unplugDue();
        }
        if (!selfUnplug && !stopRequested_) CloseFd(conn);
    }

    // Removal: the file goes first, so a host that sees the connection end no longer finds it.
    const bool unplugging = selfUnplug || unplugRequested_;
    ::unlink(path_.c_str());
    CloseFd(conn);
    CloseFd(listenFd_);
    {
        std::lock_guard lock(mutex_);
        if (unplugging) counters_.unplugged = true;
        if (selfUnplug) faults_.disarmUnplug();
        running_ = false;
    }
    changed_.notify_all();
}

// Serves one connection until the host leaves, a stop is asked for, or the unplug is due.
// The caller closes conn.
void VhidServer::serve(int conn) {
    TReport in;
    auto* buf = reinterpret_cast<std::uint8_t*>(&in);
    std::size_t have = 0;
    const auto hostLeft = [&] {
        std::lock_guard lock(mutex_);
        if (have > 0) ++counters_.partialReports;
        ++counters_.disconnects;
    };
    for (;;) {
        pollfd fds[3] = {{wakeFds_[0], POLLIN, 0}, {conn, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        // The current host first: when it has just left, a waiting host is the next one
        // served, not turned away.
        if ((fds[2].revents & POLLIN) && !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            // One host at a time: a second one is turned away at once.
            const int other = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (other >= 0) {
                ::close(other);
                {
                    std::lock_guard lock(mutex_);
                    ++counters_.busyRejected;
                }
                changed_.notify_all();
            }
        }
        if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;

        const ssize_t n = ::recv(conn, buf + have, kReportWireSize - have, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            hostLeft();
            changed_.notify_all();
            return;
        }
        have += std::size_t(n);
        if (have < kReportWireSize) continue;
        have = 0;

        FaultInjector::Outcome out;
        std::chrono::milliseconds latency;
        {
            std::lock_guard lock(mutex_);
            TraceEntry t;
            t.index = faults_.requests();
            out = faults_.process(device_, in.Data);
            latency = faults_.plan().latency;
            ++counters_.requests;
            counters_.dropped += out.dropped ? 1 : 0;
            counters_.damagedEntries += std::uint64_t(out.damagedEntries);
            if (options_.traceLimit > 0) {
                t.reportId = in.ReportID;
                t.data = in.Data;
                t.answered = out.reply.has_value();
                t.dropped = out.dropped;
                t.damagedEntries = out.damagedEntries;
                trace_.push_back(t);
                if (trace_.size() > options_.traceLimit) trace_.pop_front();
            }
        }
        changed_.notify_all();

        if (out.reply) {
            if (latency.count() > 0 && !sleepInterruptibly(latency)) return;
            if (out.delay.count() > 0 && !sleepInterruptibly(out.delay)) return;
            TReport reply;
            reply.Data = *out.reply;
            if (!SendAll(conn, reinterpret_cast<const std::uint8_t*>(&reply), kReportWireSize)) {
                hostLeft();
                changed_.notify_all();
                return;
            }
            {
                std::lock_guard lock(mutex_);
                ++counters_.replies;
            }
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        if (faults_.unplugDue()) return;
    }
}

}  // namespace myrk5::sim
