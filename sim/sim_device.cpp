#include "sim/sim_device.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace myrk5::sim {

namespace {

T64ByteArr StatusReply(std::uint8_t command, std::uint8_t status)
{
    T64ByteArr r {};
    r[0] = command;
    r[1] = status;
    return r;
}

bool GuardMatches(const T64ByteArr& req, const EraseGuard& guard)
{
    return req[1] == guard[0] && req[2] == guard[1] && req[3] == guard[2];
}

T64ByteArr SerialReply(std::uint8_t command, const SlotMemory& mem)
{
    T64ByteArr r {};
    r[0] = command;
    std::copy(mem[0].begin(), mem[0].end(), r.begin() + 4);
    r[8] = mem[1][0];
    return r;
}

} // namespace

SimDevice::SimDevice() { setVersion(kDefaultVersion); }

void SimDevice::setVersion(const std::string& text)
{
    state_.version.fill(0x00);
    std::copy_n(text.begin(), std::min(text.size(), state_.version.size()), state_.version.begin());
}

bool SimDevice::setSerial(const std::string& text)
{
    const auto bytes = EncodeSerial(text);
    if (!bytes)
        return false;
    state_.idSlots[0] = {(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
    state_.idSlots[1] = {(*bytes)[4], 0xFF, 0xFF, 0xFF};
    return true;
}

void SimDevice::setLog(std::vector<LogEntry> entries)
{
    if (entries.size() > kLogCapacity)
        entries.resize(kLogCapacity);
    state_.log = std::move(entries);
    state_.lastBlock.reset();
}

T64ByteArr SimDevice::LogBlock(const std::vector<LogEntry>& log, std::size_t block)
{
    T64ByteArr r;
    for (std::size_t k = 0; k < kEntriesPerBlock; ++k) {
        const std::size_t i = block * kEntriesPerBlock + k;
        const LogEntry& e = i < log.size() ? log[i] : i == log.size() ? kEndOfLogEntry : kErasedEntry;
        std::copy(e.begin(), e.end(), r.begin() + k * 8);
    }
    return r;
}

std::optional<std::size_t> SimDevice::blockFor(const T64ByteArr& req) const
{
    switch (req[0]) {
    case CMD_LOG_START: return 0;
    case CMD_LOG_NEXT: return state_.lastBlock ? *state_.lastBlock + 1 : 0;
    case CMD_LOG_REPEAT: return state_.lastBlock.value_or(0);
    default: return std::nullopt;
    }
}

std::array<std::uint8_t, 4> AdvancePackedTime(const std::array<std::uint8_t, 4>& p, std::int64_t seconds)
{
    using namespace std::chrono;
    const std::uint32_t v = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    const year_month_day ymd {year(2000 + int(v >> 26)), month(unsigned(v >> 22) & 0xF), day(unsigned(v >> 17) & 0x1F)};
    const unsigned h = (v >> 12) & 0x1F, mi = (v >> 6) & 0x3F, se = v & 0x3F;
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59)
        return p;
    const auto t = sys_days(ymd) + hours(h) + minutes(mi) + std::chrono::seconds(se + seconds);
    const auto d = floor<days>(t);
    const year_month_day n {d};
    const hh_mm_ss hms {t - d};
    const int y = int(n.year()) - 2000;
    if (y < 0 || y > 63)
        return p;
    const std::uint32_t out = std::uint32_t(y) << 26 | unsigned(n.month()) << 22 | unsigned(n.day()) << 17 |
        std::uint32_t(hms.hours().count()) << 12 | std::uint32_t(hms.minutes().count()) << 6 |
        std::uint32_t(hms.seconds().count());
    return {std::uint8_t(out >> 24), std::uint8_t(out >> 16), std::uint8_t(out >> 8), std::uint8_t(out)};
}

std::optional<T64ByteArr> SimDevice::handle(const T64ByteArr& req, std::chrono::steady_clock::time_point now)
{
    bool write = false;
    return handle(req, now, write);
}

std::optional<T64ByteArr> SimDevice::handle(const T64ByteArr& req, std::chrono::steady_clock::time_point now,
                                            bool& write)
{
    write = false;
    if (auto reply = apply(req, now))
        return reply;
    write = true;
    switch (state_.writeAnswer) {
    case WriteAnswer::None: return std::nullopt;
    case WriteAnswer::Echo: return req;
    case WriteAnswer::Status: return StatusReply(req[0], kStatusOk);
    }
    return std::nullopt;
}

std::optional<T64ByteArr> SimDevice::apply(const T64ByteArr& req, std::chrono::steady_clock::time_point now)
{
    DeviceState& s = state_;
    const std::uint8_t cmd = req[0];
    switch (cmd) {
    case CMD_READ_VERSION: return s.version;

    case CMD_READ_ALARM_DELAY: {
        T64ByteArr r = StatusReply(cmd, kStatusOk);
        r[2] = std::uint8_t(s.alarmDelay >> 8);
        r[3] = std::uint8_t(s.alarmDelay);
        return r;
    }
    case CMD_SET_ALARM_DELAY:
        // The device keeps tens of milliseconds: 30 reads back as 3, 125 as 12.
        s.alarmDelay = std::uint16_t(((req[2] << 8) | req[3]) / 10);
        return std::nullopt;

    case CMD_READ_CLOCK: {
        T64ByteArr r = StatusReply(cmd, kStatusOk);
        auto clock = s.clock;
        if (s.clockSetAt)
            clock =
                AdvancePackedTime(clock, std::chrono::duration_cast<std::chrono::seconds>(now - *s.clockSetAt).count());
        std::copy(clock.begin(), clock.end(), r.begin() + 4);
        return r;
    }
    case CMD_SET_CLOCK:
        std::copy(req.begin() + 4, req.begin() + 8, s.clock.begin());
        s.clockSetAt = now;
        return std::nullopt;

    case CMD_READ_FLAGS: {
        T64ByteArr r = StatusReply(cmd, kStatusOk);
        std::copy(s.settings.begin(), s.settings.end(), r.begin() + 4);
        return r;
    }
    case CMD_WRITE_FLAGS: std::copy(req.begin() + 4, req.begin() + 8, s.settings.begin()); return std::nullopt;

    case CMD_SET_MOTION: {
        s.motionOn = (req[3] & 0x20) != 0;
        T64ByteArr r = StatusReply(cmd, kStatusOk);
        r[3] = s.motionOn ? 0x20 : 0x00;
        return r;
    }

    case CMD_ERASE_LOG_1:
        s.eraseArmed = GuardMatches(req, s.eraseGuard);
        return StatusReply(cmd, s.eraseArmed ? kStatusOk : kStatusRefused);
    case CMD_ERASE_LOG_2: {
        const bool armed = s.eraseArmed;
        s.eraseArmed = false;
        if (armed) {
            s.log.clear();
            s.lastBlock.reset();
        }
        return StatusReply(cmd, armed ? kStatusOk : kStatusRefused);
    }
    case CMD_FILL_LOG: {
        const bool ok = GuardMatches(req, s.eraseGuard);
        if (ok) {
            s.log = GenerateLog(kLogCapacity, s.fillSeed);
            s.lastBlock.reset();
        }
        return StatusReply(cmd, ok ? kStatusOk : kStatusRefused);
    }

    case CMD_LOG_START:
    case CMD_LOG_NEXT:
    case CMD_LOG_REPEAT: {
        const std::size_t b = *blockFor(req);
        // Past the end the cursor stops moving: the reply is all erased entries anyway.
        s.lastBlock = std::min(b, BlockCount(s.log.size()));
        return LogBlock(s.log, b);
    }

    case CMD_WRITE_ID_SLOT:
    case CMD_WRITE_TEST_SLOT: {
        SlotMemory& mem = cmd == CMD_WRITE_ID_SLOT ? s.idSlots : s.testSlots;
        if (req[3] < kSlotCount)
            std::copy(req.begin() + 4, req.begin() + 8, mem[req[3]].begin());
        return std::nullopt;
    }
    case CMD_READ_SERIAL: return SerialReply(cmd, s.idSlots);
    case CMD_READ_TEST_SERIAL: return SerialReply(cmd, s.testSlots);

    case CMD_RADIO_RESET_1: s.radioResetArmed = req[1] == 0x01; return std::nullopt;
    case CMD_RADIO_RESET_2:
        if (s.radioResetArmed && req[1] == 0 && req[2] == 0 && req[3] == 0)
            ++s.radioResets;
        s.radioResetArmed = false;
        return std::nullopt;

    default: return std::nullopt;
    }
}

std::optional<std::array<std::uint8_t, 5>> EncodeSerial(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    std::string digits = text;
    std::uint8_t letter = 0;
    if (!std::isdigit(static_cast<unsigned char>(digits.back()))) {
        letter = static_cast<std::uint8_t>(digits.back());
        digits.pop_back();
    }
    if (digits.empty())
        return std::nullopt;
    std::size_t start = (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
    if (start == digits.size())
        return std::nullopt;
    for (std::size_t i = start; i < digits.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(digits[i])))
            return std::nullopt;
    errno = 0;
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    return std::array<std::uint8_t, 5> {std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8),
                                        std::uint8_t(u), letter};
}

} // namespace myrk5::sim
