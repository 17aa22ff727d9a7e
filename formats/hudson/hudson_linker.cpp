// hudson_linker.cpp -- one board of a Hudson base from start to end: the
// base's problems reported, the dated start search over the board's
// messages, the kludges read into link records, the chains built by the
// shared chain builder (or by subject), laid out in the chain form, and
// only the headers whose ReplyTo or SeeAlso change written, under the lock.
//
// Links come from the identifiers (or subjects) of the messages read; what
// a header stored before is only used to keep a message that found no
// parent among them in the chain of an older message before the window,
// where it was put by an earlier run.
#include "formats/hudson/hudson_linker.h"

#include <algorithm>
#include <optional>

#include "config/log.h"
#include "formats/hudson/hudson_chains.h"
#include "linking/chain_builder.h"
#include "linking/start_search.h"
#include "linking/keyed_string_list.h"
#include "linking/link_list.h"
#include "linking/link_options.h"
#include "linking/link_reports.h"
#include "linking/reply_ids.h"
#include "linking/subject.h"
#include "support/paths.h"
#include "support/system_services.h"

namespace qm {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kConsoleWidth = 79;
constexpr size_t kSubjectMaxLength = 255;
// Kludges are looked for in this many text records of a message at most
// (16,320 bytes, as far as the readers built on the MK library go).
constexpr uint16_t kKludgeRecords = 64;
constexpr uint32_t kNoNumber = 0;

// The board's messages and the window being linked.
struct Board {
  HudsonBase& base;
  LinkContext& context;
  uint16_t number;
  std::vector<int32_t> messages;  // indexes into base.Messages(), record order
  int64_t start = 0;              // first position of the window
  bool reported = false;          // the first report starts a new console line

