#include "sim/faults.h"

#include <algorithm>
#include <charconv>

namespace myrk5::sim {

FaultInjector::FaultInjector(FaultPlan plan)
    : plan_(std::move(plan)), dropHits_(plan_.drops.size(), 0), damageHits_(plan_.damages.size(), 0) {}

bool FaultInjector::shouldDrop(const SimDevice& device, const T64ByteArr& req) {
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
            const auto b = device.blockFor(req);
            match = b && *b == r.value;
            break;
        }
        }
        if (!match) continue;
        if (r.kind == DropRule::Command || r.kind == DropRule::Block) {
            if (dropHits_[i] >= r.times) continue;
            ++dropHits_[i];
        }
        drop = true;
    }
    return drop;
}

FaultInjector::Outcome FaultInjector::process(SimDevice& device, const T64ByteArr& req) {
    Outcome out;
    const bool drop = shouldDrop(device, req);
    ++requests_;
    if (drop) {
        out.dropped = true;
        return out;
    }
    const auto block = device.blockFor(req);
    out.reply = device.handle(req);
    if (out.reply) {
        for (const ReplyFault& f : plan_.replies) {
            if (f.index != requests_ - 1) continue;
            switch (f.kind) {
            case ReplyFault::Garble:
                for (auto& b : *out.reply) b = std::uint8_t(~b);
                break;
            case ReplyFault::Short: std::fill(out.reply->begin() + 8, out.reply->end(), 0x00); break;
            case ReplyFault::Late: out.delay = f.delay; break;
            case ReplyFault::Lost: out.reply.reset(); break;
            }
            return out;
        }
    }
    if (!block || !out.reply) return out;
    if (plan_.zeroLogFrom && *block >= *plan_.zeroLogFrom) {
        out.reply->fill(0x00);
        out.damagedEntries = int(kEntriesPerBlock);
        return out;
    }
    for (std::size_t i = 0; i < plan_.damages.size(); ++i) {
        const DamageRule& r = plan_.damages[i];
        if (r.block != *block || r.entry >= kEntriesPerBlock || damageHits_[i] >= r.times) continue;
        ++damageHits_[i];
        std::uint8_t* e = out.reply->data() + r.entry * 8;
        if (r.kind == DamageRule::BadEvent) {
            e[0] = 0x0B;
        } else {
            // Month 0: a date the download's check refuses.
            const TPackedTime t = TPackedTime::FromBytes(std::span<const std::uint8_t, 4>(e + 4, 4));
            const auto damaged =
                TPackedTime::FromFields(t.Year(), 0, t.Day(), t.Hour(), t.Minute(), t.Second()).Bytes();
            std::copy(damaged.begin(), damaged.end(), e + 4);
        }
        ++out.damagedEntries;
    }
    return out;
}

namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p - start));
        if (p == std::string::npos) return parts;
        start = p + 1;
    }
}

std::optional<std::uint32_t> Number(std::string s, int base = 10) {
    if (base == 16 && (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0)) s.erase(0, 2);
    std::uint32_t v = 0;
    const char* end = s.data() + s.size();
    const auto [p, ec] = std::from_chars(s.data(), end, v, base);
    if (s.empty() || ec != std::errc() || p != end) return std::nullopt;
    return v;
}

}  // namespace

std::optional<DropRule> ParseDropRule(const std::string& text) {
    const auto parts = Split(text, ':');
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    DropRule r;
    const std::string& kind = parts[0];
    const bool counted = kind == "cmd" || kind == "block";
    if (kind == "index") r.kind = DropRule::Index;
    else if (kind == "from") r.kind = DropRule::From;
    else if (kind == "cmd") r.kind = DropRule::Command;
    else if (kind == "block") r.kind = DropRule::Block;
    else return std::nullopt;
    if (parts.size() == 3 && !counted) return std::nullopt;
    const auto value = Number(parts[1], kind == "cmd" ? 16 : 10);
    if (!value || (kind == "cmd" && *value > 0xFF)) return std::nullopt;
    r.value = *value;
    r.times = kind == "block" ? 1 : kForever;
    if (parts.size() == 3) {
        const auto times = Number(parts[2]);
        if (!times) return std::nullopt;
        r.times = *times;
    }
    return r;
}

std::optional<DamageRule> ParseDamageRule(const std::string& text) {
    const auto parts = Split(text, ':');
    if (parts.size() < 3 || parts.size() > 4) return std::nullopt;
    DamageRule r;
    if (parts[0] == "event") r.kind = DamageRule::BadEvent;
    else if (parts[0] == "date") r.kind = DamageRule::BadDate;
    else return std::nullopt;
    const auto block = Number(parts[1]);
    const auto entry = Number(parts[2]);
    if (!block || !entry || *entry >= kEntriesPerBlock) return std::nullopt;
    r.block = *block;
    r.entry = *entry;
    if (parts.size() == 4) {
        const auto times = Number(parts[3]);
        if (!times) return std::nullopt;
        r.times = *times;
    }
    return r;
}

std::optional<ReplyFault> ParseReplyFault(const std::string& text) {
    const auto parts = Split(text, ':');
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    ReplyFault f;
    if (parts[0] == "garble") f.kind = ReplyFault::Garble;
    else if (parts[0] == "short") f.kind = ReplyFault::Short;
    else if (parts[0] == "late") f.kind = ReplyFault::Late;
    else if (parts[0] == "lost") f.kind = ReplyFault::Lost;
    else return std::nullopt;
    if ((f.kind == ReplyFault::Late) != (parts.size() == 3)) return std::nullopt;
    const auto index = Number(parts[1]);
    if (!index) return std::nullopt;
    f.index = *index;
    if (parts.size() == 3) {
        const auto ms = Number(parts[2]);
        if (!ms) return std::nullopt;
        f.delay = std::chrono::milliseconds(*ms);
    }
    return f;
}

}  // namespace myrk5::sim
