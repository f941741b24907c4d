// The log download's book of what was asked and what came back: which block each
// request should bring, which block each reply is, what is stored and what to ask
// next. No Qt and no clock: the download sequence sends, waits and tells it.
//
// The device keeps a cursor on the block it served last: START serves block 0,
// NEXT the block after the cursor, REPEAT the cursor's block again. Replies come in
// the order the requests were sent; a request or a reply may be lost on the way.
// The rules that make every block arrive once, in order:
// - One request that moves the cursor (START, NEXT) is out at a time. When the wait
//   for the wanted block passes, a START is sent again for block 0, else a REPEAT,
//   never a second NEXT: a REPEAT leaves the cursor where it is.
// - Requests still out when a block is stored will bring copies of it, and come
//   before anything sent later. A reply that is the block held (byte for byte; of a
//   damaged block, in every entry that was whole) is such a copy; a clean reply that
//   is not shows that the copies before it were lost. While the block held has no whole
//   entry to tell it by, a NEXT waits until the copies out have come, or for a while.
//   While copies are out, the device has them to answer first: the wait for the wanted
//   block starts once they are in.
// - The block held again where the wanted block was due means the cursor did not
//   move: the NEXT was lost. It is sent again.
// - A damaged block is asked for again with REPEAT only while no other request for
//   it is out (then REPEAT serves it); with requests out, their answers are its
//   repeats. A block that stays damaged is stored with its damaged entries marked.
// - A block never received is never stored: silence for good ends the download, as
//   does a cursor that will not move on.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "protocol/protocol.h"

namespace myrk5 {

enum class LogCommand : std::uint8_t { Start, Next, Repeat };

// One reply as the entry checks saw it.
struct CheckedBlock {
    T64ByteArr raw{};      // as received
    T64ByteArr stored{};   // as it would be stored: damaged entries marked, zeros after an end marker
    bool damaged = false;  // an entry before any end marker failed a check
    std::uint8_t damagedEntries = 0;  // bit k: entry k failed a check
    bool endsLog = false;  // holds an end-of-log marker
};

class DownloadLedger {
public:
    struct Limits {
        int resends = 6;            // re-sends in a row without any answer; NEXTs lost for one block
        int repeats = 6;            // repeat requests for a damaged block, per block
        std::size_t blocks = 769;   // a full device log and the block with its end marker
    };
    // How the traffic list notes a request.
    enum class Note : std::uint8_t { SentInit, Sent, ReTry, ReSent };
    struct Request {
        LogCommand command;
        Note note;
    };
    enum class End : std::uint8_t {
        None,      // going on
        Complete,  // the block with the end marker is stored
        Silent,    // the device stopped answering; what came before is stored
        Stuck,     // the device answers, but its cursor does not move on to the next block
        Full,      // a full log's worth of blocks and no end marker
    };

    DownloadLedger() : DownloadLedger(Limits{}) {}
    explicit DownloadLedger(Limits limits);

    // The request to send now, if one is due and may go out.
    std::optional<Request> due() const;
    // The due request went out.
    void sent();
    // A reply came: it answers the oldest request out.
    void received(const CheckedBlock& reply);
    // The wait for a reply passed: re-send, take the awaited for lost, or give up.
    void timedOut();

    End end() const { return end_; }
    bool finished() const { return end_ != End::None; }
    const std::vector<T64ByteArr>& blocks() const { return blocks_; }
    // A block was stored with damaged entries marked.
    bool badData() const { return badData_; }
    // Blocks stored with damaged entries marked: given up on getting them whole.
    int damagedBlocks() const { return damagedBlocks_; }
    // Requests out and not yet answered.
    int awaited() const { return int(out_.size()); }
    // Re-sends for the block wanted now.
    int resends() const { return resends_; }
    // Re-sends since the last reply of any kind.
    int silentResends() const { return silent_; }
    // Copies of the block held are still awaited: the device has those to answer first,
    // so only silence counts until they are in.
    bool copiesAwaited() const;
    // Requests found lost since the last call: they will get no answer of their own.
    int takeLost() { return std::exchange(lost_, 0); }

private:
    struct Out {
        LogCommand command;
        bool wanted;           // brings the wanted block; else a copy of the block held
        bool expired = false;  // a copy waited for too long: it may have been lost
    };
    bool copyOut() const;
    void take(const CheckedBlock& reply);
    void store(const CheckedBlock& reply);
    bool copyAnswered(const CheckedBlock& reply);
    bool sameAsHeld(const CheckedBlock& reply) const;
    void cursorDidNotMove();
    bool wantedOut() const;
    void ask(LogCommand command, Note note);

    Limits limits_;
    std::vector<T64ByteArr> blocks_;
    std::optional<T64ByteArr> heldRaw_;  // the last block stored, as received
    std::uint8_t heldDamaged_ = 0;       // its entries that failed a check
    bool heldDistinct_ = false;          // it has a whole entry to be told by
    std::deque<Out> out_;
    std::optional<Request> due_;
    bool moved_ = false;                      // the cursor is on the wanted block
    std::optional<CheckedBlock> best_;        // the wanted block's answer with the fewest damaged entries
    bool confirming_ = false;                 // clean after damage: one more repeat is stored
    int damagedAnswers_ = 0;
    int resends_ = 0;
    int silent_ = 0;
    int nextsLost_ = 0;
    int lost_ = 0;
    bool badData_ = false;
    int damagedBlocks_ = 0;
    End end_ = End::None;
};

}  // namespace myrk5
