#include "sim/faults.h"

#include <algorithm>
#include <charconv>

namespace myrk5::sim {

FaultInjector::FaultInjector(FaultPlan plan)
    : plan_(std::move(plan)), dropHits_(plan_.drops.size(), 0), damageHits_(plan_.damages.size(), 0),
      replyHits_(plan_.replies.size(), 0)
{
}

std::optional<std::size_t> FaultInjector::blockFor(const SimDevice& device, const T64ByteArr& req) const
{
    if (plan_.repeatServesPrevious && req[0] == CMD_LOG_REPEAT) {
        const std::size_t cursor = device.state().lastBlock.value_or(0);
        return cursor > 0 ? cursor - 1 : 0;
    }
    return device.blockFor(req);
}

bool FaultInjector::shouldDrop(const SimDevice& device, const T64ByteArr& req)
{
    const std::uint64_t index = requests_;
    bool drop = false;
    for (std::size_t i = 0; i < plan_.drops.size(); ++i) {
        const DropRule& r = plan_.drops[i];
        bool match = false;
        switch (r.kind) {
        case DropRule::Index: match = index == r.value; break;
        case DropRule::From: match = index >= r.value; break;
        case DropRule::Command: match = req[0] == r.value; break;
        case DropRule::Block: {
            const auto b = blockFor(device, req);
            match = b && *b == r.value;
            break;
        }
        }
        if (!match)
            continue;
        if (r.kind == DropRule::Command || r.kind == DropRule::Block) {
            if (dropHits_[i] >= r.times)
                continue;
            ++dropHits_[i];
        }
        drop = true;
    }
    return drop;
}

std::optional<T64ByteArr> FaultInjector::serve(SimDevice& device, const T64ByteArr& req, bool& write) const
{
    const std::uint8_t cmd = req[0];
    const auto now = std::chrono::steady_clock::now();
    if (std::find(plan_.ignored.begin(), plan_.ignored.end(), cmd) != plan_.ignored.end()) {
        const DeviceState before = device.state();
        auto reply = device.handle(req, now, write);
        device.state() = before;
        // The commands that can refuse: an ignored one says it did as told.
        if (reply && !write && (cmd == CMD_ERASE_LOG_1 || cmd == CMD_ERASE_LOG_2 || cmd == CMD_FILL_LOG))
            (*reply)[1] = kStatusOk;
        return reply;
    }
    if (plan_.repeatServesPrevious && cmd == CMD_LOG_REPEAT) {
        write = false;
        return SimDevice::LogBlock(device.state().log, *blockFor(device, req));
    }
    return device.handle(req, now, write);
}

const ReplyFault* FaultInjector::replyFaultFor(std::uint8_t command, bool write)
{
    const std::uint64_t index = requests_ - 1;
    for (std::size_t i = 0; i < plan_.replies.size(); ++i) {
        const ReplyFault& f = plan_.replies[i];
        bool match = false;
        switch (f.match) {
        case ReplyFault::Index: match = index == f.index; break;
        case ReplyFault::Every: match = f.index > 0 && (index + 1) % f.index == 0; break;
        case ReplyFault::Write: match = write && command == f.index; break;
        }
        if (!match)
            continue;
        if (f.match != ReplyFault::Index) {
            if (replyHits_[i] >= f.times)
                continue;
            ++replyHits_[i];
        }
        return &f;
    }
    return nullptr;
}

int FaultInjector::damage(std::size_t block, T64ByteArr& reply)
{
    if (plan_.zeroLogFrom && block >= *plan_.zeroLogFrom) {
        reply.fill(0x00);
        return int(kEntriesPerBlock);
    }
    int count = 0;
    for (std::size_t i = 0; i < plan_.damages.size(); ++i) {
        const DamageRule& r = plan_.damages[i];
        if (r.block != block || r.entry >= kEntriesPerBlock || damageHits_[i] >= r.times)
            continue;
        ++damageHits_[i];
        std::uint8_t* e = reply.data() + r.entry * 8;
        if (r.kind == DamageRule::BadEvent) {
            e[0] = 0x0B;
        } else {
            // Month 0: a date the download's check refuses.
            const PackedTime t = PackedTime::FromBytes(std::span<const std::uint8_t, 4>(e + 4, 4));
            const auto damaged = PackedTime::FromFields(t.Year(), 0, t.Day(), t.Hour(), t.Minute(), t.Second()).Bytes();
            std::copy(damaged.begin(), damaged.end(), e + 4);
        }
        ++count;
    }
    return count;
}

FaultInjector::Outcome FaultInjector::process(SimDevice& device, const T64ByteArr& req)
{
    Outcome out;
    const bool drop = shouldDrop(device, req);
    ++requests_;
    if (drop) {
        out.dropped = true;
        return out;
    }
    const auto block = blockFor(device, req);
    bool write = false;
    out.reply = serve(device, req, write);
    if (!out.reply)
        return out;
    const ReplyFault* f = replyFaultFor(req[0], write);
    if (f) {
        switch (f->kind) {
        case ReplyFault::Garble:
            for (auto& b : *out.reply)
                b = std::uint8_t(~b);
            return out;
        case ReplyFault::Short: std::fill(out.reply->begin() + 8, out.reply->end(), 0x00); return out;
        case ReplyFault::Late: out.delay = f->delay; return out;
        case ReplyFault::Lost: out.reply.reset(); return out;
        case ReplyFault::Duplicate:
        case ReplyFault::Overtaken: break; // the reply as it is, damage included
        }
    }
    if (block)
        out.damagedEntries = damage(*block, *out.reply);
    if (f) {
        out.aside = Outcome::Aside {f->delay, *out.reply};
        if (f->kind == ReplyFault::Overtaken)
            out.reply.reset();
    }
    return out;
}

namespace {

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p - start));
        if (p == std::string::npos)
            return parts;
        start = p + 1;
    }
}