  const HudsonMessage& At(int64_t position) const {
    return base.Messages()[static_cast<size_t>(messages[static_cast<size_t>(position)])];
  }
  int64_t Count() const { return static_cast<int64_t>(messages.size()); }
};

void StartReportLine(Board& board) {
  if (!board.reported) {
    board.context.reporter.Progress("\n");
    board.reported = true;
  }
}

void ReportProblem(Board& board, const HudsonProblem& problem) {
  LinkContext& c = board.context;
  const HudsonBase& base = board.base;
  StartReportLine(board);
  ReportEvent event;
  event.levels = LOG_SCREEN | LOG_ERROR;
  if (problem.kind == HudsonProblemKind::kCountsDiffer) {
    event.message = Message::kHudsonCountsDiffer;
    event.file = JoinPath(base.Folder(), base.FileName(kHudsonIndexName));
    event.text = c.areaName + c.Text(Message::kHudsonCountsDiffer) + " (" + problem.text + ")";
    c.reporter.Report(event);
    return;
  }
  const bool withName = (c.reporter.LogClasses() & LOG_INFO) == 0;
  Message lead = Message::kHudsonDamagedMessage;
  Message tail = Message::kSkipped;
  const char* file = kHudsonHeaderName;
  if (problem.kind == HudsonProblemKind::kRepeatedNumber) lead = Message::kHudsonRepeatedNumber;
  if (problem.kind == HudsonProblemKind::kIndexDiffers) {
    lead = Message::kHudsonIndexDiffers;
    tail = Message::kHudsonHeaderHolds;
    file = kHudsonIndexName;
  }
  event.message = lead;
  event.file = JoinPath(base.Folder(), base.FileName(file));
  event.offset = int64_t{problem.record} *
                 static_cast<int64_t>(problem.kind == HudsonProblemKind::kIndexDiffers
                                          ? base.Geometry().indexSize
                                          : base.Geometry().headerSize);
  event.text = (withName ? c.areaName + ":" : std::string()) + c.Text(lead) + "#" +
               std::to_string(problem.record + 1) + c.Text(Message::kIn) + " " +
               base.FileName(file) + ": (" + problem.text + ")" + c.Text(tail);
  c.reporter.Report(event);
}

// The base's own problems the first time, then the board's.
void ReportProblems(Board& board) {
  for (HudsonProblem& problem : board.base.Problems()) {
    if (problem.reported) continue;
    if (problem.board != 0 && problem.board != board.number) continue;
    ReportProblem(board, problem);
    problem.reported = true;
  }
}

// The JAM start search on dates already in memory: the position the
// search ends on, kNoLiveMessage or kNothingRecent; the area's start cache
// keeps the position with the message's number and header record.
int32_t FindStart(Board& board, int32_t days, std::optional<StartCache>& renewed) {
  LinkContext& c = board.context;
  const int64_t today = (SecondsNow() + kSecondsPerDay - 1) / kSecondsPerDay;
  const int64_t target = (today - days) * kSecondsPerDay;
  const int64_t n = board.Count();
  int32_t r = 0;
  if (n == 0) {
    r = kNoLiveMessage;
  } else if (n >= 2 && board.At(0).date < target) {
    if (board.At(n - 1).date < target) {
      r = kNothingRecent;
    } else {
      int64_t lo = 0;
      int64_t hi = n - 1;
      const StartCache& cache = c.startCache;
      if (cache.cachedPosition > 0 && cache.cachedPosition < n &&
          static_cast<int32_t>(board.At(cache.cachedPosition).number) == cache.cachedEntryKey &&
          static_cast<int32_t>(board.At(cache.cachedPosition).record) == cache.cachedEntryOffset) {
        if (cache.cachedDate == static_cast<int32_t>(target)) return cache.cachedPosition;
        if (target < cache.cachedDate) {
          hi = cache.cachedPosition;
        } else {
          lo = cache.cachedPosition;
        }
      }
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (board.At(mid).date < target) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      r = static_cast<int32_t>(lo);
    }
  }
  if (r >= 0) {
    renewed = StartCache{static_cast<int32_t>(target), r,
                         static_cast<int32_t>(board.At(r).number),
                         static_cast<int32_t>(board.At(r).record)};
  } else {
    const Message why = r == kNoLiveMessage ? Message::kNoLiveMessage : Message::kNothingRecent;
    c.reporter.Line(LOG_SCREEN | LOG_INFO, c.areaName + c.Text(why), why);
  }
  return r;
}

// Subjects for the chain builder's subject pass, from the headers in memory.
class HudsonSubjects : public SubjectSource {
 public:
  HudsonSubjects(const HudsonBase& base, uint32_t options, SubjectNormaliser& normaliser)
      : base_(base), options_(options), normaliser_(normaliser) {}

  void ReadSubject(const LinkRecord& record, std::string& subject) override {
    DecodeHudsonHeader(base_.Layout(), base_.HeaderBytes(record.headerOffset), header_);
    subject.assign(header_.subject.View());
    normaliser_.Normalise(subject, kSubjectMaxLength, options_);
  }

