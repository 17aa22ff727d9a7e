// link_list.h -- the link records of one base and the lookups the linkers
// run on them: positions by message number, parents by reply identifier,
// orphan groups by the identifier they answer, and predecessors in stored
// reply chains. Positions are 0-based; -1 means none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linking/blocked_array.h"
#include "linking/filtered_key_list.h"
#include "linking/key_trie.h"
#include "linking/message_key.h"

namespace qm {

// lastChild of a record that got no reply attached in this run. No position
// is negative, so -1 can never be taken for one.
constexpr int32_t kNoLastChild = -1;

// zeroMask bits: the stored value was 0.
constexpr uint32_t kStoredReply1stZero = 0x1;
constexpr uint32_t kStoredReplyToZero = 0x2;
constexpr uint32_t kStoredReplyNextZero = 0x4;

// One message (or the RFC twin of one). Link values: negative = read from
// the base and not confirmed (its magnitude is the message number), positive
// = set or confirmed in this run, 0 = none.
struct LinkRecord {
  int32_t number = 0;
  uint32_t idKey = kNoKey;
  uint32_t replyKey = kNoKey;
  KeyText idText;
  KeyText replyText;
  uint32_t headerOffset = 0;  // where the message lies (JAM header, Squish frame): unsigned 32-bit
  int32_t lastChild = kNoLastChild;
  int32_t replyTo = 0;
  int32_t reply1st = 0;
  int32_t replyNext = 0;
  uint32_t zeroMask = 0;
};
static_assert(sizeof(LinkRecord) <= 96, "a link record must stay small and inline");

// The message number a link value names. The most negative value has no
// positive counterpart; it is kept as it is (no message carries it).
inline int32_t LinkedNumber(int32_t value) {
  return value < 0 && value != INT32_MIN ? -value : value;
}

class LinkList {
 public:
  static constexpr unsigned kBlockBits = 13;                 // 8192 records
  static constexpr int32_t kBlockSize = 1 << kBlockBits;

  LinkList() = default;
  // Tries read keys back through the list, so it stays in place.
  LinkList(const LinkList&) = delete;
  LinkList& operator=(const LinkList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  LinkRecord& operator[](int32_t position) { return records_[static_cast<size_t>(position)]; }
  const LinkRecord& operator[](int32_t position) const {
    return records_[static_cast<size_t>(position)];
  }
  int32_t Append(const LinkRecord& record) {
    return static_cast<int32_t>(records_.push_back(record));
  }
  void Done();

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

  size_t MemoryUsed() const {
    return records_.MemoryUsed() + numberFilter_.capacity() * sizeof(NumberEntry);
  }

 private:
  struct NumberEntry {
    int32_t number;
    int32_t position;
  };
  BlockedArray<LinkRecord, kBlockBits> records_;
  std::vector<NumberEntry> numberFilter_;
};

// A trie over the records' own identifier keys; its values are positions.
// The list must outlive it.
KeyTrie MakeLinkTrie(const LinkList& list);
// Inserts (idKey of position, position).
void AddToLinkTrie(KeyTrie& trie, const LinkList& list, int32_t position);
// Inserts the records from position first up to (not including) end, in
// order, with the result of one AddToLinkTrie after the other; much faster
// on large lists (an empty trie is built at once, see KeyTrie::InsertEntries).
void AddRangeToLinkTrie(KeyTrie& trie, const LinkList& list, int32_t first, int32_t end);

// Position of a record with number, or -1. Sorted lists interpolate on the
// number and fall back to bisection (at most 31 probes); unsorted lists give
// the first position with the number through the number filter (-1 without
// a filter). With twin records either record of a pair may be found.
int32_t FindPosition(const LinkList& list, int32_t number);

// Position of the record whose own identifier is (replyKey, replyText), or
// -1. Without fastIndex: a scan from lastHit to the end and then from 0 up
// to lastHit, comparing key and text; a hit becomes the new lastHit
// (positions at or past the list's end are never visited, so one lastHit
// may serve two lists). With fastIndex: the first record with the key, in
// insertion order, whose text matches; a key alone never links.
int32_t FindParent(const LinkList& list, uint32_t replyKey, const KeyText& replyText,
                   const KeyTrie* fastIndex, int32_t& lastHit);

// The result of FindParent with fastIndex, from the trie's answer for the
// reply key: the first record with the key, in insertion order, whose own
// text is replyText (a lone record too).
int32_t ParentOfHit(const LinkList& list, const KeyTrie& fastIndex, KeyTrie::Hit hit,
                    const KeyText& replyText);

// The orphan groups of one list: records that answer the same missing
// message. Index k names a group in all three lists.
struct OrphanTables {
  FilteredKeyList orphanKeys{32};     // reply key of each group's first record
  std::vector<int32_t> orphanFirst;   // position of each group's first record
  std::vector<int32_t> orphanLatest;  // position of each group's latest chained record
  int32_t lastGroup = -1;             // the group the last successful search found
};

// The first record of an earlier orphan group whose reply identifier equals
// that of the record at position (tables.lastGroup then names the group), or
// -1 after the record was registered as the first of a new group. takeTwins:
// a record followed by one with its number is a message's pair, and the
// group's latest record is then the second of the pair.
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