std::optional<std::uint32_t> Number(std::string s, int base = 10)
{
    if (base == 16 && (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0))
        s.erase(0, 2);
    std::uint32_t v = 0;
    const char* end = s.data() + s.size();
    const auto [p, ec] = std::from_chars(s.data(), end, v, base);
    if (s.empty() || ec != std::errc() || p != end)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<DropRule> ParseDropRule(const std::string& text)
{
    const auto parts = Split(text, ':');
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    DropRule r;
    const std::string& kind = parts[0];
    const bool counted = kind == "cmd" || kind == "block";
    if (kind == "index")
        r.kind = DropRule::Index;
    else if (kind == "from")
        r.kind = DropRule::From;
    else if (kind == "cmd")
        r.kind = DropRule::Command;
    else if (kind == "block")
        r.kind = DropRule::Block;
    else
        return std::nullopt;
    if (parts.size() == 3 && !counted)
        return std::nullopt;
    const auto value = Number(parts[1], kind == "cmd" ? 16 : 10);
    if (!value || (kind == "cmd" && *value > 0xFF))
        return std::nullopt;
    r.value = *value;
    r.times = kind == "block" ? 1 : kForever;
    if (parts.size() == 3) {
        const auto times = Number(parts[2]);
        if (!times)
            return std::nullopt;
        r.times = *times;
    }
    return r;
}

std::optional<DamageRule> ParseDamageRule(const std::string& text)
{
    const auto parts = Split(text, ':');
    if (parts.size() < 3 || parts.size() > 4)
        return std::nullopt;
    DamageRule r;
    if (parts[0] == "event")
        r.kind = DamageRule::BadEvent;
    else if (parts[0] == "date")
        r.kind = DamageRule::BadDate;
    else
        return std::nullopt;
    const auto block = Number(parts[1]);
    const auto entry = Number(parts[2]);
    if (!block || !entry || *entry >= kEntriesPerBlock)
        return std::nullopt;
    r.block = *block;
    r.entry = *entry;
    if (parts.size() == 4) {
        const auto times = Number(parts[3]);
        if (!times)
            return std::nullopt;
        r.times = *times;
    }
    return r;
}

std::optional<ReplyFault> ParseReplyFault(const std::string& text)
{
    struct Form {
        const char* name;
        ReplyFault::Kind kind;
        ReplyFault::Match match;
        bool delay;
    };
    static constexpr Form kForms[] = {
        {"garble", ReplyFault::Garble, ReplyFault::Index, false},
        {"short", ReplyFault::Short, ReplyFault::Index, false},
        {"lost", ReplyFault::Lost, ReplyFault::Index, false},
        {"late", ReplyFault::Late, ReplyFault::Index, true},
        {"dup", ReplyFault::Duplicate, ReplyFault::Index, true},
        {"overtaken", ReplyFault::Overtaken, ReplyFault::Index, true},
        {"dup-every", ReplyFault::Duplicate, ReplyFault::Every, true},
        {"late-write", ReplyFault::Overtaken, ReplyFault::Write, true},
    };
    const auto parts = Split(text, ':');
    const auto form =
        std::find_if(std::begin(kForms), std::end(kForms), [&](const Form& f) { return parts[0] == f.name; });
    if (form == std::end(kForms))
        return std::nullopt;
    const std::size_t fixed = form->delay ? 3 : 2;
    const bool counted = form->match != ReplyFault::Index;
    if (parts.size() != fixed && !(counted && parts.size() == fixed + 1))
        return std::nullopt;
    ReplyFault f;
    f.kind = form->kind;
    f.match = form->match;
    const auto value = Number(parts[1], f.match == ReplyFault::Write ? 16 : 10);
    if (!value || (f.match == ReplyFault::Write && *value > 0xFF) || (f.match == ReplyFault::Every && *value == 0))
        return std::nullopt;
    f.index = *value;
    if (form->delay) {
        const auto ms = Number(parts[2]);
        if (!ms)
            return std::nullopt;
        f.delay = std::chrono::milliseconds(*ms);
    }
    if (parts.size() == fixed + 1) {
        const auto times = Number(parts[fixed]);
        if (!times)
            return std::nullopt;
        f.times = *times;
    }
    return f;
}

} // namespace myrk5::sim
