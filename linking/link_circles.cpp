// link_circles.cpp -- finding and cutting circles of reply links in a link
// list: one walk over the ReplyTo links (one way out of every record) and a
// depth-first search over the Reply1st and ReplyNext links (two ways out).
// Every walk is bounded by the number of records.
#include "linking/link_circles.h"

#include <climits>
#include <vector>

#include "linking/loop_check.h"

namespace qm {

namespace {

enum : uint8_t { kUnseen, kOnPath, kDone };

class CircleBreaker {
 public:
  CircleBreaker(LinkList& list, const LinkContext& context, std::span<const KeptLink> kept)
      : list_(list), context_(context), count_(list.Count()), kept_(kept) {
    if (kept_.empty()) return;
    keptFrom_.assign(static_cast<size_t>(count_) + 1, 0);
    for (const KeptLink& k : kept_) ++keptFrom_[static_cast<size_t>(k.position) + 1];
    for (size_t i = 1; i < keptFrom_.size(); ++i) keptFrom_[i] += keptFrom_[i - 1];
  }

  int32_t Run() {
    BreakReplyToCircles();
    // A cut below the top of the search changes links the search has
    // already followed; one more search then makes sure.
    for (int32_t pass = 0; pass <= count_; ++pass) {
      if (!BreakChildCircles()) break;
    }
    return cuts_;
  }

 private:
  struct Frame {
    int32_t record;
    // 0: Reply1st next, 1: ReplyNext next, 2 + k: the record's kept link k
    // next; Edges(record): all followed
    int32_t edge;
  };

  bool Written(int32_t position) const {
    return position + 1 >= count_ || list_[position + 1].number != list_[position].number;
  }

  // The record that is written back for the number a link value names; -1
  // for no link or a number outside the list.
  int32_t Target(int32_t value) const {
    if (value == 0) return -1;
    int32_t y = FindPosition(list_, LinkedNumber(value));
    if (y == -1) return -1;
    while (!Written(y)) ++y;
    return y;
  }

  int32_t& Field(int32_t record, int32_t edge) {
    return edge == 0 ? list_[record].reply1st : list_[record].replyNext;
  }

  // The ways out of a record: Reply1st, ReplyNext and its kept links.
  int32_t Edges(int32_t record) const {
    if (keptFrom_.empty()) return 2;
    const size_t r = static_cast<size_t>(record);
    return 2 + (keptFrom_[r + 1] - keptFrom_[r]);
  }
  // The link value an edge follows; a kept link counts as stored.
  int32_t Value(int32_t record, int32_t edge) {
    if (edge < 2) return Field(record, edge);
    const KeptLink& k = kept_[static_cast<size_t>(keptFrom_[static_cast<size_t>(record)] + edge - 2)];
    return k.number <= INT32_MAX ? -static_cast<int32_t>(k.number) : 0;
  }

  void Report(const std::vector<int32_t>& records, size_t from) {
    numbers_.clear();
    for (size_t i = from; i < records.size(); ++i) numbers_.push_back(list_[records[i]].number);
    ReportLinkCircle(numbers_, context_);
    ++cuts_;
  }

  // ---- ReplyTo ----

  void BreakReplyToCircles() {
    state_.assign(static_cast<size_t>(count_), kUnseen);
    for (int32_t start = 0; start < count_; ++start) {
      if (state_[static_cast<size_t>(start)] != kUnseen || !Written(start) ||
          list_[start].replyTo <= 0) {
        continue;
      }
      path_.clear();
      int32_t cur = start;
      for (;;) {
        state_[static_cast<size_t>(cur)] = kOnPath;
        path_.push_back(cur);
        const int32_t y = Target(list_[cur].replyTo);
        if (y == -1 || state_[static_cast<size_t>(y)] == kDone) break;
        if (state_[static_cast<size_t>(y)] == kOnPath) {
          size_t from = path_.size() - 1;
          while (path_[from] != y) --from;
          CutReplyToCircle(from);
          break;
        }
        cur = y;
      }
      for (int32_t p : path_) state_[static_cast<size_t>(p)] = kDone;
    }
  }

