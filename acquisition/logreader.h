// How the log download reads the device's log: what to ask next, what each answer is,
// and when the blocks read can be trusted. No Qt and no clock: the download sends, waits
// and tells it.
//
// The device keeps a cursor on the block it served last: START serves block 0, NEXT the
// block after the cursor, REPEAT the cursor's block again. One request is out at a time,
// and the channel gives each its own answer, by order and by form, or none.
// - A clean block is stored and the next asked for. A damaged one is asked for again with
//   REPEAT; a clean answer to a repeat is confirmed by one more; a block that stays damaged
//   is stored with its damaged entries marked.
// - Silence: the read re-synchronises. A barrier (a clock read, whose answer has a form of
//   its own) lets everything still on its way arrive first; then a REPEAT shows where the
//   cursor is: on the block held (the NEXT was lost: ask again), or on the block wanted.
// - Anything the read cannot be sure of puts the pass in doubt: silence, a report no request
//   took, an answer the same as the block held where the next was due, a repeat that is not
//   the block repeated. After the end marker the read waits a little for stragglers.
// - A pass without doubt is the log. A pass in doubt is read again from the first block,
//   and the log is taken when two passes agree; else it ends in doubt, naming the blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "protocol/protocol.h"

namespace myrk5 {

// One answer as the entry checks saw it.
struct CheckedBlock {
    T64ByteArr raw {}; // as received
    T64ByteArr stored {}; // as it would be stored: damaged entries marked, zeros after an end marker
    bool damaged = false; // an entry before any end marker failed a check
    std::uint8_t damagedEntries = 0; // bit k: entry k failed a check
    bool endsLog = false; // holds an end-of-log marker
};

class LogReader {
public:
    struct Limits {
        int resends = 6; // silences in a row; twice this many for one block
        int repeats = 6; // repeat requests for a damaged block
        std::size_t blocks = 769; // a full device log and the block with its end marker
        int passes = 4; // readings of the whole log at most
    };
    enum class Ask : std::uint8_t { Start, Next, Repeat, Barrier };
    // How the traffic list notes a request.
    enum class Note : std::uint8_t { SentInit, Sent, ReTry, ReSent };
    struct Request {
        Ask ask;
        Note note;
    };
    enum class End : std::uint8_t {
        None, // going on
        Complete, // read in step, or two passes agree
        Silent, // the device stopped answering
        Stuck, // the device answers, but its cursor does not move on
        Full, // a full log's worth of blocks and no end marker
        InDoubt, // no two passes agree
    };

    LogReader() : LogReader(Limits {}) { }
    explicit LogReader(Limits limits);

    // The request to send now; none while one is out, while draining, or at the end.
    std::optional<Request> due() const { return due_; }
    void sent();
    // The answer to the log request out.
    void answered(const CheckedBlock& block);
    // The answer to the barrier.
    void barrierAnswered();
    // The wait for the request out passed.
    void timedOut();
    // A report came that no request took: the pass cannot be sure of its order.
    void doubt() { doubt_ = true; }
    // A log request given up was answered after all (a slow device): this is its answer.
    void lateAnswer(const T64ByteArr& raw) { late_ = raw; }
    // The end marker was read; the download waits a little for stragglers, then calls drained().
    bool draining() const { return draining_; }
    void drained();

    End end() const { return end_; }
    bool finished() const { return end_ != End::None; }
    // The blocks to store: the log once finished; while going on, the most that were read.
    const std::vector<T64ByteArr>& blocks() const;
    // Blocks read so far in the pass going on.
    std::size_t read() const { return cur_.size(); }
    int pass() const { return pass_; }
    // Blocks stored with damaged entries marked (of the blocks()).
    int damagedBlocks() const;
    // Blocks the passes do not agree on (End::InDoubt).
    const std::vector<int>& blocksInDoubt() const { return inDoubt_; }
    // The answers stored in this pass, as received. A NEXT answered with one of them is a
    // copy of an earlier answer on its way, not the block asked for.
    std::shared_ptr<const std::vector<T64ByteArr>> answersStored() const { return curRaw_; }
    int silentResends() const { return silent_; }

private:
    enum class Expect : std::uint8_t { Start, Next, Probe, Repeat, Barrier };
    void startPass();
    void want(Expect e, Ask a, Note n);
    void takeWanted(const CheckedBlock& b);
    void accept(const CheckedBlock& b);
    void resync();
    bool sameAsHeld(const CheckedBlock& b) const { return !cur_.empty() && b.raw == heldRaw_; }

    Limits limits_;
    std::vector<T64ByteArr> cur_; // this pass's blocks, as stored
    std::vector<std::uint8_t> curDamaged_; // per block: its entries marked damaged
    std::shared_ptr<std::vector<T64ByteArr>> curRaw_; // per block: as received
    std::optional<std::vector<T64ByteArr>> prev_; // the pass before, whole
    std::vector<std::uint8_t> prevDamaged_;
    T64ByteArr heldRaw_ {}; // the last block stored, as received
    std::optional<CheckedBlock> best_; // a damaged block's answer with the fewest damaged entries
    std::optional<Request> due_;
    Expect expect_ = Expect::Start;
    Expect beforeBarrier_ = Expect::Start;
    bool confirming_ = false;
    bool doubt_ = false;
    // A NEXT went unanswered: until the cursor is found where its answer puts it, the pass
    // is not sure of that block.
    bool suspect_ = false;
    std::optional<T64ByteArr> late_; // the late answer of a request given up
    bool draining_ = false;
    int repeats_ = 0;
    int resends_ = 0;
    int silent_ = 0;
    int stuck_ = 0;
    int pass_ = 0;
    std::vector<int> inDoubt_;
    End end_ = End::None;
};

} // namespace myrk5