 private:
  const HudsonBase& base_;
  uint32_t options_;
  SubjectNormaliser& normaliser_;
  HudsonHeader header_;
};

// The window's messages as link records (a message with RFC identifiers
// gets a second record, its twin); kEscape when Escape was pressed.
LinkOutcome ReadLinkList(Board& board, LinkList& list, uint32_t options, const LinkOptions& area) {
  LinkContext& context = board.context;
  uint32_t wants = (options & ~uint32_t{0xFFDF}) | kWantMsgId | kWantReplyId;
  if (options & kUseRfcIds) wants |= kWantRfcReferences | kWantRfcInReplyTo;
  const uint32_t softMask = area.SoftMsgIdMask & 0xFF;
  const bool twins = (options & kUseRfcIds) != 0;
  ProgressPassScope progress(context.progress);
  ReplyIdentifiers ids;
  std::vector<uint8_t> records;
  std::string text;
  std::string control;
  uint32_t previous = 0;
  for (int64_t p = board.start; p < board.Count(); ++p) {
    const HudsonMessage& m = board.At(p);
    context.progress.PassStep();
    if (context.escape.CheckDue()) return LinkOutcome::kEscape;
    // A text file that shrank since the headers were read leaves what is
    // there: the identifiers found in it still count.
    board.base.ReadText(m, kKludgeRecords, records);
    JoinHudsonText(records, text);
    CollectHudsonKludges(text, control);
    ids.Clear();
    ParseControlInfo(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(control.data()),
                                              control.size()),
                     ids, wants, area.GatesList);
    LinkRecord r;
    r.number = static_cast<int32_t>(m.number);
    r.headerOffset = m.record;
    if (!ids.msgId.empty()) {
      r.idKey = MsgIdKey(ids.msgId, options, softMask);
      r.idText.Assign(ids.msgId);
    }
    if (!ids.replyId.empty()) {
      r.replyKey = MsgIdKey(ids.replyId, options, softMask);
      r.replyText.Assign(ids.replyId);
    }
    r.zeroMask = kStoredReplyToZero | kStoredReply1stZero | kStoredReplyNextZero;
    r.lastChild = kNoLastChild;
    if (m.number < previous) list.unsorted = true;
    previous = m.number;
    list.Append(r);
    if (twins && !ids.rfcMessageId.empty()) {
      LinkRecord twin = r;
      twin.idKey = RfcIdKey(ids.rfcMessageId);
      twin.idText.Assign(ids.rfcMessageId);
      std::string* reply = !ids.rfcReferences.empty()  ? &ids.rfcReferences
                           : !ids.rfcInReplyTo.empty() ? &ids.rfcInReplyTo
                                                       : nullptr;
      if (reply) {
        twin.replyKey = RfcIdKey(*reply);
        twin.replyText.Assign(*reply);
      } else {
        twin.replyKey = kNoKey;
      }
      list.Append(twin);
    }
  }
  return LinkOutcome::kDone;
}

// The position in the window of each live message of the base (-1 outside).
std::vector<int32_t> WindowPositions(const Board& board) {
  std::vector<int32_t> at(board.base.Messages().size(), -1);
  for (int64_t p = board.start; p < board.Count(); ++p) {
    at[static_cast<size_t>(board.messages[static_cast<size_t>(p)])] =
        static_cast<int32_t>(p - board.start);
  }
  return at;
}

// The window position of the message with number, or -1 (outside the
// window, another board, deleted, unknown, or carried twice).
int32_t PositionOf(const Board& board, const std::vector<int32_t>& window, uint32_t number) {
  const int32_t i = board.base.FindNumber(number);
  return i < 0 ? -1 : window[static_cast<size_t>(i)];
}

// For a message that found no parent: the older message of its board,
// before the window, whose chain its stored ReplyTo continues (through
// messages of the window, as an earlier run laid them out); 0 none.
uint32_t AnchorOf(const Board& board, const std::vector<int32_t>& window, int64_t position) {
  const int64_t size = board.Count() - board.start;
  uint32_t link = board.At(position).replyTo;
  for (int64_t steps = 0; link != 0 && steps <= size; ++steps) {
    const int32_t i = board.base.FindNumber(link);
    if (i < 0) return 0;
    const HudsonMessage& m = board.base.Messages()[static_cast<size_t>(i)];
    if (m.board != board.number) return 0;
    const int32_t at = window[static_cast<size_t>(i)];
    if (at < 0) return m.number;
    link = m.replyTo;
  }
  return 0;
}

