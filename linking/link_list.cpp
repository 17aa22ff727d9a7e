// link_list.cpp -- the link list's identifiers, its number filter and the
// lookups over them. Every walk here is bounded: position searches by 31
// probes or one pass, chain walks by cycle detection and the budget; answers
// are resolved through the identifier table as the records come in.
#include "linking/link_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace qm {

namespace {

// Holds the records of a link list beside their identifiers and answers two questions: which
// record carries an identifier, and where a message number stands. Append queues each record,
// ResolvePending enters its identifier in the table and looks up its answer, and Seal settles the
// answers whose identifier came later, then drops the table; an Append after that rebuilds it.
// Parent lookups and orphan groups use the answers left in the records. Number lookups search the
// records themselves, or the number filter when unsorted is set, which then has to be built first.
constexpr int kMaxProbes = 31;

// Needs numbers in ascending order. When two records share the number, either position may come
// back.
int32_t FindPositionSorted(const LinkList& list, int32_t number) {
  const int32_t count = list.Count();
  if (count == 0) return -1;
  int32_t lo = 0;
  int32_t hi = count - 1;
  // Numbers are usually dense, so the first probe guesses the position.
  int64_t guess = static_cast<int64_t>(number) - list[0].number;
  // Smaller than the first number, so it cannot be in an ascending list.
  if (guess < 0) return -1;
  int32_t probe = guess >= count ? (lo + hi) / 2 : static_cast<int32_t>(guess);
  int32_t previous = -1;
  for (int tries = 0; tries < kMaxProbes; ++tries) {
    // The midpoint rounds down and would stay on lo once hi is its neighbour. With 10, 11, 12, 14
    // and a search for 14 the probes are 1, 2, then 2 again, moved on to 3. For a number missing
    // between two neighbours the bounds never meet, and the probe limit ends the search.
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

}  // namespace

// Swapping with an empty vector gives the memory back, which clear() alone would not. Since
// sealed_ is set, the next Append rebuilds the table, so the list can be filled again.
void LinkList::Done() {
  records_.clear();
  ids_.clear();
  carriers_.Release();
  std::vector<OpenAnswer>().swap(open_);
  std::vector<int32_t>().swap(missingFirst_);
  std::vector<LaterCarrier>().swap(later_);
  pendingCount_ = 0;
  recent_.fill(RecentEntry{});
  expected_ = 0;
  sealed_ = true;
  ReleaseNumberFilter();
  unsorted = false;
}

// Counts capacities, not sizes, because reserved room is memory held too.
size_t LinkList::MemoryUsed() const {
  return records_.MemoryUsed() + ids_.MemoryUsed() + carriers_.MemoryUsed() +
         open_.capacity() * sizeof(OpenAnswer) + missingFirst_.capacity() * sizeof(int32_t) +
         later_.capacity() * sizeof(LaterCarrier) + numberFilter_.capacity() * sizeof(NumberEntry);
}

uint32_t LinkList::KeyOf(const IdCell& cell) {
  uint32_t key;
  std::memcpy(&key, cell.key, sizeof key);
  return key;
}

// Reserves room only while the list is empty, but expected_ is kept either way and later sizes the
// identifier table.
void LinkList::Reserve(int64_t expected) {
  expected_ = expected;
  if (expected <= 0 || Count() != 0) return;
  const auto count = static_cast<size_t>(expected < kMaxLinkRecords ? expected : kMaxLinkRecords);
  try {
    records_.Reserve(count);
    ids_.Reserve(count);
  } catch (const std::bad_alloc&) {
    // No room in one block (a 32-bit address space, say): the arrays grow
    // block by block as the records come, up to the reader's memory limit.
    expected_ = 0;
  }
}

// The hash only leads to candidates; key and text are compared because different identifiers can
// share a hash.
int32_t LinkList::FindCarrier(uint64_t hash, uint32_t key, const KeyText& text) const {
  return carriers_.Find(hash, [&](int32_t p) {
    const IdCell& cell = ids_[static_cast<size_t>(p)];
    return KeyOf(cell) == key && cell.text == text;
  });
}

int32_t LinkList::FindCarrier(uint32_t key, const KeyText& text) const {
  return FindCarrier(IdentityTable::HashOf(key, text), key, text);
}

// Reopens a sealed or emptied list. Walking upwards and skipping identifiers already entered keeps
// the first carrier of each in the table, as ResolvePending does.
void LinkList::RebuildTable() {
  const int64_t count = Count();
  try {
    carriers_.Reset(expected_ > count ? expected_ : count);
  } catch (const std::bad_alloc&) {
    carriers_.Reset(count);  // grows as the identifiers come
  }
  const auto hashOf = [this](int32_t p) {
    const IdCell& cell = ids_[static_cast<size_t>(p)];
    return IdentityTable::HashOf(KeyOf(cell), cell.text);
  };
  for (int32_t p = 0; p < Count(); ++p) {
    const IdCell& cell = ids_[static_cast<size_t>(p)];
    const uint32_t key = KeyOf(cell);
    if (key == kNoKey || FindCarrier(key, cell.text) != -1) continue;
    carriers_.Insert(hashOf(p), p, hashOf);
  }
  sealed_ = false;
}

// Stores record and identifier under the same index and returns it. The answer is not known yet on
// return: it is settled by a later ResolvePending or by Seal.
int32_t LinkList::Append(const LinkRecord& record, const MessageKey& id, const MessageKey& reply) {
  if (Count() >= kMaxLinkRecords) throw std::length_error("too many link records");
  if (sealed_) RebuildTable();
  const auto position = static_cast<int32_t>(records_.size());
  IdCell cell;
  std::memcpy(cell.key, &id.key, sizeof cell.key);
  cell.text = id.key != kNoKey ? id.text : KeyText{};
  ids_.push_back(cell);
  LinkRecord r = record;
  r.answer = 0;
  records_.push_back(r);

  // The table is looked at a few records later: its slots are fetched from
  // memory meanwhile, while the next messages are read.
  if (pendingCount_ == kPending) ResolvePending();
  // The slot is reused and may still hold old hashes. They do no harm, because ResolvePending
  // reads idHash only with hasId set and replyHash only when the reply has a key.
  Pending& p = pending_[pendingCount_++];
  p.position = position;
  p.hasId = id.key != kNoKey;
  p.reply = reply;
  if (p.hasId) {
    p.idHash = IdentityTable::HashOf(id.key, id.text);
    carriers_.Prefetch(p.idHash);
  }
  if (reply.key != kNoKey) {
    p.replyHash = IdentityTable::HashOf(reply.key, reply.text);
    // Most replies answer a recent message, found without the table: then
    // only its identifier is fetched, to compare the texts.
    const RecentEntry& recent = recent_[RecentSlot(p.replyHash)];
    // Recent positions are stored plus one, so that 0 can mean an empty slot.
    if (recent.position != 0 && recent.key == reply.key) {
      __builtin_prefetch(&ids_[static_cast<size_t>(recent.position - 1)]);
    } else {
      carriers_.Prefetch(p.replyHash);
    }
  }
  return position;
}

// Gives the same answer as the table when it hits, since only first carriers are entered in
// recent_. A miss proves nothing, as another identifier may have taken the slot.
int32_t LinkList::RecentCarrier(uint64_t hash, const MessageKey& id) const {
  const RecentEntry& recent = recent_[RecentSlot(hash)];
  if (recent.position == 0 || recent.key != id.key) return -1;
  const int32_t q = recent.position - 1;
  return ids_[static_cast<size_t>(q)].text == id.text ? q : -1;
}

// Goes through the queue in list order and enters a record's identifier before looking up its
// reply. A message that answers itself therefore gets its own position as parent.
void LinkList::ResolvePending() {
  const auto hashOf = [this](int32_t q) {
    const IdCell& c = ids_[static_cast<size_t>(q)];
    return IdentityTable::HashOf(KeyOf(c), c.text);
  };
  for (size_t k = 0; k < pendingCount_; ++k) {
    const Pending& p = pending_[k];
    if (p.hasId) {
      const IdCell& cell = ids_[static_cast<size_t>(p.position)];
      const int32_t first = FindCarrier(p.idHash, KeyOf(cell), cell.text);
      if (first == -1) {
        carriers_.Insert(p.idHash, p.position, hashOf);
        recent_[RecentSlot(p.idHash)] = RecentEntry{KeyOf(cell), p.position + 1};
      } else {
        // The table keeps the first carrier only; later ones are noted here for ScanParent.
        later_.push_back(LaterCarrier{first, p.position});
      }
    }
    if (p.reply.key == kNoKey) continue;
    int32_t parent = RecentCarrier(p.replyHash, p.reply);
    if (parent == -1) parent = FindCarrier(p.replyHash, p.reply.key, p.reply.text);
    if (parent != -1) {
      records_[static_cast<size_t>(p.position)].SetParent(parent);
    } else {
      // The identifier may still come with a later record, so the answer stays open until Seal.
      open_.push_back(OpenAnswer{p.position, p.reply.key, p.reply.text});
    }
  }
  pendingCount_ = 0;
}

void LinkList::Seal() {
  if (sealed_) return;
  // Must come first: it completes both the table and open_, on which the loop below relies.
  ResolvePending();
  // Answers whose identifier a later record carries, then the classes of
  // the identifiers no record carries (numbered in list order).
  std::vector<OpenAnswer> missing;
  missingFirst_.clear();
  IdentityTable classes;
  classes.Reset(static_cast<int64_t>(open_.size()));
  const auto hashOfClass = [&missing, this](int32_t k) {
    const OpenAnswer& f = missing[static_cast<size_t>(missingFirst_[static_cast<size_t>(k)])];
    return IdentityTable::HashOf(f.key, f.text);
  };
  for (const OpenAnswer& o : open_) {
    LinkRecord& r = records_[static_cast<size_t>(o.position)];
    const int32_t parent = FindCarrier(o.key, o.text);
    if (parent != -1) {
      r.SetParent(parent);
      continue;
    }
    const uint64_t hash = IdentityTable::HashOf(o.key, o.text);
    int32_t k = classes.Find(hash, [&](int32_t c) {
      const OpenAnswer& f = missing[static_cast<size_t>(missingFirst_[static_cast<size_t>(c)])];
      return f.key == o.key && f.text == o.text;
    });
    // Equal missing identifiers share a class. Open answers to X, Y, X get classes 0, 1, 0, and
    // missingFirst_ points at entries 0 and 1 of missing.
    if (k == -1) {
      k = static_cast<int32_t>(missingFirst_.size());
      missingFirst_.push_back(static_cast<int32_t>(missing.size()));
      classes.Insert(hash, k, hashOfClass);
    }
    missing.push_back(o);
    r.SetMissing(k);
  }
  // Keeps just the answers without a carrier. Reply reads their identifiers from here, and a later
  // Seal tries them again if more records were appended.
  open_.swap(missing);
  open_.shrink_to_fit();
  // later_ was filled in list order, so a stable sort leaves the positions ascending within each
  // first carrier, the order ScanParent's binary search needs.
  std::stable_sort(later_.begin(), later_.end(),
                   [](LaterCarrier x, LaterCarrier y) { return x.first < y.first; });
  carriers_.Release();
  sealed_ = true;
}

MessageKey LinkList::Id(int32_t position) const {
  const IdCell& cell = ids_[static_cast<size_t>(position)];
  MessageKey id;
  id.key = KeyOf(cell);
  if (id.key != kNoKey) id.text = cell.text;
  return id;
}

// The reply identifier is not kept per record: it equals the parent's own identifier, or is read
// from the first open answer of its missing class. Classes are given out in Seal, so call this
// afterwards.
MessageKey LinkList::Reply(int32_t position) const {
  const LinkRecord& r = (*this)[position];
  const int32_t parent = r.Parent();
  if (parent != -1) return Id(parent);
  MessageKey reply;
  const int32_t k = r.MissingClass();
  if (k != -1 && k < MissingClasses()) {
    const OpenAnswer& o = open_[static_cast<size_t>(missingFirst_[static_cast<size_t>(k)])];
    reply.key = o.key;
    reply.text = o.text;
  }
  return reply;
}

// Gives the carrier a scan from the last hit onwards, wrapping at the end, would meet first. With
// carriers at 2, 10 and 20, a lastHit of 12 gives 20 and one of 25 wraps to 2. Without a parent
// lastHit stays as it was. Needs a sealed list.
int32_t LinkList::ScanParent(int32_t position, int32_t& lastHit) const {
  const int32_t first = (*this)[position].Parent();
  if (first == -1) return -1;
  const int32_t start = lastHit < 0 ? 0 : lastHit;
  int32_t hit = first;
  if (first < start) {
    // The first later carrier at or past start; else the scan wraps round to
    // the first carrier of all.
    auto it = std::lower_bound(later_.begin(), later_.end(), LaterCarrier{first, start},
                               [](LaterCarrier x, LaterCarrier y) {
                                 return x.first != y.first ? x.first < y.first
                                                           : x.position < y.position;
                               });
    if (it != later_.end() && it->first == first && it->position < Count()) hit = it->position;
  }
  return lastHit = hit;
}

// A snapshot of numbers and positions; build it again after records are added or numbers change.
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

// Ties are sorted by position, so the lowest one is returned: for the numbers 5, 3, 5 a search for
// 5 gives 0, and FilteredCount gives 2.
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

int32_t FindPosition(const LinkList& list, int32_t number) {
  return list.unsorted ? list.FilteredPosition(number) : FindPositionSorted(list, number);
}

// The fast way always takes the first carrier and leaves lastHit alone; the other may choose a
// later carrier, depending on the previous hit.
int32_t FindParent(const LinkList& list, int32_t position, bool fast, int32_t& lastHit) {
  return fast ? list[position].Parent() : list.ScanParent(position, lastHit);
}

// Returns the first record seen with the same answer, or -1 when this one opens the group or has
// no answer. If 4 and then 7 answer the same missing identifier, 4 gives -1 and 7 gives 4. Records
// sharing a parent in the list are grouped likewise.
int32_t FindOrphanSibling(const LinkList& list, int32_t position, OrphanTables& tables,
                          bool takeTwins) {
  if (position < 0 || position >= list.Count()) return -1;
  const LinkRecord& r = list[position];
  int32_t* group = nullptr;
  if (const int32_t k = r.MissingClass(); k != -1) {
    if (tables.groupOfMissing.size() < static_cast<size_t>(list.MissingClasses())) {
      tables.groupOfMissing.resize(static_cast<size_t>(list.MissingClasses()), -1);
    }
    if (static_cast<size_t>(k) < tables.groupOfMissing.size()) group = &tables.groupOfMissing[static_cast<size_t>(k)];
  } else if (const int32_t p = r.Parent(); p != -1) {
    if (tables.groupOfParent.size() < static_cast<size_t>(list.Count())) {
      tables.groupOfParent.resize(static_cast<size_t>(list.Count()), -1);
    }
    group = &tables.groupOfParent[static_cast<size_t>(p)];
  }
  if (group == nullptr) return -1;
  if (*group != -1) {
    // Tells the caller which group was met, since orphanLatest is set here only when a group is
    // opened.
    tables.lastGroup = *group;
    return tables.orphanFirst[static_cast<size_t>(*group)];
  }
  *group = static_cast<int32_t>(tables.orphanFirst.size());
  tables.orphanFirst.push_back(position);
  tables.orphanLatest.push_back(takeTwins ? list.TwinOf(position) : position);
  return -1;
}

// Finds the record whose link should name the message: the parent if it has no first reply, else
// the end of the reply chain, or the record that names the message already. With replies 11 and 12
// under a parent, 13 gives the position of 12, and 12 that of 11. A link out of the list, a circle
// or a spent budget gives -1.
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
      // Moving to the twin visits a second record, so it counts as a step of its own.
      if (twin != o) ++steps;
      o = twin;
    }
    x = list[o].replyNext;
    if (x == 0 || LinkedNumber(x) == number) return o;
    // More steps than the list has records means some record was visited twice.
    if (steps > limit) return -1;
    if (o == checkpoint) return -1;
    if (++sinceCheckpoint == power) {
      checkpoint = o;
      power *= 2;
      sinceCheckpoint = 0;
    }
    // The budget is optional; without one the step limit and the checkpoint still end the walk.
    if (budget != nullptr && !budget->Step()) return -1;
  }
}

}  // namespace qm
