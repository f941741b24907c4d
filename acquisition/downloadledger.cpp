#include "acquisition/downloadledger.h"

#include <algorithm>
#include <bit>

namespace myrk5 {

DownloadLedger::DownloadLedger(Limits limits) : limits_(limits), due_(Request{LogCommand::Start, Note::SentInit}) {}

std::optional<DownloadLedger::Request> DownloadLedger::due() const
{
    if (finished() || !due_)
        return std::nullopt;
    // Copies of a damaged block cannot be told from the next block by their bytes: the
    // NEXT waits for them.
    if (due_->command == LogCommand::Next && !heldDistinct_ && copiesAwaited())
        return std::nullopt;
    return due_;
}

void DownloadLedger::sent()
{
    if (!due_)
        return;
    // Whatever goes out is asked for the wanted block: a START or NEXT to reach it, a
    // REPEAT to have it again (or, if the NEXT was lost, to find that out).
    out_.push_back({due_->command, true});
    due_.reset();
}

bool DownloadLedger::wantedOut() const
{
    return std::any_of(out_.begin(), out_.end(), [](const Out& o) { return o.wanted; });
}

bool DownloadLedger::copiesAwaited() const
{
    return std::any_of(out_.begin(), out_.end(), [](const Out& o) { return !o.wanted && !o.expired; });
}

bool DownloadLedger::copyOut() const
{
    return !out_.empty() && !out_.front().wanted;
}

void DownloadLedger::ask(LogCommand command, Note note) { due_ = Request{command, note}; }

// Copies come first: they were all sent before anything wanted now. True when the
// reply was one; copies found lost on the way are taken out of line.
bool DownloadLedger::sameAsHeld(const CheckedBlock& reply) const
{
    if (!heldRaw_ || !heldDistinct_)
        return false;
    for (int k = 0; k < 8; ++k)
        if (!(heldDamaged_ & (1u << k)) &&
            !std::equal(reply.raw.begin() + 8 * k, reply.raw.begin() + 8 * k + 8, heldRaw_->begin() + 8 * k))
            return false;
    return true;
}

bool DownloadLedger::copyAnswered(const CheckedBlock& reply)
{
    const bool same = sameAsHeld(reply);
    while (copyOut()) {
        const Out copy = out_.front();
        out_.pop_front();
        // The block held; or, while it cannot be told by its bytes, any reply in its turn;
        // or a damaged reply, which cannot show that this copy was lost.
        if (same || (!heldDistinct_ && !copy.expired) || reply.damaged)
            return true;
        ++lost_;  // a later request's reply came first: this copy was lost
    }
    return false;
}

void DownloadLedger::received(const CheckedBlock& reply)
{
    if (finished())
        return;
    silent_ = 0;  // it answers: only silence from now on counts
    if (out_.empty())
        return;
    if (copyAnswered(reply))
        return;
    if (out_.empty()) {
        --lost_;  // the last copy taken for lost was this reply's after all: nothing explains it
        return;
    }
    const Out first = out_.front();
    out_.pop_front();
    if (sameAsHeld(reply)) {
        // The cursor is still on the block held. If the NEXT had been answered, every
        // reply since would be the wanted block: the NEXT was lost, and the ledger took
        // each later reply for the one before it.
        if (!moved_ && out_.empty()) {
            out_.push_front(first);  // a copy nothing explains; the NEXT is still awaited
            return;
        }
        if (!out_.empty()) {
            out_.pop_front();
            ++lost_;
        }
        cursorDidNotMove();
        return;
    }
    moved_ = true;
    take(reply);
}

void DownloadLedger::cursorDidNotMove()
{
    moved_ = false;
    best_.reset();
    confirming_ = false;
    damagedAnswers_ = 0;
    for (Out& o : out_)
        o.wanted = false;
    if (++nextsLost_ > limits_.resends) {
        // It answers, but its cursor will not move on: that block cannot be had.
        badData_ = true;
        end_ = End::Stuck;
        return;
    }
    ++resends_;
    ask(LogCommand::Next, Note::ReTry);
}

void DownloadLedger::take(const CheckedBlock& reply)
{
    // Of the answers for this block, the one with the fewest damaged entries is kept.
    if (!best_ || std::popcount(reply.damagedEntries) < std::popcount(best_->damagedEntries))
        best_ = reply;
    if (!reply.damaged) {
        if (damagedAnswers_ > 0 && !confirming_) {
            // Clean after a damaged one: one more repeat, and that one is stored.
            confirming_ = true;
            if (!wantedOut())
                ask(LogCommand::Repeat, Note::Sent);
            return;
        }
        store(reply);
        return;
    }
    confirming_ = false;
    if (++damagedAnswers_ > limits_.repeats) {
        store(*best_);
        return;
    }
    if (!wantedOut())
        ask(LogCommand::Repeat, Note::ReSent);
}

void DownloadLedger::store(const CheckedBlock& reply)
{
    blocks_.push_back(reply.stored);
    badData_ |= reply.damaged;
    damagedBlocks_ += reply.damaged ? 1 : 0;
    heldRaw_ = reply.raw;
    heldDamaged_ = reply.damagedEntries;
    heldDistinct_ = heldDamaged_ != 0xFF;
    moved_ = false;
    best_.reset();
    confirming_ = false;
    damagedAnswers_ = 0;
    resends_ = nextsLost_ = 0;
    due_.reset();
    for (Out& o : out_)
        o.wanted = false;
    if (reply.endsLog)
        end_ = End::Complete;
    else if (blocks_.size() >= limits_.blocks)
        end_ = End::Full;
    else
        ask(LogCommand::Next, Note::Sent);
}

void DownloadLedger::timedOut()
{
    if (finished())
        return;
    if (copiesAwaited()) {
        // Copies that have not come in all that time may have been lost: they are no
        // longer waited for (a NEXT held back for them goes out), nor counted on.
        for (Out& o : out_)
            o.expired = true;
        return;
    }
    if (silent_ >= limits_.resends) {
        // Silence for good. A block received is stored as it came, unless not one of its
        // entries is whole (then it is not known even to be that block); nothing is made up.
        if (best_ && best_->damagedEntries != 0xFF)
            store(*best_);
        if (!finished()) {
            badData_ = true;
            end_ = End::Silent;
        }
        return;
    }
    ++silent_;
    ++resends_;
    // A lost START is sent again as a START; otherwise never a second NEXT.
    ask(blocks_.empty() && !moved_ ? LogCommand::Start : LogCommand::Repeat, Note::ReTry);
}

}  // namespace myrk5