// The messages of the window that found no parent and continue, as an
// earlier run laid them out, the chain of an older message: their anchor,
// their order along that chain, and where the chain went on after the
// last of them (the older message whose stored ReplyTo names it).
void KeepOlderChains(const Board& board, const std::vector<int32_t>& window,
                     const std::vector<int32_t>& parent, std::vector<uint32_t>& anchor,
                     std::vector<int64_t>& rank, std::vector<uint32_t>& after) {
  const int64_t size = board.Count() - board.start;
  anchor.assign(static_cast<size_t>(size), kNoNumber);
  rank.assign(static_cast<size_t>(size), 0);
  after.assign(static_cast<size_t>(size), kNoNumber);
  std::vector<uint32_t> walked;
  for (int64_t k = 0; k < size; ++k) {
    // Unranked messages go behind the ones found along the stored chain.
    rank[static_cast<size_t>(k)] = size + k;
    const HudsonMessage& m = board.At(board.start + k);
    const int32_t next = board.base.FindNumber(m.seeAlso);
    if (next >= 0) {
      const HudsonMessage& n = board.base.Messages()[static_cast<size_t>(next)];
      if (n.board == board.number && window[static_cast<size_t>(next)] < 0 &&
          n.replyTo == m.number) {
        after[static_cast<size_t>(k)] = n.number;
      }
    }
    if (parent[static_cast<size_t>(k)] >= 0) continue;
    anchor[static_cast<size_t>(k)] = AnchorOf(board, window, board.start + k);
  }
  for (int64_t k = 0; k < size; ++k) {
    const uint32_t a = anchor[static_cast<size_t>(k)];
    if (a == kNoNumber || std::find(walked.begin(), walked.end(), a) != walked.end()) continue;
    walked.push_back(a);
    // Forward along the stored chain from the anchor.
    uint32_t link = board.base.Messages()[static_cast<size_t>(board.base.FindNumber(a))].seeAlso;
    for (int64_t step = 0; link != 0 && step <= board.Count(); ++step) {
      const int32_t i = board.base.FindNumber(link);
      if (i < 0) break;
      const HudsonMessage& m = board.base.Messages()[static_cast<size_t>(i)];
      if (m.board != board.number) break;
      const int32_t at = window[static_cast<size_t>(i)];
      if (at >= 0 && anchor[static_cast<size_t>(at)] == a && rank[static_cast<size_t>(at)] >= size) {
        rank[static_cast<size_t>(at)] = step;
      }
      link = m.seeAlso;
    }
  }
}

// Writes the headers whose links change; the links made are counted by
// the caller. False when the lock could not be had (nothing written).
bool WriteBack(Board& board, const std::vector<uint32_t>& replyTo,
               const std::vector<uint32_t>& seeAlso) {
  LinkContext& c = board.context;
  std::vector<int64_t> changed;
  for (size_t k = 0; k < replyTo.size(); ++k) {
    const HudsonMessage& m = board.At(board.start + static_cast<int64_t>(k));
    if (m.replyTo != replyTo[k] || m.seeAlso != seeAlso[k]) {
      changed.push_back(static_cast<int64_t>(k));
    }
  }
  if (changed.empty()) return true;
  std::string err;
  if (!board.base.Lock(c.lockPatience, err)) {
    c.reporter.Progress("\r");
    if (err.empty()) {
      c.reporter.Line(LOG_SCREEN | LOG_ERROR, c.areaName + c.Text(Message::kAccessDenied),
                      Message::kAccessDenied);
    } else {
      c.reporter.Line(LOG_SCREEN | LOG_ERROR,
                      c.areaName + c.Text(Message::kHudsonBaseUnusable) + " " + err,
                      Message::kHudsonBaseUnusable);
    }
    return false;
  }
  ProgressPassScope progress(c.progress);
  for (const int64_t k : changed) {
    c.progress.PassStep();
    const HudsonMessage& m = board.At(board.start + k);
    const auto result = board.base.WriteLinks(m, replyTo[static_cast<size_t>(k)],
                                              seeAlso[static_cast<size_t>(k)]);
    if (result == HudsonBase::WriteResult::kChanged) {
      ReportLinksNotWritten(c, board.base.HeaderPath(),
                            int64_t{m.record} *
                                static_cast<int64_t>(board.base.Geometry().headerSize),
                            m.number);
    }
  }
  board.base.Unlock();
  return true;
}