  // path_[from..] is a circle: each record's ReplyTo names the record after
  // it, the last one's names path_[from].
  void CutReplyToCircle(size_t from) {
    int32_t newest = -1;
    for (size_t i = from; i < path_.size(); ++i) {
      if (list_[path_[i]].replyTo > 0 && path_[i] > newest) newest = path_[i];
    }
    if (newest == -1) return;  // stored links alone
    Report(path_, from);
    LinkRecord& r = list_[newest];
    const int32_t parent = Target(r.replyTo);
    r.replyTo = 0;
    // Take r out of its parent's replies; its next replies take its place.
    int32_t* field = &list_[parent].reply1st;
    for (int32_t steps = 0; steps <= count_ && *field != 0; ++steps) {
      if (LinkedNumber(*field) == r.number) {
        *field = LinkedNumber(r.replyNext);
        r.replyNext = 0;
        return;
      }
      const int32_t next = Target(*field);
      if (next == -1) return;
      field = &list_[next].replyNext;
    }
  }

  // ---- Reply1st and ReplyNext ----

  // One depth-first search from every record with a link of this run (a
  // circle that holds one is entered there, and the search meets it as a
  // link back to a record on its stack). True when a cut may have hidden
  // another circle from the search.
  bool BreakChildCircles() {
    state_.assign(static_cast<size_t>(count_), kUnseen);
    stackIndex_.assign(static_cast<size_t>(count_), 0);
    bool again = false;
    for (int32_t root = 0; root < count_; ++root) {
      if (state_[static_cast<size_t>(root)] != kUnseen || !Written(root) ||
          (list_[root].reply1st <= 0 && list_[root].replyNext <= 0)) {
        continue;
      }
      Push(root);
      while (!stack_.empty()) {
        Frame& top = stack_.back();
        if (top.edge == Edges(top.record)) {
          state_[static_cast<size_t>(top.record)] = kDone;
          stack_.pop_back();
          continue;
        }
        const int32_t from = top.record;
        const int32_t edge = top.edge++;
        const int32_t y = Target(Value(from, edge));
        if (y == -1) continue;
        const uint8_t seen = state_[static_cast<size_t>(y)];
        if (seen == kUnseen) {
          Push(y);
        } else if (seen == kOnPath) {
          again |= CutChildCircle(stackIndex_[static_cast<size_t>(y)]);
        }
      }
    }
    return again;
  }

  void Push(int32_t record) {
    state_[static_cast<size_t>(record)] = kOnPath;
    stackIndex_[static_cast<size_t>(record)] = static_cast<int32_t>(stack_.size());
    stack_.push_back(Frame{record, 0});
  }

  // The stack from index `from` to its top, with the top's last followed
  // link back to stack_[from], is a circle. True when the cut link is not
  // that last one.
  bool CutChildCircle(int32_t from) {
    const size_t first = static_cast<size_t>(from);
    const Frame& top = stack_.back();
    const int32_t closingEdge = top.edge - 1;
    const int32_t closingValue = Value(top.record, closingEdge);
    int32_t* closing = closingEdge < 2 ? &Field(top.record, closingEdge) : nullptr;
    bool madeNow = closingValue > 0;
    int32_t* stored = closing != nullptr && closingValue < 0 ? closing : nullptr;
    int32_t* firstMadeNow = nullptr;
    for (size_t i = first; i + 1 < stack_.size(); ++i) {
      const int32_t edge = stack_[i].edge - 1;
      if (edge >= 2) continue;   // a kept link: never cut, never this run's
      int32_t& link = Field(stack_[i].record, edge);
      if (link > 0) {
        madeNow = true;
        if (firstMadeNow == nullptr) firstMadeNow = &link;
      }
      if (stored == nullptr && link < 0) stored = &link;
    }
    if (!madeNow) return false;
    path_.clear();
    for (size_t i = first; i < stack_.size(); ++i) path_.push_back(stack_[i].record);
    Report(path_, 0);
    int32_t* cut = stored != nullptr            ? stored
                   : closing != nullptr && closingValue > 0 ? closing
                                                            : firstMadeNow;
    *cut = 0;
    return cut != closing;
  }

  LinkList& list_;
  const LinkContext& context_;
  const int32_t count_;
  int32_t cuts_ = 0;
  std::vector<uint8_t> state_;
  std::vector<int32_t> path_;
  std::vector<int32_t> stackIndex_;
  std::vector<Frame> stack_;
  std::vector<int32_t> numbers_;
  std::span<const KeptLink> kept_;
  std::vector<int32_t> keptFrom_;   // per record: where its kept links start in kept_
};

}  // namespace

int32_t BreakLinkCircles(LinkList& list, const LinkContext& context,
                         std::span<const KeptLink> kept) {
  if (list.Count() == 0) return 0;
  CircleBreaker breaker(list, context, kept);
  return breaker.Run();
}

}  // namespace qm
