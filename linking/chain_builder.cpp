// chain_builder.cpp -- the main pass (reply identifiers, stored links, orphan
// groups) and the subject pass of BuildChains. Nothing
// here allocates per record: the working lists grow geometrically and the
// subject buffer is reused.
#include "linking/chain_builder.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "config/log.h"
#include "linking/keyed_string_list.h"
#include "linking/link_circles.h"
#include "linking/link_options.h"
#include "linking/loop_check.h"
#include "support/large_blocks.h"
#include "support/system_services.h"

namespace qm {

namespace {

// The state of one BuildChains call.
class ChainBuilder {
 public:
  ChainBuilder(SubjectSource& subjects, LinkList& list, uint32_t options, bool relink,
               bool fast, LinkContext& context)
      : context_(context),
        subjects_(subjects),
        list_(list),
        fast_(fast),
        useRfcIds_((options & kUseRfcIds) != 0),
        bySubject_((options & kLinkUnlinkedBySubject) != 0),
        chainOrphans_((options & kChainOrphans) != 0),
        noOrphanChains_((options & kNoOrphanChains) != 0),
        rebuild_(relink || (options & kRebuildChains) != 0),
        budget_(list.Count()) {}

  LinkOutcome Run();

 private:
  int32_t Twin(int32_t position) const { return useRfcIds_ ? list_.TwinOf(position) : position; }
  bool TwinFollows(int32_t position) const {
    return useRfcIds_ && position + 1 < list_.Count() &&
           list_[position + 1].number == list_[position].number;
  }
  // The parent of the record at position through its reply identifier.
  int32_t ParentAt(int32_t position) { return FindParent(list_, position, fast_, lastHit_); }
  // The record's last reply attached in this run, or kNoLastChild.
  int32_t LastChild(int32_t position) { return lastChild_[position] - 1; }
  void SetLastChild(int32_t position, int32_t child) { lastChild_[position] = child + 1; }
  void Queue(int32_t position) {
    if (bySubject_) unlinkedQueue_.push_back(position + 1);
  }

  bool MainPass();
  void TakeOutOfStoredChain(int32_t c, bool twinNext);
  void HandleOrphan(int32_t& c, bool twinNext);
  void Attach(int32_t c, int32_t parent, const LinkRecord& foundBy);
  void AttachUnder(int32_t c, int32_t p);
  bool SubjectPass();
  int32_t SubjectParent(int32_t q);

  LinkContext& context_;
  SubjectSource& subjects_;
  LinkList& list_;
  const bool fast_;
  const bool useRfcIds_;
  const bool bySubject_;
  const bool chainOrphans_;
  const bool noOrphanChains_;
  const bool rebuild_;
  WalkBudget budget_;
  int32_t lastHit_ = 0;

  // Per record its last reply attached in this run, plus one (0: none yet);
  // given back before the circle search. A large list takes it as one
  // zero-filled block of its own, so that it goes back to the system.
  int32_t* lastChild_ = nullptr;
  std::vector<int32_t> smallLastChild_;
  std::unique_ptr<LargeBuffer<int32_t>> largeLastChild_;

  std::vector<int32_t> unlinkedQueue_;  // 1-based positions, in list order
  OrphanTables orphans_;