void ReportUnusableBase(LinkContext& context, const std::string& folder, const std::string& err) {
  context.reporter.Progress("\r");
  ReportEvent event;
  event.levels = LOG_SCREEN | LOG_ERROR;
  event.message = Message::kHudsonBaseUnusable;
  event.file = folder;
  event.text = context.areaName + context.Text(Message::kHudsonBaseUnusable) + " " + err;
  context.reporter.Report(event);
}

}  // namespace

bool OpenHudsonBase(HudsonBase& base, const std::string& folder, HudsonLayout layout,
                    LinkContext& context) {
  std::string err;
  if (base.Open(folder, layout, err)) return true;
  ReportUnusableBase(context, folder, err);
  return false;
}

LinkResult LinkHudsonArea(const std::string& folder, HudsonLayout layout, uint16_t board,
                          LinkMode mode, const LinkOptions& options, LinkContext& context) {
  HudsonBase base;
  if (!OpenHudsonBase(base, folder, layout, context)) {
    LinkResult result;
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }
  return LinkHudsonBoard(base, board, mode, options, context);
}

bool HudsonRunBases::LinkableBoard(uint16_t board) {
  return board >= 1 && board <= GeometryOf(HudsonLayout::kGoldbase).maxBoard;
}

LinkResult HudsonRunBases::LinkBoard(const std::string& folder, uint16_t board, LinkMode mode,
                                     const LinkOptions& options, LinkContext& context) {
  const HudsonLayout layout = board <= GeometryOf(HudsonLayout::kHudson).maxBoard
                                  ? HudsonLayout::kHudson
                                  : HudsonLayout::kGoldbase;
  auto it = std::find_if(opened_.begin(), opened_.end(), [&](const Opened& o) {
    return o.folder == folder && o.layout == layout;
  });
  if (it == opened_.end()) {
    Opened o{folder, layout, std::make_unique<HudsonBase>(), {}};
    if (!o.base->Open(folder, layout, o.err)) o.base.reset();
    opened_.push_back(std::move(o));
    it = opened_.end() - 1;
  }
  if (!it->base) {
    // Each board of a base that cannot be read is reported, and not linked.
    ReportUnusableBase(context, folder, it->err);
    LinkResult result;
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }
  return LinkHudsonBoard(*it->base, board, mode, options, context);
}

