// hudson_adapter.cpp -- one board of a Hudson base as the engine's entries,
// its kludges read from the text records, its tree laid out as chains when
// the links are written back.
#include "formats/hudson/hudson_adapter.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "config/log.h"
#include "formats/hudson/hudson_chains.h"
#include "linking/entry_identity.h"
#include "linking/kludge_link.h"
#include "linking/link_options.h"
#include "linking/link_reports.h"
#include "linking/subject.h"
#include "support/paths.h"

namespace qm {
namespace {

// Kludges are looked for in this many text records of a message at most
// (16,320 bytes, as far as the readers built on the MK library go).
constexpr uint16_t kKludgeRecords = 64;

// A link value this run set (0 included), as opposed to one left as stored.
std::optional<uint32_t> SetValue(int32_t value, uint32_t zeroMask, uint32_t zeroBit) {
  // A 0 can mean two things, and the mask decides: with zeroBit set it is the stored 0, so nullopt
  // tells WriteLinks to keep the header's word; with the bit clear the 0 itself is written.
  // Negative values also come out as nullopt, so the cast below never sees one.
  if (value < 0 || (value == 0 && (zeroMask & zeroBit) != 0)) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

// messages_ must be filled before the sort, since At() goes through it. A "position" in the
// methods below is an index into messages_, neither a record number nor an index into the base's
// own list.
HudsonAdapter::HudsonAdapter(HudsonBase& base, uint16_t board, LinkContext& context,
                             bool subjectMode)
    : base_(base), board_(board), context_(context), subjectMode_(subjectMode) {
  messages_ = base.BoardMessages(board);
  byNumber_.resize(messages_.size());
  for (size_t p = 0; p < byNumber_.size(); ++p) byNumber_[p] = static_cast<int32_t>(p);
  // The sort has to be stable: positions start in record order, so among messages with the same
  // number the lowest record stays first, and that is the one PositionOf returns.
  std::stable_sort(byNumber_.begin(), byNumber_.end(),
                   [&](int32_t a, int32_t b) { return At(a).number < At(b).number; });
}

void HudsonAdapter::Report(const HudsonProblem& problem) {
  LinkContext& c = context_;
  if (!reported_) {
    c.reporter.Progress("\n");
    reported_ = true;
  }
  ReportEvent event;
  event.levels = LOG_SCREEN | LOG_ERROR;
  // Differing counts concern the two files as a whole, so this report carries no record number and
  // no offset.
  if (problem.kind == HudsonProblemKind::kCountsDiffer) {
    event.message = Message::kHudsonCountsDiffer;
    event.file = JoinPath(base_.Folder(), base_.FileName(kHudsonIndexName));
    event.text = c.areaName + c.Text(Message::kHudsonCountsDiffer) + " (" + problem.text + ")";
    c.reporter.Report(event);
    return;
  }
  // The area name goes into the text only when the LOG_INFO class is not being logged.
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
  const HudsonGeometry& g = base_.Geometry();
  event.message = lead;
  event.file = JoinPath(base_.Folder(), base_.FileName(file));
  // The offset counts records from 0 while the text counts from 1: header record 4 is reported at
  // 4 * headerSize and shown as "#5". The record size must be that of the file named in the
  // report.
  event.offset = int64_t{problem.record} *
                 static_cast<int64_t>(problem.kind == HudsonProblemKind::kIndexDiffers
                                          ? g.indexSize
                                          : g.headerSize);
  event.text = (withName ? c.areaName + ":" : std::string()) + c.Text(lead) + "#" +
               std::to_string(problem.record + 1) + c.Text(Message::kIn) + " " +
               base_.FileName(file) + ": (" + problem.text + ")" + c.Text(tail);
  c.reporter.Report(event);
}

// ---- Entries ----

void HudsonAdapter::SeekEntry(int64_t entry) {
  at_ = entry;
  // Appended adds at most one element per entry from here to the end of the board, so this reserve
  // covers the whole read.
  if (entry >= 0 && entry < Count()) where_.reserve(static_cast<size_t>(Count() - entry));
}

bool HudsonAdapter::LiveDate(bool forward, int64_t& date) {
  // Every entry of a board is a live message.
  const int64_t n = Count();
  // A backward search may start past the end and is moved to the last entry; a forward one there
  // simply ends. On an empty board at_ becomes -1 and the next test returns false.
  if (!forward && at_ >= n) at_ = n - 1;
  if (at_ < 0 || at_ >= n) return false;
  date = At(at_).date;
  // The position goes up by one even when forward is false, so a caller moving down has to seek
  // before each call.
  ++at_;
  return true;
}

void HudsonAdapter::EntryStamp(int64_t entry, int32_t& key, int32_t& offset) {
  if (entry < 0 || entry >= Count()) {
    // An entry outside the board gets the stamp 0 and -1; the -1 cannot be mistaken for record 0.
    key = 0;
    offset = -1;
    return;
  }
  key = static_cast<int32_t>(At(entry).number);
  offset = static_cast<int32_t>(At(entry).record);
}

EntryRead HudsonAdapter::ReadMessage(StoredMessage& out) {
  if (at_ < 0 || at_ >= Count()) return EntryRead::kEnd;
  // current_ keeps the entry handed out while at_ already points to the next one; CurrentSubject
  // depends on that difference.
  current_ = at_++;
  const HudsonMessage& m = At(current_);
  out.entry = current_;
  out.number = static_cast<int32_t>(m.number);
  out.identity = m.record;
  out.replyTo = 0;
  out.reply1st = 0;
  out.replyNext = 0;
  // In kludge mode all three links stay 0. In subject mode the stored SeeAlso is returned as
  // reply1st, and WriteSetLinks maps it back the same way.
  if (subjectMode_) StoredLinks(current_, out.replyTo, out.reply1st);
  return EntryRead::kMessage;
}

bool HudsonAdapter::ReadText(int64_t position) {
  // A text file that shrank since the headers were read leaves what is
  // there: the identifiers found in it still count.
  const bool whole = base_.ReadText(At(position), kKludgeRecords, records_);
  JoinHudsonText(records_, text_);
  CollectHudsonKludges(text_, control_);
  return whole;
}

bool HudsonAdapter::ReadIdentifiers(const StoredMessage& message, ReplyIdentifiers& ids,
                                    uint32_t wants, std::span<const std::string> gates) {
  // The result is deliberately unused: a short read still leaves text in control_ to parse.
  // records_, text_ and control_ are shared buffers that hold only the message read last.
  ReadText(message.entry);
  ParseControlInfo(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(control_.data()),
                                            control_.size()),
                   ids, wants, gates);
  return true;
}

void HudsonAdapter::ReportRepeatedEntry(const StoredMessage& message) {
  Report({HudsonProblemKind::kDamaged, board_, message.identity, "read twice"});
}

void HudsonAdapter::ReportRepeatedNumber(const StoredMessage& message) {
  // PositionOf finds the lowest record with this number, so the text names both carriers: records
  // 4 and 9 sharing number 12 give "message number 12 is carried by records #5, #10".
  const int32_t first = PositionOf(static_cast<uint32_t>(message.number));
  const std::string earlier =
      first >= 0 ? "#" + std::to_string(At(first).record + 1) + ", " : std::string();
  Report({HudsonProblemKind::kRepeatedNumber, board_, message.identity,
          "message number " + std::to_string(message.number) + " is carried by records " +
              earlier + "#" + std::to_string(message.identity + 1)});
}

void HudsonAdapter::Appended(const LinkRecord&, const StoredMessage& message) {
  // where_ must stay parallel to the engine's list: element i is the board position of list record
  // i. LayOut, Settled and WriteLinks index it that way, so one element is added for each appended
  // record.
  where_.push_back(static_cast<int32_t>(message.entry));
}

void HudsonAdapter::ReadSubject(const LinkRecord& record, std::string& subject) {
  // headerOffset holds a record number in this adapter, not a byte offset; PositionOfRecord is
  // given the same field. header_ is scratch space, overwritten by the next subject read.
  DecodeHudsonHeader(base_.Layout(), base_.HeaderBytes(record.headerOffset), header_);
  subject.assign(header_.subject.View());
}

void HudsonAdapter::CurrentSubject(std::string& subject) {
  // Needs an earlier successful ReadMessage, because current_ starts at -1 and At() does not check
  // its argument.
  DecodeHudsonHeader(base_.Layout(), base_.HeaderBytes(At(current_).record), header_);
  subject.assign(header_.subject.View());
}

int32_t HudsonAdapter::PositionOf(uint32_t number) const {
  const auto it = std::lower_bound(byNumber_.begin(), byNumber_.end(), number,
                                   [&](int32_t p, uint32_t n) { return At(p).number < n; });
  if (it == byNumber_.end() || At(*it).number != number) return -1;
  return *it;
}

int32_t HudsonAdapter::PositionOfRecord(uint32_t record) const {
  // Binary search over records, which ascend with the position. Positions below lo have a smaller
  // record and those from hi on have one at least as large, so lo ends at the only possible match,
  // or at Count() when there is none.
  int64_t lo = 0;
  int64_t hi = Count();
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (At(mid).record < record) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < Count() && At(lo).record == record ? static_cast<int32_t>(lo) : -1;
}

// Reads the header bytes in memory, which HudsonBase::WriteLinks updates after a write. The
// replyTo and seeAlso in HudsonMessage remain as they were when the base was opened, so they would
// not show this run's changes.
void HudsonAdapter::StoredLinks(int64_t position, uint32_t& replyTo, uint32_t& seeAlso) const {
  DecodeHudsonLinks(base_.Layout(),
                    base_.HeaderBytes(At(position).record) + base_.Geometry().linkFieldsOffset,
                    replyTo, seeAlso);
}

// ---- Writing ----

bool HudsonAdapter::Lock() {
  std::string err;
  if (base_.Lock(context_.lockPatience, err)) return true;
  // An empty err means that the lock was not obtained within the patience, and no line is printed
  // for it here. Text in err means the lock was taken and given back because the base could not be
  // used.
  if (!err.empty()) {
    context_.reporter.Progress("\r");
    context_.reporter.Line(LOG_SCREEN | LOG_ERROR,
                           context_.areaName + context_.Text(Message::kHudsonBaseUnusable) + " " +
                               err,
                           Message::kHudsonBaseUnusable);
  }
  return false;
}

// Has to run before Settled or WriteLinks, which read the laid_, replyTo_ and seeAlso_ arrays
// filled here.
void HudsonAdapter::BeginWriteBack(LinkList& list) { LayOut(list, where_, start_); }

// Turns the engine's tree into chain words in three steps: collect the listed messages by number,
// resolve each replyTo to a parent position, and let LayOutHudsonChains order the result. The
// member arrays are indexed by board position, the local ones by position minus from.
void HudsonAdapter::LayOut(const LinkList& list, const std::vector<int32_t>& where,
                           int64_t from) {
  const int64_t size = std::max<int64_t>(Count() - from, 0);
  replyTo_.assign(static_cast<size_t>(Count()), 0);
  seeAlso_.assign(static_cast<size_t>(Count()), 0);
  laid_.assign(static_cast<size_t>(Count()), 0);
  // The list's messages by number (the last record of a pair carries the
  // links; the engine lists each number once).
  std::vector<std::pair<uint32_t, int32_t>> listed;
  for (int32_t i = 0; i < list.Count(); ++i) {
    // Only the last of neighbouring records with equal numbers counts: in a list numbered 7, 7, 9
    // the first 7 is passed over, here and in the parent loop below.
    if (i + 1 < list.Count() && list[i + 1].number == list[i].number) continue;
    const int32_t p = where[static_cast<size_t>(i)];
    if (p < from) continue;
    listed.emplace_back(static_cast<uint32_t>(list[i].number), p);
    laid_[static_cast<size_t>(p)] = 1;
  }
  std::sort(listed.begin(), listed.end());
  std::vector<int32_t> parent(static_cast<size_t>(size), -1);
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (i + 1 < list.Count() && list[i + 1].number == list[i].number) continue;
    const int32_t child = where[static_cast<size_t>(i)];
    if (child < from || list[i].replyTo <= 0) continue;
    // Pairs sort by number, then position, so INT32_MIN as the second part makes the search stop
    // at the first pair with the wanted number, whatever its position.
    const auto it = std::lower_bound(listed.begin(), listed.end(),
                                     std::pair<uint32_t, int32_t>(
                                         static_cast<uint32_t>(list[i].replyTo), INT32_MIN));
    // A parent that is not listed in the window leaves -1, and the message then counts as one
    // without a parent, which KeepOlderChains may tie to an older chain.
    if (it == listed.end() || it->first != static_cast<uint32_t>(list[i].replyTo)) continue;
    // Parents are relative to the window: with from 100, a parent at board position 103 is stored
    // as 3.
    parent[static_cast<size_t>(child - from)] = static_cast<int32_t>(it->second - from);
  }
  std::vector<uint32_t> numbers(static_cast<size_t>(size));
  for (int64_t k = 0; k < size; ++k) numbers[static_cast<size_t>(k)] = At(from + k).number;
  std::vector<uint32_t> anchor;
  std::vector<int64_t> rank;
  std::vector<uint32_t> after;
  // When the window starts at 0 no older message exists, and anchor, rank and after are passed on
  // empty.
  if (from > 0) KeepOlderChains(from, parent, anchor, rank, after);
  std::vector<uint32_t> replyTo;
  std::vector<uint32_t> seeAlso;
  LayOutHudsonChains({numbers, parent, anchor, rank, after}, replyTo, seeAlso);
  // Messages that were not listed get values here too, but their laid_ flag stays 0, so they are
  // never written.
  for (int64_t k = 0; k < size; ++k) {
    replyTo_[static_cast<size_t>(from + k)] = replyTo[static_cast<size_t>(k)];
    seeAlso_[static_cast<size_t>(from + k)] = seeAlso[static_cast<size_t>(k)];
  }
}

// For a message of the window that found no parent: the older message of
// the board, before the window, whose chain its stored ReplyTo continues
// (through messages of the window, as an earlier run laid them out); 0 none.
uint32_t HudsonAdapter::AnchorOf(int64_t position, int64_t from) const {
  const int64_t size = Count() - from;
  uint32_t link = 0;
  uint32_t ignored = 0;
  StoredLinks(position, link, ignored);
  // The step limit ends the walk when stored links form a ring. Example with from 10: the message
  // at 12 names the one at 11, which names the one at 7, so the number of the message at 7 is
  // returned.
  for (int64_t steps = 0; link != 0 && steps <= size; ++steps) {
    const int32_t p = PositionOf(link);
    if (p < 0) return 0;
    if (p < from) return At(p).number;
    StoredLinks(p, link, ignored);
  }
  return 0;
}

// The messages of the window that found no parent and continue, as an
// earlier run laid them out, the chain of an older message: their anchor,
// their order along that chain, and where the chain went on after the last
// of them (the older message whose stored ReplyTo names it).
void HudsonAdapter::KeepOlderChains(int64_t from, const std::vector<int32_t>& parent,
                                    std::vector<uint32_t>& anchor, std::vector<int64_t>& rank,
                                    std::vector<uint32_t>& after) const {
  const int64_t size = Count() - from;
  anchor.assign(static_cast<size_t>(size), 0);
  rank.assign(static_cast<size_t>(size), 0);
  after.assign(static_cast<size_t>(size), 0);
  std::vector<uint32_t> walked;
  for (int64_t k = 0; k < size; ++k) {
    // Unranked messages go behind the ones found along the stored chain.
    rank[static_cast<size_t>(k)] = size + k;
    if (!laid_[static_cast<size_t>(from + k)]) continue;
    uint32_t replyTo = 0;
    uint32_t seeAlso = 0;
    StoredLinks(from + k, replyTo, seeAlso);
    const int32_t next = PositionOf(seeAlso);
    // The older message counts as the continuation only if it names this one back in its own
    // ReplyTo; a SeeAlso without that return link is ignored.
    if (next >= 0 && next < from) {
      uint32_t nextReplyTo = 0;
      uint32_t ignored = 0;
      StoredLinks(next, nextReplyTo, ignored);
      if (nextReplyTo == At(from + k).number) after[static_cast<size_t>(k)] = seeAlso;
    }
    // A parent found in this run takes precedence over the stored chain, so only parentless
    // messages get an anchor. The after value above is recorded for both kinds.
    if (parent[static_cast<size_t>(k)] >= 0) continue;
    anchor[static_cast<size_t>(k)] = AnchorOf(from + k, from);
  }
  for (int64_t k = 0; k < size; ++k) {
    const uint32_t a = anchor[static_cast<size_t>(k)];
    // Several messages can share an anchor, and one walk ranks them all, so each anchor is
    // followed once.
    if (a == 0 || std::find(walked.begin(), walked.end(), a) != walked.end()) continue;
    walked.push_back(a);
    // Forward along the stored chain from the anchor.
    uint32_t link = 0;
    uint32_t ignored = 0;
    StoredLinks(PositionOf(a), ignored, link);
    // Counting steps against the size of the board stops a stored ring from looping forever; a
    // link to a number not on the board ends the walk earlier.
    for (int64_t step = 0; link != 0 && step <= Count(); ++step) {
      const int32_t p = PositionOf(link);
      if (p < 0) break;
      const int64_t at = p - from;
      // Older messages on the way have a negative index and are stepped over, as are window
      // messages with another anchor or with a parent. The rest take their step as rank, so a
      // smaller rank means nearer to the anchor.
      if (at >= 0 && anchor[static_cast<size_t>(at)] == a && rank[static_cast<size_t>(at)] >= size) {
        rank[static_cast<size_t>(at)] = step;
      }
      StoredLinks(p, ignored, link);
    }
  }
}

bool HudsonAdapter::Settled(const LinkList&, int32_t position) {
  return SettledAt(where_[static_cast<size_t>(position)]);
}

bool HudsonAdapter::SettledAt(int64_t p) const {
  // A message with nothing laid out counts as settled, so its stored links are left alone.
  if (!laid_[static_cast<size_t>(p)]) return true;
  uint32_t replyTo = 0;
  uint32_t seeAlso = 0;
  StoredLinks(p, replyTo, seeAlso);
  return replyTo == replyTo_[static_cast<size_t>(p)] && seeAlso == seeAlso_[static_cast<size_t>(p)];
}

bool HudsonAdapter::WriteLinks(const LinkList&, int32_t position, bool, RunWrites& writes) {
  const int64_t p = where_[static_cast<size_t>(position)];
  // Nothing was laid out for this record, for example the earlier one of a repeated number, so
  // skipping it is reported as success.
  if (!laid_[static_cast<size_t>(p)]) return true;
  return WriteLaidOut(p, writes);
}

bool HudsonAdapter::WriteLaidOut(int64_t position, RunWrites& writes) {
  const HudsonMessage& m = At(position);
  writes.Before();
  const auto written = base_.WriteLinks(m, replyTo_[static_cast<size_t>(position)],
                                        seeAlso_[static_cast<size_t>(position)]);
  // A header that already held the wanted words counts as success like a real write; only one that
  // no longer holds this message is reported.
  if (written != HudsonBase::WriteResult::kChanged) return true;
  ReportLinksNotWritten(context_, base_.HeaderPath(),
                        int64_t{m.record} * static_cast<int64_t>(base_.Geometry().headerSize),
                        m.number);
  return false;
}

// Subject mode: ReplyTo and SeeAlso where this run set them.
bool HudsonAdapter::WriteSetLinks(const LinkRecord& r, RunWrites& writes) {
  // Looking up by record finds the exact message even when its number occurs twice on the board.
  const int32_t p = PositionOfRecord(r.headerOffset);
  if (p < 0) return false;
  const HudsonMessage& m = At(p);
  writes.Before();
  // Each word is decided separately: replyTo 0 with its zero bit set leaves the stored ReplyTo,
  // while a reply1st of 15 in the same record is still written to SeeAlso.
  const auto written =
      base_.WriteLinks(m, SetValue(r.replyTo, r.zeroMask, kStoredReplyToZero),
                       SetValue(r.reply1st, r.zeroMask, kStoredReply1stZero));
  if (written != HudsonBase::WriteResult::kChanged) return true;
  ReportLinksNotWritten(context_, base_.HeaderPath(),
                        int64_t{m.record} * static_cast<int64_t>(base_.Geometry().headerSize),
                        m.number);
  return false;
}

}  // namespace qm
