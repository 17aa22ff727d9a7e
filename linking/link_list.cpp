// link_list.cpp -- the link list's number filter and the lookups over it.
// Every walk here is bounded: position searches by 31 probes or one pass,
// parent scans by one pass, chain walks by cycle detection and the budget.
#include "linking/link_list.h"

#include <algorithm>

#include "support/large_blocks.h"

namespace qm {

namespace {

constexpr int kMaxProbes = 31;

uint32_t LinkListKeyOf(const void* owner, int32_t position) {
  const auto* list = static_cast<const LinkList*>(owner);
  if (position < 0 || position >= list->Count()) return kNoKey;
  return (*list)[position].idKey;
}

int32_t FindPositionSorted(const LinkList& list, int32_t number) {
  const int32_t count = list.Count();
  if (count == 0) return -1;
  int32_t lo = 0;
  int32_t hi = count - 1;
  // Numbers are usually dense, so the first probe guesses the position.
  int64_t guess = static_cast<int64_t>(number) - list[0].number;
  if (guess < 0) return -1;
  int32_t probe = guess >= count ? (lo + hi) / 2 : static_cast<int32_t>(guess);
  int32_t previous = -1;
  for (int tries = 0; tries < kMaxProbes; ++tries) {
    if (probe == previous) ++probe;
    if (probe > hi) probe = hi;
    const int32_t found = list[probe].number;
    if (found == number) return probe;
    if (hi == lo) break;
    if (found > number) {
      hi = probe;
    } else {
      lo = probe;
    }
    previous = probe;
    probe = lo + (hi - lo) / 2;
  }
  return list[probe].number == number ? probe : -1;
}

bool IsParent(const LinkRecord& record, uint32_t replyKey, const KeyText& replyText) {
  return record.idKey == replyKey && record.idText == replyText;
}

}  // namespace

void LinkList::Done() {
  records_.clear();
  ReleaseNumberFilter();
  unsorted = false;
}

void LinkList::BuildNumberFilter() {
  numberFilter_.clear();
  numberFilter_.reserve(static_cast<size_t>(Count()));
  for (int32_t i = 0; i < Count(); ++i) numberFilter_.push_back({(*this)[i].number, i});
  std::sort(numberFilter_.begin(), numberFilter_.end(), [](NumberEntry x, NumberEntry y) {
    return x.number != y.number ? x.number < y.number : x.position < y.position;
  });
}

void LinkList::ReleaseNumberFilter() {
  numberFilter_.clear();
  numberFilter_.shrink_to_fit();
}

int32_t LinkList::FilteredPosition(int32_t number) const {
  auto it = std::lower_bound(numberFilter_.begin(), numberFilter_.end(), number,
                             [](NumberEntry e, int32_t n) { return e.number < n; });
  return it != numberFilter_.end() && it->number == number ? it->position : -1;
}

int32_t LinkList::FilteredCount(int32_t number) const {
  auto range = std::equal_range(
      numberFilter_.begin(), numberFilter_.end(), NumberEntry{number, 0},
      [](NumberEntry a, NumberEntry b) { return a.number < b.number; });
  return static_cast<int32_t>(range.second - range.first);
}

KeyTrie MakeLinkTrie(const LinkList& list) { return KeyTrie(&LinkListKeyOf, &list); }

void AddToLinkTrie(KeyTrie& trie, const LinkList& list, int32_t position) {
  trie.Insert(list[position].idKey, position);
}

void AddRangeToLinkTrie(KeyTrie& trie, const LinkList& list, int32_t first, int32_t end) {
  if (first < 0) first = 0;
  if (end > list.Count()) end = list.Count();
  if (first < end && trie.Empty() &&
      static_cast<size_t>(end - first) >= KeyTrie::kBuildAtOnceFrom) {
    const auto count = static_cast<size_t>(end - first);
    auto entries = TryLargeBuffer<TrieEntry>(count);
    if (entries) {  // else no room for them: the batches below need none
      for (size_t i = 0; i < count; ++i) {
        const int32_t position = first + static_cast<int32_t>(i);
        (*entries)[i] = TrieEntry{list[position].idKey, position};
      }
      trie.InsertEntries(entries->data(), count);
      return;
    }
  }
  uint32_t keys[KeyTrie::kMaxBatch];
  int32_t values[KeyTrie::kMaxBatch];
  while (first < end) {
    int32_t part = end - first < KeyTrie::kMaxBatch ? end - first : KeyTrie::kMaxBatch;
    for (int32_t i = 0; i < part; ++i) {
      keys[i] = list[first + i].idKey;
      values[i] = first + i;
    }
    trie.InsertMany(keys, values, part);
    first += part;
  }
}

int32_t FindPosition(const LinkList& list, int32_t number) {
  return list.unsorted ? list.FilteredPosition(number) : FindPositionSorted(list, number);
}

int32_t FindParent(const LinkList& list, uint32_t replyKey, const KeyText& replyText,
                   const KeyTrie* fastIndex, int32_t& lastHit) {
  if (fastIndex != nullptr) {
    return ParentOfHit(list, *fastIndex, fastIndex->Lookup(replyKey), replyText);
  }
  const int32_t count = list.Count();
  const int32_t start = lastHit < 0 ? 0 : lastHit;
  for (int32_t i = start; i < count; ++i) {
    if (IsParent(list[i], replyKey, replyText)) return lastHit = i;
  }
  const int32_t wrap = start < count ? start : count;
  for (int32_t i = 0; i < wrap; ++i) {
    if (IsParent(list[i], replyKey, replyText)) return lastHit = i;
  }
  return -1;
}

int32_t ParentOfHit(const LinkList& list, const KeyTrie& fastIndex, KeyTrie::Hit hit,
                    const KeyText& replyText) {
  const int32_t count = list.Count();
  switch (hit.found) {
    case KeyTrie::Found::kNone:
      return -1;
    case KeyTrie::Found::kSingle:
      // The key alone is no match: strangers can forge any CRC-32, and
      // honest identifiers share one now and then.
      return hit.value >= 0 && hit.value < count && list[hit.value].idText == replyText
                 ? hit.value
                 : -1;
    case KeyTrie::Found::kChain:
      for (int32_t p = fastIndex.NextInChain(hit.cursor); p != -1;
           p = fastIndex.NextInChain(hit.cursor)) {
        if (p >= 0 && p < count && list[p].idText == replyText) return p;
      }
      return -1;
  }
  return -1;
}

int32_t FindOrphanSibling(const LinkList& list, int32_t position, OrphanTables& tables,
                          bool takeTwins) {
  if (position < 0 || position >= list.Count()) return -1;
  const LinkRecord& r = list[position];
  for (int32_t k = tables.orphanKeys.Search(0, r.replyKey); k != -1;
       k = tables.orphanKeys.Search(k + 1, r.replyKey)) {
    const int32_t first = tables.orphanFirst[static_cast<size_t>(k)];
    if (list[first].replyText == r.replyText) {
      tables.lastGroup = k;
      return first;
    }
  }
  tables.orphanKeys.Append(r.replyKey);
  tables.orphanFirst.push_back(position);
  tables.orphanLatest.push_back(takeTwins ? list.TwinOf(position) : position);
  return -1;
}

int32_t FindPredecessor(const LinkList& list, int32_t storedReplyTo, int32_t number,
                        bool takeTwins, WalkBudget* budget) {
  int32_t o = FindPosition(list, LinkedNumber(storedReplyTo));
  if (o == -1) return -1;
  if (takeTwins) o = list.TwinOf(o);
  int32_t x = list[o].reply1st;
  if (x == 0 || LinkedNumber(x) == number) return o;

  // The walk is a function of the position it stands on, so standing on an
  // earlier position again means it would go round for ever without meeting
  // the message: the same answer as running out of steps. The checkpoint
  // moves at doubling distances (Brent), which catches any circle within a
  // few times its length.
  const int64_t limit = list.Count();
  int64_t steps = 0;
  int32_t checkpoint = -1;
  int64_t power = 1;
  int64_t sinceCheckpoint = 0;
  for (;;) {
    o = FindPosition(list, LinkedNumber(x));
    if (o == -1) return -1;
    ++steps;
    if (takeTwins) {
      int32_t twin = list.TwinOf(o);
      if (twin != o) ++steps;
      o = twin;
    }
    x = list[o].replyNext;
    if (x == 0 || LinkedNumber(x) == number) return o;
    if (steps > limit) return -1;
    if (o == checkpoint) return -1;
    if (++sinceCheckpoint == power) {
      checkpoint = o;
      power *= 2;
      sinceCheckpoint = 0;
    }
    if (budget != nullptr && !budget->Step()) return -1;
  }
}

}  // namespace qm