LinkResult LinkHudsonBoard(HudsonBase& base, uint16_t boardNumber, LinkMode mode,
                           const LinkOptions& options, LinkContext& context) {
  const Settings& settings = context.settings;
  Reporter& reporter = context.reporter;
  ProgressLinkerScope progressScope(context.progress);
  context.progress.LinkerStep();
  LinkResult result;
  Board board{base, context, boardNumber, {}, 0, false};
  ReportProblems(board);
  for (const int32_t i : base.BoardMessages(boardNumber)) {
    if (!base.Messages()[static_cast<size_t>(i)].repeated) board.messages.push_back(i);
  }

  context.progress.LinkerStep();
  uint32_t optionWord = options.Options;
  if (options.LinkDepth < 0) {
    board.start = std::max<int64_t>(board.Count() + options.LinkDepth, 0);
  } else {
    const int32_t start = FindStart(board, options.LinkDepth, result.startCache);
    if (start < 0) return result;
    board.start = start;
  }
  if (board.start == 0) optionWord |= kFreshLink;
  const int64_t size = board.Count() - board.start;

  context.progress.LinkerStep();
  const std::string& areaName = context.areaName;
  reporter.Progress("\r" + areaName + " - Reading...");
  const std::vector<int32_t> window = WindowPositions(board);
  std::vector<uint32_t> numbers(static_cast<size_t>(size));
  for (int64_t k = 0; k < size; ++k) numbers[static_cast<size_t>(k)] = board.At(board.start + k).number;
  std::vector<int32_t> parent(static_cast<size_t>(size), -1);
  int32_t links = 0;
  int32_t subjectsSeen = 0;
  SubjectNormaliser normaliser(options.CharPairs, context.charsets);

  if (mode == LinkMode::kSubject) {
    // Each message answers the latest earlier one with its subject.
    KeyedStringList subjects(256);
    std::vector<int32_t> latest;
    std::string subject;
    HudsonHeader header;
    for (int64_t k = 0; k < size; ++k) {
      if (context.escape.CheckDue()) {
        result.outcome = ReportEscape(context, areaName);
        return result;
      }
      DecodeHudsonHeader(base.Layout(), base.HeaderBytes(board.At(board.start + k).record), header);
      subject.assign(header.subject.View());
      normaliser.Normalise(subject, kSubjectMaxLength, optionWord);
      const int32_t index = subjects.Find(subject);
      if (index == -1) {
        subjects.Append(subject);
        latest.push_back(static_cast<int32_t>(k));
        continue;
      }
      parent[static_cast<size_t>(k)] = latest[static_cast<size_t>(index)];
      latest[static_cast<size_t>(index)] = static_cast<int32_t>(k);
      ++links;
    }
    subjectsSeen = subjects.Count();
  } else {
    LinkList list;
    if (ReadLinkList(board, list, optionWord, options) == LinkOutcome::kEscape ||
        context.escape.PressedIfWatched()) {
      result.outcome = ReportEscape(context, areaName);
      return result;
    }
    context.progress.LinkerStep();
    reporter.Progress("\r" + areaName + " - Linking...");
    const bool fast = list.Count() >= settings.FastLookupThreshold;
    std::optional<KeyTrie> trie;
    if (fast) {
      trie.emplace(MakeLinkTrie(list));
      AddRangeToLinkTrie(*trie, list, 0, list.Count());
    }
    HudsonSubjects subjects(base, optionWord, normaliser);
    LinkOutcome built =
        BuildChains(subjects, list, optionWord, options.Relink, trie ? &*trie : nullptr, context);
    if (built != LinkOutcome::kEscape && context.escape.PressedIfWatched()) {
      built = LinkOutcome::kEscape;
    }
    if (built == LinkOutcome::kEscape) {
      result.outcome = ReportEscape(context, areaName);
      return result;
    }
    // The parent of each message, from the last record of its pair.
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (i + 1 < list.Count() && list[i + 1].number == list[i].number) continue;
      const LinkRecord& r = list[i];
      if (r.replyTo <= 0) continue;
      const int32_t child = PositionOf(board, window, static_cast<uint32_t>(r.number));
      const int32_t p = PositionOf(board, window, static_cast<uint32_t>(r.replyTo));
      if (child < 0 || p < 0) continue;
      parent[static_cast<size_t>(child)] = p;
      ++links;
    }
  }

  std::vector<uint32_t> anchor;
  std::vector<int64_t> rank;
  std::vector<uint32_t> after;
  if (board.start > 0) KeepOlderChains(board, window, parent, anchor, rank, after);
  std::vector<uint32_t> replyTo;
  std::vector<uint32_t> seeAlso;
  LayOutHudsonChains({numbers, parent, anchor, rank, after}, replyTo, seeAlso);

  context.progress.LinkerStep();
  reporter.Progress("\r" + std::string(kConsoleWidth, ' ') + "\r" + areaName + " - Writing...");
  if (!WriteBack(board, replyTo, seeAlso)) {
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }

  const std::string counts =
      mode == LinkMode::kSubject
          ? std::to_string(subjectsSeen) + context.Text(Message::kSubjects) + " " +
                std::to_string(links) + context.Text(Message::kLinksMadeBySubject)
          : std::to_string(size) + context.Text(Message::kMessages) + " " +
                std::to_string(links) + context.Text(Message::kLinksMade);
  ShowResultLine(context, areaName + " - " + counts);
  result.linked = true;
  result.links += links;
  result.messages += static_cast<int32_t>(size);
  if (EndsRunByEscape(context)) result.outcome = LinkOutcome::kEscape;
  return result;
}

}  // namespace qm
