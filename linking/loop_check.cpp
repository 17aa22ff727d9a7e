// loop_check.cpp -- the walks of the loop check and the circle report. Each
// walk is bounded: the ancestor walk by 2 x limit + 5 steps, the next-reply
// walk by returning to its marker, the descent by the number of records, and
// all of them together by the caller's budget.
#include "linking/loop_check.h"

#include "config/log.h"
#include "support/buffered_file.h"

namespace qm {

namespace {

constexpr size_t kLoopLineWidth = 60;
constexpr int32_t kLoopTreeBufferSize = 1024;

// The circle report of one WouldLoop call: the numbers of the walk past its
// report point, logged in lines of a little over 60 characters.
class LoopReport {
 public:
  explicit LoopReport(const LinkContext& context) : context_(context) {}

  void ReportCircle() {
    const std::string& area = context_.areaName;
    context_.reporter.Line(LOG_SCREEN | LOG_ERROR, area + context_.Text(Message::kCircleFound),
                           Message::kCircleFound);
    // A loop tree that cannot be opened is skipped without a report.
    BufferedFile tree;
    if (!context_.loopTreePath.empty() &&
        tree.Open(kOpenAppend, context_.loopTreePath, 1, kLoopTreeBufferSize).Ok()) {
      tree.WriteText(area + "\r\n");
      tree.Close();
    }
    context_.reporter.Line(LOG_ERROR, context_.Text(Message::kCircleNoted), Message::kCircleNoted);
  }

  void Add(int32_t number) {
    if (line_.size() > kLoopLineWidth) {
      context_.reporter.Line(LOG_ERROR, line_);
      line_.clear();
    } else if (!line_.empty()) {
      line_ += ' ';
    }
    line_ += std::to_string(number);
  }

  void Flush() {
    if (!line_.empty()) context_.reporter.Line(LOG_ERROR, line_);
    line_.clear();
  }

  void SetMarker(int32_t number) {
    marker_ = number;
    markerSet_ = true;
  }
  bool IsMarker(int32_t number) const { return markerSet_ && number == marker_; }
  bool MarkerSet() const { return markerSet_; }

 private:
  const LinkContext& context_;
  std::string line_;
  int32_t marker_ = 0;
  bool markerSet_ = false;
};

// Link numbers taken as magnitudes that always fit.
int64_t Magnitude(int32_t value) { return value < 0 ? -static_cast<int64_t>(value) : value; }

// The descent treats a link as safe by its number only when the number lies
// below this bound. No message number does: a first or next reply below r
// may be p itself or one of p's ancestors (they are older than r), and one
// below the list's first record leaves the list just as p's ancestors did,
// so neither can be trusted. The descent is therefore true only for a
// circle of the list's own records.
constexpr int64_t kDescentBound = 1;

bool StepAllowed(WalkBudget* budget) { return budget == nullptr || budget->Step(); }

}  // namespace

void ReportLinkCircle(const std::vector<int32_t>& numbers, const LinkContext& context) {
  LoopReport report(context);
  report.ReportCircle();
  for (int32_t number : numbers) report.Add(number);
  report.Flush();
}

bool DescendsCleanly(const LinkList& list, int32_t c, WalkBudget* budget) {
  const int32_t count = list.Count();
  const int32_t limit = count - 1;
  if (c < 0 || c > limit) return false;
  int32_t b = c;
  int64_t steps = 0;
  int32_t pending = 0;  // the one first reply put aside (0: none)
  for (;;) {
    ++steps;
    if (b < limit && list[b + 1].number == list[b].number) {
      ++b;
      ++steps;
    }
    // More steps than records: the walk has come round to a record it has
    // already passed.
    if (steps > count) break;
    if (!StepAllowed(budget)) return false;
    const LinkRecord& x = list[b];
    const int64_t first = Magnitude(x.reply1st);
    if (first != 0) {
      if (first < kDescentBound) break;
      pending = LinkedNumber(x.reply1st);
    }
    int32_t next = LinkedNumber(x.replyNext);
    if (next == 0) {
      if (pending == 0) return false;  // the path ended
      next = pending;
      pending = 0;
    } else if (Magnitude(x.replyNext) < kDescentBound) {
      break;
    }
    b = FindPosition(list, next);
    if (b == -1) return false;          // left the list
    if (pending != 0) return false;     // branched
  }
  return pending == 0;
}

bool WouldLoop(LinkList& list, int32_t c, int32_t p, const LinkContext& context,
               WalkBudget* budget) {
  const int32_t count = list.Count();
  if (c < 0 || c >= count || p < 0 || p >= count) return true;
  const int64_t limit = count - 1;
  const int32_t rNumber = list[c].number;
  LoopReport report(context);

  // Ancestors of p.
  int32_t a = p;
  int64_t steps = 0;
  while (list[a].replyTo != 0) {
    const int32_t o = FindPosition(list, LinkedNumber(list[a].replyTo));
    if (o == -1) {
      if (DescendsCleanly(list, c, budget)) break;
      return true;
    }
    a = o;
    ++steps;
    if (!StepAllowed(budget)) {
      report.Flush();
      return true;
    }
    if (steps > limit) {
      if (steps == limit + 3) {
        report.ReportCircle();
        report.SetMarker(rNumber);
      } else if (report.IsMarker(list[a].number) || steps > 2 * limit + 5) {
        report.Flush();
        return true;
      }
      report.Add(list[a].number);
    }
    if (list[a].replyTo == 0 && o < limit && list[o + 1].number == list[a].number) a = o + 1;
  }
  if (list[a].number == rNumber) return true;  // r would become its own ancestor

  // Next replies of r: they move under p together with r.
  const int32_t parentNumber = list[p].number;
  int32_t b = c;
  steps = 0;
  while (list[b].replyNext != 0) {
    const int32_t o = FindPosition(list, LinkedNumber(list[b].replyNext));
    if (o == -1) return false;
    b = o;
    ++steps;
    if (!StepAllowed(budget)) {
      report.Flush();
      return false;
    }
    if (steps > limit) {
      // The report comes at the first step past the limit; a twin step can
      // carry the count over limit + 1 itself.
      if (!report.MarkerSet()) {
        report.ReportCircle();
        report.SetMarker(list[b].number);
      } else if (report.IsMarker(list[b].number)) {
        report.Flush();
        return false;
      }
      report.Add(list[b].number);
    }
    if (list[b].replyTo == 0 && o < limit && list[o + 1].number == list[b].number) {
      b = o + 1;
      ++steps;
    }
    if (list[b].replyTo == 0) list[b].replyTo = parentNumber;
  }
  return false;
}

}  // namespace qm
