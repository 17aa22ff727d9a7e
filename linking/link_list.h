// link_list.h -- the link records of one base and the lookups the linkers
// run on them: positions by message number, parents by reply identifier,
// orphan groups by the identifier they answer, and predecessors in stored
// reply chains. Positions are 0-based; -1 means none.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <vector>

#include "linking/blocked_array.h"
#include "linking/identity_table.h"
#include "linking/message_key.h"

namespace qm {

// lastChild of a record that got no reply attached in this run. No position
// is negative, so -1 can never be taken for one.
constexpr int32_t kNoLastChild = -1;

// zeroMask bits: the stored value was 0.
constexpr uint32_t kStoredReply1stZero = 0x1;
constexpr uint32_t kStoredReplyToZero = 0x2;
constexpr uint32_t kStoredReplyNextZero = 0x4;

// The most records one list holds: a position and an answer fit 28 bits.
constexpr int32_t kMaxLinkRecords = (int32_t{1} << 28) - 2;

// One message (or the RFC twin of one), as the chains are built from it: 24
// bytes. Link values: negative = read from the base and not confirmed (its
// magnitude is the message number), positive = set or confirmed in this run,
// 0 = none. The identifiers stay with the list (LinkList::Id, ::Reply); a
// record keeps only what its reply identifier resolved to: the first record
// of the list that carries it (its parent), or the class of the identifiers
// no record carries. Two records answer the same identifier exactly when
// their answers are equal.
struct LinkRecord {
  int32_t number = 0;
  uint32_t headerOffset = 0;  // where the message lies (JAM header, Squish frame): unsigned 32-bit
  int32_t replyTo = 0;
  int32_t reply1st = 0;
  int32_t replyNext = 0;
  uint32_t answer : 29 = 0;   // 0 none; 1..2^28 parent position + 1; above: missing class
  uint32_t zeroMask : 3 = 0;

  static constexpr uint32_t kMissingBase = uint32_t{1} << 28;
  // True when the message answers an identifier.
  bool Answers() const { return answer != 0; }
  // Position of the first record carrying the answered identifier, or -1.
  int32_t Parent() const {
    return answer != 0 && answer <= kMissingBase ? static_cast<int32_t>(answer) - 1 : -1;
  }
  // The class of an answered identifier that no record carries, or -1.
  int32_t MissingClass() const {
    return answer > kMissingBase ? static_cast<int32_t>(answer - kMissingBase - 1) : -1;
  }
  void SetParent(int32_t position) { answer = static_cast<uint32_t>(position) + 1; }
  void SetMissing(int32_t k) { answer = kMissingBase + 1 + static_cast<uint32_t>(k); }
};
static_assert(sizeof(LinkRecord) == 24, "a link record must stay small and inline");

// The message number a link value names. The most negative value has no
// positive counterpart; it is kept as it is (no message carries it).
inline int32_t LinkedNumber(int32_t value) {
  return value < 0 && value != INT32_MIN ? -value : value;
}

// A link record as read, with its own and its answered identifier (key
// kNoKey: none).
struct MessageRecord {
  LinkRecord record;
  MessageKey id;
  MessageKey reply;
};

class LinkList {
 public:
  static constexpr unsigned kBlockBits = 13;                 // 8192 records
  static constexpr int32_t kBlockSize = 1 << kBlockBits;