  // Subject pass.
  KeyedStringList subjectTable_{128};
  std::vector<int32_t> subjectPositions_;  // 1-based, parallel to subjectTable_
  int32_t scanFrom_ = 1;
  std::string subject_;
};

LinkOutcome ChainBuilder::Run() {
  // The number filter lives for this call only, also when reading a subject
  // ends the run with an exception.
  struct NumberFilterScope {
    LinkList& list;
    explicit NumberFilterScope(LinkList& l) : list(l) {
      if (list.unsorted) list.BuildNumberFilter();
    }
    ~NumberFilterScope() { list.ReleaseNumberFilter(); }
  } filter(list_);
  const auto count = static_cast<size_t>(list_.Count());
  if (count * sizeof(int32_t) >= kLargeBlockAlign) {
    largeLastChild_ = std::make_unique<LargeBuffer<int32_t>>(count);
    lastChild_ = largeLastChild_->data();
  } else {
    smallLastChild_.assign(count, 0);
    lastChild_ = smallLastChild_.data();
  }
  bool completed = MainPass();
  if (completed && bySubject_ && !unlinkedQueue_.empty()) completed = SubjectPass();
  largeLastChild_.reset();
  std::vector<int32_t>().swap(smallLastChild_);
  lastChild_ = nullptr;
  if (completed) BreakLinkCircles(list_, context_);
  return completed ? LinkOutcome::kDone : LinkOutcome::kEscape;
}

bool ChainBuilder::MainPass() {
  const int32_t count = list_.Count();
  bool previousFound = false;
  int32_t previousNumber = 0;
  for (int32_t c = 0; c < count; ++c) {
    if (context_.escape.CheckDue()) return false;
    if (previousFound && list_[c].number == previousNumber) continue;

    const bool twinNext = TwinFollows(c);
    int32_t foundBy = c;
    int32_t parent = ParentAt(c);
    if (parent == -1 && twinNext) {
      foundBy = c + 1;
      parent = ParentAt(foundBy);
    }

    if (parent == -1) {
      if (list_[c].replyTo != 0) {
        TakeOutOfStoredChain(c, twinNext);
      } else {
        HandleOrphan(c, twinNext);
      }
      previousFound = false;
    } else {
      if (twinNext) ++c;
      Attach(c, parent, list_[foundBy]);
      previousFound = true;
    }
    previousNumber = list_[c].number;
  }
  return true;
}

// A stored ReplyTo that no identifier confirms: with subject linking the
// message leaves its stored chain (its predecessor then points past it) and
// waits for the subject pass. A message with a twin is left to the twin,
// which comes next as a record of its own.
void ChainBuilder::TakeOutOfStoredChain(int32_t c, bool twinNext) {
  if (!bySubject_ || twinNext) return;
  LinkRecord& r = list_[c];
  // When another message (not r's own pair) carries r's number, a stored
  // link to that number may be the other one's: taking r out by number
  // would cut that one's link, and the next run would see another base.
  int32_t own = 1;
  if (c > 0 && list_[c - 1].number == r.number) ++own;
  if (c + 1 < list_.Count() && list_[c + 1].number == r.number) ++own;
  if (list_.HasNumberFilter() && list_.FilteredCount(r.number) > own) return;
  const int32_t e = FindPredecessor(list_, r.replyTo, r.number, useRfcIds_, &budget_);
  if (e == -1) return;
  Queue(c);
  const int32_t past = LinkedNumber(r.replyNext);
  const bool fromParent = list_[e].number == LinkedNumber(r.replyTo);
  auto field = [fromParent](LinkRecord& rec) -> int32_t& {
    return fromParent ? rec.reply1st : rec.replyNext;
  };
  field(list_[e]) = past;
  if (e > 0 && list_[e - 1].number == list_[e].number) field(list_[e - 1]) = past;
  r.replyTo = 0;
  r.replyNext = 0;
}

// No parent and no stored ReplyTo.
void ChainBuilder::HandleOrphan(int32_t& c, bool twinNext) {
  if (!chainOrphans_) {
    if (!twinNext) Queue(c);
    return;
  }
  int32_t sibling = list_[c].Answers() ? FindOrphanSibling(list_, c, orphans_, useRfcIds_) : -1;
  if (twinNext) {
    ++c;
    if (sibling == -1 && list_[c].Answers()) {
      sibling = FindOrphanSibling(list_, c, orphans_, useRfcIds_);
    }
  }
  if (sibling == -1) {
    Queue(c);
    return;
  }
  LinkRecord& r = list_[c];
  if (r.replyNext != 0) return;
  if (noOrphanChains_) {
    Queue(c);
    return;
  }
  // Chained as the group's next sibling; ReplyTo stays 0.
  int32_t& latest = orphans_.orphanLatest[static_cast<size_t>(orphans_.lastGroup)];
  list_[latest].replyNext = r.number;
  latest = c;
}

// r (at c, already moved to its twin) found its parent through the reply
// identifier of foundBy (r or its twin).
void ChainBuilder::Attach(int32_t c, int32_t parent, const LinkRecord& foundBy) {
  LinkRecord& r = list_[c];
  const int32_t pp = Twin(parent);
  LinkRecord& p = list_[pp];
  if (p.number == r.number) return;  // answers itself
  if (r.replyTo < 0 && LinkedNumber(r.replyTo) == p.number && !rebuild_) {
    SetLastChild(pp, c);  // the stored link stands
    return;
  }
  // Already put into a chain in this run: an earlier reply confirmed r as its
  // parent's stored first reply (possible only when r comes later in the
  // list than a message with a higher number). Appending r again would
  // close a circle of next replies.
  if (r.replyTo > 0) return;

  if (p.reply1st < 0 && LastChild(pp) == kNoLastChild && LinkedNumber(p.reply1st) != r.number) {
    // The parent's stored first reply: keep it ahead of r when it is an
    // earlier answer to the same message (its reply identifier is the one
    // that led r here), else let it be linked afresh.
    int32_t o = FindPosition(list_, LinkedNumber(p.reply1st));
    if (o == -1) {
      // Not in the list (deleted): r takes its place and points past it.
      r.replyNext = LinkedNumber(p.reply1st);
      p.reply1st = r.number;
      r.replyTo = p.number;
      SetLastChild(pp, c);
      return;
    }
    auto sameAnswer = [&foundBy](const LinkRecord& first) {
      return foundBy.Answers() && first.answer == foundBy.answer;
    };
    bool same = sameAnswer(list_[o]);
    o = Twin(o);
    if (!same) same = sameAnswer(list_[o]);
    LinkRecord& first = list_[o];
    if (first.replyTo < 0) {
      if (first.number < r.number && same) {
        p.reply1st = LinkedNumber(p.reply1st);
        first.replyTo = LinkedNumber(first.replyTo);
        SetLastChild(pp, o);
      } else {
        first.replyTo = 0;
      }
    }
  }
  AttachUnder(c, pp);
}

// Appends the record at c to the replies of the record at p.
void ChainBuilder::AttachUnder(int32_t c, int32_t p) {
  LinkRecord& r = list_[c];
  LinkRecord& parent = list_[p];
  const int32_t last = LastChild(p);
  if (last == kNoLastChild) {
    parent.reply1st = r.number;
  } else {
    list_[last].replyNext = r.number;
  }
  r.replyTo = parent.number;
  SetLastChild(p, c);
}

bool ChainBuilder::SubjectPass() {
  context_.reporter.Progress("\r" + context_.areaName + " - " + "Linking unlinked messages...");
  const int32_t first = list_[0].number;
  for (int32_t q : unlinkedQueue_) {
    if (context_.escape.CheckDue()) return false;
    if (q < 1 || q > list_.Count()) continue;
    int32_t c = q - 1;
    if (list_[c].replyTo != 0) continue;
    int32_t d = SubjectParent(q);
    if (d == -1) continue;
    const LinkRecord& r = list_[c];
    if ((LinkedNumber(r.reply1st) >= first || LinkedNumber(r.replyNext) >= first) &&
        WouldLoop(list_, c, d, context_, &budget_)) {
      continue;
    }
    c = list_.TwinOf(c);
    const int32_t p = Twin(d);
    if (list_[p].number == list_[c].number) continue;
    AttachUnder(c, p);
  }
  return true;
}

// Registers the subjects of the records from scanFrom_ up to q (1-based) and
// returns the latest earlier position with q's subject (0-based), or -1.
int32_t ChainBuilder::SubjectParent(int32_t q) {
  int32_t result = 0;
  for (int32_t i = scanFrom_; i <= q; ++i) {
    const LinkRecord& cur = list_[i - 1];
    if (i < q && list_[i].number == cur.number) continue;  // its twin comes next
    subjects_.ReadSubject(cur, subject_);
    int32_t k = subjectTable_.Find(subject_);
    if (k == -1) {
      subjectTable_.Append(subject_);
      subjectPositions_.push_back(i);
    } else {
      if (i == q) result = subjectPositions_[static_cast<size_t>(k)];
      subjectPositions_[static_cast<size_t>(k)] = i;
    }
  }
  if (q + 1 > scanFrom_) scanFrom_ = q + 1;
  return result - 1;
}

}  // namespace

LinkOutcome BuildChains(SubjectSource& subjects, LinkList& list, uint32_t options, bool relink,
                        bool fast, LinkContext& context) {
  list.Seal();
  if (list.Count() == 0) return LinkOutcome::kDone;
  ChainBuilder builder(subjects, list, options, relink, fast, context);
  return builder.Run();
}

}  // namespace qm
