#include "sim/devsim_options.h"

#include <charconv>

#include "protocol/identity.h"

namespace myrk5::sim {

namespace {

struct ModelName {
    const char* name;
    std::uint16_t pid;
};
constexpr ModelName kModelNames[] = {
    {"zl5", PID_ZL5},
    {"ov5x", PID_OV5X},
    {"ov5", PID_OV5},
    {"lm", PIDLM},
    {"zl5-drive", PID_ZL5_DRIVE},
    {"ov5x-drive", PID_OV5X_DRIVE},
    {"ov5-drive", PID_OV5_DRIVE},
};

template <class T> bool ParseNumber(const std::string& s, T& out, int base = 10)
{
    std::string t = s;
    if (base == 16 && (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0))
        t = t.substr(2);
    const char* end = t.data() + t.size();
    const auto [p, ec] = std::from_chars(t.data(), end, out, base);
    return !t.empty() && ec == std::errc() && p == end;
}

} // namespace

std::optional<std::uint16_t> PidForModelName(const std::string& name)
{
    for (const auto& m : kModelNames)
        if (name == m.name)
            return m.pid;
    return std::nullopt;
}

std::optional<DevsimConfig> ParseDevsimArgs(const std::vector<std::string>& args, const std::string& envDir,
                                            std::string& error)
{
    DevsimConfig c;
    c.dir = envDir;
    c.vid = VID;
    c.pid = PID_ZL5;
    bool modelGiven = false;
    bool pidGiven = false;
    const auto fail = [&](const std::string& msg) {
        error = msg;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            c.help = true;
            return c;
        }
        if (a == "--verbose" || a == "-v") {
            c.verbose = true;
            continue;
        }
        if (a == "--uhid") {
#ifdef _WIN32
            return fail("--uhid needs Linux (its /dev/uhid)");
#else
            c.uhid = true;
            continue;
#endif
        }
        if (a == "--second-collection") {
            c.secondCollection = true;
            continue;
        }
        if (a == "--repeat-serves-previous") {
            c.faults.repeatServesPrevious = true;
            continue;
        }
        if (a.rfind("--", 0) != 0)
            return fail("unexpected argument: " + a);
        if (i + 1 >= args.size())
            return fail(a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--dir") {
            c.dir = v;
        } else if (a == "--model") {
            const auto pid = PidForModelName(v);
            if (!pid)
                return fail("unknown model \"" + v + "\" (zl5, ov5x, ov5, lm, zl5-drive, ov5x-drive, ov5-drive)");
            c.pid = *pid;
            modelGiven = true;
        } else if (a == "--pid") {
            if (!ParseNumber(v, c.pid, 16))
                return fail("--pid wants up to four hex digits, not \"" + v + "\"");
            pidGiven = true;
        } else if (a == "--vid") {
            if (!ParseNumber(v, c.vid, 16))
                return fail("--vid wants up to four hex digits, not \"" + v + "\"");
        } else if (a == "--name") {
            c.name = v;
        } else if (a == "--log") {
            c.logFile = v;
        } else if (a == "--generate") {
            std::size_t n = 0;
            if (!ParseNumber(v, n) || n > kLogCapacity)
                return fail("--generate wants a number of entries from 0 to " + std::to_string(kLogCapacity));
            c.generate = n;
        } else if (a == "--seed") {
            if (!ParseNumber(v, c.seed))
                return fail("--seed wants a number, not \"" + v + "\"");
        } else if (a == "--team-member") {
            std::size_t m = 0;
            if (!ParseNumber(v, m))
                return fail("--team-member wants a number, not \"" + v + "\"");
            c.teamMember = m;
        } else if (a == "--latency") {
            unsigned ms = 0;
            if (!ParseNumber(v, ms))
                return fail("--latency wants milliseconds, not \"" + v + "\"");
            c.faults.latency = std::chrono::milliseconds(ms);
        } else if (a == "--drop") {
            const auto r = ParseDropRule(v);
            if (!r)
                return fail("bad --drop \"" + v + "\" (index:N, cmd:HH[:T], from:N, block:B[:T])");
            c.faults.drops.push_back(*r);
        } else if (a == "--damage") {
            const auto r = ParseDamageRule(v);
            if (!r)
                return fail("bad --damage \"" + v + "\" (event:B:E[:T] or date:B:E[:T], E = 0..7)");
            c.faults.damages.push_back(*r);
        } else if (a == "--reply-fault") {
            const auto r = ParseReplyFault(v);
            if (!r)
                return fail("bad --reply-fault \"" + v +
                            "\" (garble:N, short:N, late:N:MS, lost:N, dup:N:MS, overtaken:N:MS, dup-every:K:MS[:T], "
                            "late-write:HH:MS[:T])");
            c.faults.replies.push_back(*r);
        } else if (a == "--ignore") {
            std::uint8_t code = 0;
            if (!ParseNumber(v, code, 16))
                return fail("--ignore wants a command code of two hex digits, not \"" + v + "\"");
            c.faults.ignored.push_back(code);
        } else if (a == "--zero-log-from") {
            std::uint32_t n = 0;
            if (!ParseNumber(v, n))
                return fail("--zero-log-from wants a block number, not \"" + v + "\"");
            c.faults.zeroLogFrom = n;
        } else if (a == "--unplug-after") {
            std::uint64_t n = 0;
            if (!ParseNumber(v, n))
                return fail("--unplug-after wants a number of reports, not \"" + v + "\"");
            c.faults.unplugAfter = n;
        } else if (a == "--answer-writes") {
            if (v == "echo")
                c.answerWrites = WriteAnswer::Echo;
            else if (v == "status")
                c.answerWrites = WriteAnswer::Status;
            else if (v == "none")
                c.answerWrites = WriteAnswer::None;
            else
                return fail("--answer-writes wants echo, status or none, not \"" + v + "\"");
        } else if (a == "--version") {
            c.version = v;
        } else if (a == "--serial") {
            c.serial = v;
        } else if (a == "--erase-guard") {
            if (!ParseEraseGuard(v, c.eraseGuard))
                return fail("--erase-guard wants six hex digits, not \"" + v + "\"");
        } else if (a == "--refuse-open") {
            if (v.empty())
                return fail("--refuse-open wants the reason hosts are told");
            c.refuseOpen = v;
        } else {
            return fail("unknown option " + a + " (see --help)");
        }
    }
    if (modelGiven && pidGiven)
        return fail("give --model or --pid, not both");
    if (c.logFile && c.generate)
        return fail("give --log or --generate, not both");
    if (c.teamMember && !c.generate)
        return fail("--team-member needs --generate");
    if (c.uhid && !c.refuseOpen.empty())
        return fail("--refuse-open is the virtual bus's; over --uhid the node's permissions refuse");
    if (c.secondCollection && !c.uhid)
        return fail("--second-collection needs --uhid");
    if (!c.uhid && c.dir.empty())
        return fail("no bus directory: give --dir or set MYRK5_VHID_DIR");
    return c;
}