  LinkList() = default;
  LinkList(const LinkList&) = delete;
  LinkList& operator=(const LinkList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  LinkRecord& operator[](int32_t position) { return records_[static_cast<size_t>(position)]; }
  const LinkRecord& operator[](int32_t position) const {
    return records_[static_cast<size_t>(position)];
  }
  // Takes room for about `expected` records ahead, one block each for the
  // records, their identifiers and the identifier table; where there is no
  // room for such a block, the list grows as the records come.
  void Reserve(int64_t expected);
  // Appends a record with its own identifier and the one it answers (key
  // kNoKey: none; a key alone never links, the texts must match too). The
  // answer is resolved at once when an earlier record carries the
  // identifier, else when the list is sealed. Throws std::length_error past
  // kMaxLinkRecords.
  int32_t Append(const LinkRecord& record, const MessageKey& id, const MessageKey& reply);
  int32_t Append(const MessageRecord& m) { return Append(m.record, m.id, m.reply); }
  // Resolves the answers still open: to the first record that carries the
  // identifier, or to the class of an identifier no record carries. Gives
  // back the identifier table; an Append after it takes it up again.
  void Seal();
  bool Sealed() const { return sealed_; }
  void Done();

  // The record's own identifier, and the identifier it answers.
  MessageKey Id(int32_t position) const;
  MessageKey Reply(int32_t position) const;
  // Number of classes of answered identifiers no record carries.
  int32_t MissingClasses() const { return static_cast<int32_t>(missingFirst_.size()); }

  // The parent of the record at position (sealed list) as a scan for its
  // answered identifier from lastHit to the end and then from 0 up to
  // lastHit would find it; a hit becomes the new lastHit (positions at or
  // past the list's end are never taken, so one lastHit may serve two lists).
  int32_t ScanParent(int32_t position, int32_t& lastHit) const;

  // Set by the reader when the numbers do not ascend in list order.
  bool unsorted = false;

  // The number filter of an unsorted list: every (number, position) pair in
  // number order, so that the first position holding a number is found by
  // bisection however the numbers lie in the list.
  void BuildNumberFilter();
  void ReleaseNumberFilter();
  bool HasNumberFilter() const { return !numberFilter_.empty(); }
  // The first position with number, through the filter; -1 without one.
  int32_t FilteredPosition(int32_t number) const;
  // How many records carry number, through the filter; 0 without one.
  int32_t FilteredCount(int32_t number) const;

  // position + 1 when the record behind position has the same number (the
  // second record of a message that also has RFC identifiers), else position.
  int32_t TwinOf(int32_t position) const {
    return position + 1 < Count() && (*this)[position + 1].number == (*this)[position].number
               ? position + 1
               : position;
  }

  size_t MemoryUsed() const;

 private:
  struct NumberEntry {
    int32_t number;
    int32_t position;
  };
  // A record's own identifier: its key's bytes and its comparison text.
  struct IdCell {
    uint8_t key[4];
    KeyText text;
  };
  // An answered identifier that was not resolved when appended.
  struct OpenAnswer {
    int32_t position;
    uint32_t key;
    KeyText text;
  };
  // A record carrying an identifier an earlier record carries too.
  struct LaterCarrier {
    int32_t first;
    int32_t position;
  };
  // A record appended whose identifiers are not yet in the table.
  struct Pending {
    int32_t position;
    bool hasId;
    uint64_t idHash;
    uint64_t replyHash;
    MessageKey reply;
  };
  static constexpr size_t kPending = 8;
  // The latest first carriers by part of their hash: a cache in front of
  // the table (a first carrier stays the first, so an entry never lies).
  static constexpr unsigned kRecentBits = 12;
  static size_t RecentSlot(uint64_t hash) {
    return static_cast<size_t>(hash >> 40) & ((size_t{1} << kRecentBits) - 1);
  }
  int32_t RecentCarrier(uint64_t hash, const MessageKey& id) const;
  static uint32_t KeyOf(const IdCell& cell);
  int32_t FindCarrier(uint64_t hash, uint32_t key, const KeyText& text) const;
  int32_t FindCarrier(uint32_t key, const KeyText& text) const;
  void ResolvePending();
  void RebuildTable();

  BlockedArray<LinkRecord, kBlockBits> records_;
  BlockedArray<IdCell, kBlockBits> ids_;
  IdentityTable carriers_;                 // first carrier of each identifier, until sealed
  std::vector<OpenAnswer> open_;           // answers resolved only when sealed
  std::vector<int32_t> missingFirst_;      // per missing class: its first entry in open_
  std::vector<LaterCarrier> later_;        // in position order; sorted by first when sealed
  std::array<Pending, kPending> pending_{};
  struct RecentEntry {
    uint32_t key = 0;
    int32_t position = 0;  // + 1; 0 none
  };
  std::array<RecentEntry, size_t{1} << kRecentBits> recent_{};
  size_t pendingCount_ = 0;
  int64_t expected_ = 0;
  bool sealed_ = true;
  std::vector<NumberEntry> numberFilter_;
};

// Position of a record with number, or -1. Sorted lists interpolate on the
// number and fall back to bisection (at most 31 probes); unsorted lists give
// the first position with the number through the number filter (-1 without
// a filter). With twin records either record of a pair may be found.
int32_t FindPosition(const LinkList& list, int32_t number);

// Position of the parent of the record at position in a sealed list, or -1:
// with fast, the first record carrying its answered identifier; without,
// LinkList::ScanParent.
int32_t FindParent(const LinkList& list, int32_t position, bool fast, int32_t& lastHit);

// The orphan groups of one list: records that answer the same missing
// message. Index k names a group in both lists.
struct OrphanTables {
  std::vector<int32_t> groupOfMissing;   // group of each missing class, or -1
  std::vector<int32_t> groupOfParent;    // group by parent position (answers that resolve), or -1
  std::vector<int32_t> orphanFirst;      // position of each group's first record
  std::vector<int32_t> orphanLatest;     // position of each group's latest chained record
  int32_t lastGroup = -1;                // the group the last successful search found
};

// The first record of an earlier orphan group whose answered identifier
// equals that of the record at position (tables.lastGroup then names the
// group), or -1 after the record was registered as the first of a new group
// (also -1 for a record that answers nothing). takeTwins: a record followed
// by one with its number is a message's pair, and the group's latest record
// is then the second of the pair.
int32_t FindOrphanSibling(const LinkList& list, int32_t position, OrphanTables& tables,
                          bool takeTwins);

// Bounds the total number of chain and ancestor steps a series of walks may
// take over one list, so that crafted links cannot make the walks cost more
// than a fixed multiple of the list's size. Every walk that runs out gives
// the answer it gives for a looping chain.
class WalkBudget {
 public:
  static constexpr int64_t kStepsPerRecord = 256;
  static constexpr int64_t kBaseSteps = int64_t{1} << 20;

  explicit WalkBudget(int32_t records)
      : left_(kBaseSteps + kStepsPerRecord * (records > 0 ? records : 0)) {}
  static WalkBudget OfSteps(int64_t steps) {
    WalkBudget budget(0);
    budget.left_ = steps;
    return budget;
  }
  // Takes one step; false when none is left.
  bool Step() { return --left_ >= 0; }
  bool Exhausted() const { return left_ < 0; }

 private:
  int64_t left_;
};

// The record that precedes the message numbered number in the stored reply
// chain of the message storedReplyTo names: the parent itself when the
// message comes first (or the parent has no first reply), the chain's last
// record when the message is not in the chain, -1 when a step leaves the
// list or the chain loops. takeTwins as for FindOrphanSibling.
int32_t FindPredecessor(const LinkList& list, int32_t storedReplyTo, int32_t number,
                        bool takeTwins, WalkBudget* budget = nullptr);

}  // namespace qm
