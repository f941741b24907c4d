#include "acquisition/logreader.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace myrk5 {

LogReader::LogReader(Limits limits) : limits_(limits) { startPass(); }

void LogReader::startPass()
{
    cur_.clear();
    suspect_ = false;
    curDamaged_.clear();
    curRaw_ = std::make_shared<std::vector<T64ByteArr>>();
    best_.reset();
    confirming_ = doubt_ = draining_ = false;
    repeats_ = resends_ = stuck_ = 0;
    want(Expect::Start, Ask::Start, Note::SentInit);
}

void LogReader::want(Expect e, Ask a, Note n)
{
    if (e == Expect::Next)
        late_.reset();
    expect_ = e;
    due_ = Request {a, n};
}

void LogReader::sent() { due_.reset(); }

void LogReader::answered(const CheckedBlock& b)
{
    if (finished() || draining_)
        return;
    silent_ = 0;
    switch (expect_) {
    case Expect::Start: takeWanted(b); return;
    case Expect::Next:
        if (sameAsHeld(b)) {
            // The block held again: the NEXT was lost, or this is a copy of the last answer.
            doubt_ = true;
            if (++stuck_ > limits_.resends) {
                end_ = End::Stuck;
                due_.reset();
                return;
            }
            resync();
            return;
        }
        takeWanted(b);
        return;
    case Expect::Probe:
        if (!sameAsHeld(b)) {
            // The cursor moved: this is the block wanted, as the NEXT's late answer (if it
            // came) says too.
            if (!late_ || *late_ == b.raw)
                suspect_ = false;
            takeWanted(b);
            return;
        }
        // The block held: the NEXT was lost on its way, or its answer was, on a device whose
        // REPEAT does not serve the cursor's block. Only another reading can tell.
        if (late_)
            doubt_ = true;
        doubt_ |= std::exchange(suspect_, false);
        // The cursor is still on the block held: the NEXT is sent again, a few times.
        if (++stuck_ > limits_.resends) {
            end_ = End::Stuck;
            due_.reset();
            return;
        }
        want(Expect::Next, Ask::Next, Note::Sent);
        return;
    case Expect::Repeat: {
        // A repeat brings the damaged block again: its whole entries must be the same.
        bool same = !sameAsHeld(b);
        for (int k = 0; same && k < 8; ++k) {
            const auto bit = std::uint8_t(1u << k);
            if ((best_->damagedEntries & bit) || (b.damagedEntries & bit))
                continue;
            same = std::equal(b.raw.begin() + 8 * k, b.raw.begin() + 8 * k + 8, best_->raw.begin() + 8 * k);
        }
        if (!same) {
            // Not the block asked for again: nothing read since the start can be placed for sure.
            doubt_ = true;
            if (++pass_ >= limits_.passes) {
                end_ = End::InDoubt;
                due_.reset();
                return;
            }
            startPass();
            return;
        }
        if (!b.damaged) {
            if (confirming_) {
                accept(b);
                return;
            }
            // A clean answer after damage is asked for once more; that one is stored.
            confirming_ = true;
            want(Expect::Repeat, Ask::Repeat, Note::Sent);
            return;
        }
        confirming_ = false;
        if (std::popcount(b.damagedEntries) < std::popcount(best_->damagedEntries))
            best_ = b;
        if (repeats_ >= limits_.repeats) {
            accept(*best_);
            return;
        }
        ++repeats_;
        want(Expect::Repeat, Ask::Repeat, Note::ReSent);
        return;
    }
    case Expect::Barrier: return; // a block is never the barrier's answer
    }
}

void LogReader::takeWanted(const CheckedBlock& b)
{
    stuck_ = 0;
    if (!b.damaged) {
        accept(b);
        return;
    }
    best_ = b;
    confirming_ = false;
    repeats_ = 1;
    want(Expect::Repeat, Ask::Repeat, Note::ReSent);
}

void LogReader::accept(const CheckedBlock& b)
{
    cur_.push_back(b.stored);
    curDamaged_.push_back(b.damaged ? b.damagedEntries : 0);
    curRaw_->push_back(b.raw);
    heldRaw_ = b.raw;
    best_.reset();
    confirming_ = false;
    repeats_ = resends_ = 0;
    if (b.endsLog) {
        draining_ = true;
        due_.reset();
        return;
    }
    if (cur_.size() >= limits_.blocks) {
        end_ = End::Full;
        due_.reset();
        return;
    }
    want(Expect::Next, Ask::Next, Note::Sent);
}

void LogReader::resync()
{
    if (expect_ != Expect::Barrier)
        beforeBarrier_ = expect_;
    want(Expect::Barrier, Ask::Barrier, Note::ReTry);
}

void LogReader::timedOut()
{
    if (finished() || draining_)
        return;
    // Only a NEXT lost leaves the cursor's place in question: a START brings block 0 again,
    // and a REPEAT does not move it.
    const Expect asked = expect_ == Expect::Barrier ? beforeBarrier_ : expect_;
    if (asked == Expect::Next || asked == Expect::Probe)
        suspect_ = true;
    // Silence in a row, or the log requests unanswered while the barriers are: given up.
    if (++silent_ > limits_.resends || ++resends_ > 2 * limits_.resends) {
        end_ = End::Silent;
        due_.reset();
        return;
    }
    resync();
}

void LogReader::barrierAnswered()
{
    if (expect_ != Expect::Barrier)
        return;
    silent_ = 0;
    switch (beforeBarrier_) {
    case Expect::Start: want(Expect::Start, Ask::Start, Note::ReTry); return;
    case Expect::Repeat: want(Expect::Repeat, Ask::Repeat, Note::ReTry); return;
    case Expect::Next:
    case Expect::Probe:
    case Expect::Barrier:
        // Where is the cursor: on the block held, or on the one wanted?
        want(Expect::Probe, Ask::Repeat, Note::ReTry);
        return;
    }
}

void LogReader::drained()
{
    if (!draining_)
        return;
    draining_ = false;
    doubt_ |= std::exchange(suspect_, false);
    if (!doubt_ || (prev_ && *prev_ == cur_)) {
        end_ = End::Complete;
        return;
    }
    if (pass_ + 1 >= limits_.passes) {
        inDoubt_.clear();
        const std::size_t n = std::max(cur_.size(), prev_ ? prev_->size() : 0);
        for (std::size_t i = 0; i < n; ++i)
            if (!prev_ || i >= prev_->size() || i >= cur_.size() || (*prev_)[i] != cur_[i])
                inDoubt_.push_back(int(i));
        end_ = End::InDoubt;
        return;
    }
    prev_ = cur_;
    prevDamaged_ = curDamaged_;
    ++pass_;
    startPass();
}

const std::vector<T64ByteArr>& LogReader::blocks() const
{
    if (end_ == End::Complete || end_ == End::InDoubt || !prev_)
        return cur_;
    return *prev_;
}

int LogReader::damagedBlocks() const
{
    const auto& marks = &blocks() == &cur_ ? curDamaged_ : prevDamaged_;
    return int(std::count_if(marks.begin(), marks.end(), [](std::uint8_t m) { return m != 0; }));
}

} // namespace myrk5