std::string DevsimHelp()
{
    return R"(Usage: myrk5-devsim [options]
Serves one simulated MYRK device on the virtual HID bus until SIGINT or SIGTERM.
When ready it prints one line: the path of its socket (with --uhid: its hidraw node).

  --dir DIR            bus directory (default: $MYRK5_VHID_DIR)
  --uhid               a kernel HID device made through /dev/uhid instead (Linux, root):
                         the program finds it as a real device, through /dev/hidraw
  --second-collection  with --uhid: a second top-level collection in the report descriptor
  --model NAME         zl5 (default), ov5x, ov5, lm, zl5-drive, ov5x-drive, ov5-drive
  --pid HEX            product ID instead of --model
  --vid HEX            vendor ID (default 1209)
  --name NAME          socket name part (with --uhid: in the device's name),
                         [A-Za-z0-9._-]+ (default sim)
  --log FILE           device log from a .log file (raw 8-byte entries)
  --generate N         device log of N generated entries (0..6144; default: empty log)
  --seed S             seed of --generate (default 1)
  --team-member I      with --generate: member I's log of a team on one shift, the team's
                         radio messages at the same times for every member of a seed
  --version TEXT       version reply text (default: model code + " v1.23 R1-0A-1F 7-45.bin")
  --serial TEXT        serial number already in the identity memory, e.g. 12345678 or 1234567A
  --erase-guard HEX6   code the device wants with erase and fill (default 5AE5A5)
  --answer-writes HOW  answer the reports that carry no reply of their own (writes):
                         none (default), echo (the report itself) or status (code + 00)
  --latency MS         delay of every reply
  --drop RULE          no reply (and no effect) for chosen requests; repeatable:
                         index:N      the request N (counted from 0)
                         cmd:HH[:T]   requests with command HH (hex), T times (default always)
                         from:N       every request from N on
                         block:B[:T]  log requests served block B, T times (default 1)
  --damage RULE        damage one entry in log replies; repeatable:
                         event:B:E[:T]  event code 0x0B in entry E (0..7) of block B, T times (default 1)
                         date:B:E[:T]   month 0 in entry E of block B, T times
  --reply-fault RULE   spoil, repeat or hold back chosen replies (N counted from 0); repeatable:
                         garble:N     every byte inverted
                         short:N      only the first 8 bytes arrive, the rest read as zeros
                         late:N:MS    sent MS milliseconds later than the latency; the replies
                                      to later requests wait behind it
                         lost:N       the request takes effect, but its reply never arrives
                         dup:N:MS     sent as usual, and again MS milliseconds later; the
                                      replies to later requests go out as usual meanwhile
                         overtaken:N:MS
                                      held back MS milliseconds; the replies to later requests
                                      go out on time, before it
                         dup-every:K:MS[:T]
                                      dup:N:MS on every K-th request (N = K-1, 2K-1, ...),
                                      T times (default always)
                         late-write:HH:MS[:T]
                                      with --answer-writes: the answer to a write of command
                                      HH (hex) overtaken by MS, T times (default always)
  --zero-log-from B    log replies serving block B and later are all zero bytes
  --repeat-serves-previous
                       the log repeat (27) serves the block before the cursor's (block 0
                         at the start), and the cursor stays where it was
  --ignore HH          command HH (hex) is answered as usual (ok where it answers with a
                         status) but not carried out; repeatable
  --unplug-after N     remove the device after N reports (the program then ends)
  --refuse-open TEXT   hosts cannot open the device and are told TEXT (e.g. "Permission
                         denied"), until the file <socket>.refused is removed
  --verbose            print every request on stderr
  --help               this text
)";
}

} // namespace myrk5::sim
