// Fault injection between the host and a SimDevice: lost requests, damaged log entries,
// spoilt, repeated and reordered replies, device quirks, unplug after a number of reports.
// The server applies the latency and sends the replies that go apart from the stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "sim/sim_device.h"

namespace myrk5::sim {

inline constexpr std::uint32_t kForever = std::numeric_limits<std::uint32_t>::max();

// A dropped request never reaches the device: no reply and no change of state, so a
// re-sent CMD_LOG_NEXT asks for the same block again.
struct DropRule {
    enum Kind {
        Index, // the request with this index (counted from 0 since the server started)
        Command, // requests with this command code
        From, // every request from this index on
        Block, // log requests that would be served this block
    };
    Kind kind = Index;
    std::uint32_t value = 0;
    std::uint32_t times = kForever; // Command and Block: how many matching requests are lost
};

// Damage to one entry of the log replies that serve a block, for the first `times` of them.
struct DamageRule {
    enum Kind {
        BadEvent, // event code 0x0B
        BadDate, // month 0
    };
    Kind kind = BadEvent;
    std::uint32_t block = 0;
    std::uint32_t entry = 0; // 0..7
    std::uint32_t times = 1;
};

// What happens to a reply. Only the first rule that hits a reply applies to it.
struct ReplyFault {
    enum Kind {
        Garble, // every byte inverted
        Short, // only the first 8 bytes arrive; the rest reads as zeros
        Late, // sent after `delay`, when the host has given it up; later replies wait behind it
        Lost, // the request takes effect, but its reply never arrives
        Duplicate, // sent as usual, and once more `delay` after that, apart from the stream
        Overtaken, // sent `delay` after its turn, apart from the stream: later replies go before it
    };
    // Which replies it hits.
    enum Match {
        Index, // the reply to request `index` (counted from 0 since the plan was set)
        Every, // the replies to every `index`-th request: index-1, 2*index-1, ...
        Write, // the device's answers to the writes of command `index` (DeviceState::writeAnswer)
    };
    Kind kind = Garble;
    std::uint32_t index = 0;
    std::chrono::milliseconds delay {0};
    Match match = Index;
    std::uint32_t times = kForever; // Every and Write: how many replies it hits
};

struct FaultPlan {
    std::chrono::milliseconds latency {0};
    std::vector<DropRule> drops {}; // the {} let a designated initializer leave them out quietly
    std::vector<DamageRule> damages {};
    std::vector<ReplyFault> replies {};
    std::optional<std::uint64_t> unplugAfter {}; // requests received; 0 = as soon as a host connects
    // Log replies serving this block or a later one come back as 64 zero bytes.
    std::optional<std::uint32_t> zeroLogFrom {};
    // CMD_LOG_REPEAT serves the block before the cursor's (block 0 at block 0 or before
    // any), and the cursor stays where it was.
    bool repeatServesPrevious = false;
    // Commands the device answers as usual, a refusal turned into ok, but does not apply.
    std::vector<std::uint8_t> ignored {};

    bool empty() const
    {
        return latency.count() == 0 && drops.empty() && damages.empty() && replies.empty() && !unplugAfter &&
            !zeroLogFrom && !repeatServesPrevious && ignored.empty();
    }
};

// Applies a FaultPlan around SimDevice::handle; keeps the per-rule counts.
class FaultInjector {
public:
    struct Outcome {
        std::optional<T64ByteArr> reply;
        bool dropped = false;
        int damagedEntries = 0;
        std::chrono::milliseconds delay {0}; // held back this long before it is sent
        // A report sent apart from the stream, `after` past the reply's turn (latency and
        // delay): replies to later requests may go out before it.
        struct Aside {
            std::chrono::milliseconds after {0};
            T64ByteArr data {};
        };
        std::optional<Aside> aside;
    };

    explicit FaultInjector(FaultPlan plan = {});

    Outcome process(SimDevice& device, const T64ByteArr& request);
    // True once unplugAfter requests have been processed.
    bool unplugDue() const { return plan_.unplugAfter && requests_ >= *plan_.unplugAfter; }
    std::uint64_t requests() const { return requests_; }
    // The unplug has happened; a device plugged in again stays.
    void disarmUnplug() { plan_.unplugAfter.reset(); }
    const FaultPlan& plan() const { return plan_; }

private:
    bool shouldDrop(const SimDevice& device, const T64ByteArr& request);
    std::optional<std::size_t> blockFor(const SimDevice& device, const T64ByteArr& request) const;
    // The device's reply, with the plan's quirks; write: the request is one that carries no
    // reply of its own.
    std::optional<T64ByteArr> serve(SimDevice& device, const T64ByteArr& request, bool& write) const;
    const ReplyFault* replyFaultFor(std::uint8_t command, bool write);
    int damage(std::size_t block, T64ByteArr& reply);

    FaultPlan plan_;
    std::vector<std::uint32_t> dropHits_; // per drop rule
    std::vector<std::uint32_t> damageHits_; // per damage rule
    std::vector<std::uint32_t> replyHits_; // per reply fault
    std::uint64_t requests_ = 0;
};

// Parsers of the command-line forms; nothing on a malformed text.
//   drop:   index:N | cmd:HH[:T] | from:N | block:B[:T]       (block default T = 1)
//   damage: event:B:E[:T] | date:B:E[:T]                        (default T = 1)
std::optional<DropRule> ParseDropRule(const std::string& text);
std::optional<DamageRule> ParseDamageRule(const std::string& text);
//   reply:  garble:N | short:N | late:N:MS | lost:N | dup:N:MS | overtaken:N:MS
//           (N: the request's index) | dup-every:K:MS[:T] | late-write:HH:MS[:T]  (default T: always)
std::optional<ReplyFault> ParseReplyFault(const std::string& text);

} // namespace myrk5::sim
