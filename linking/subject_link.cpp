// subject_link.cpp -- the engine's subject mode, for every base format.
#include "linking/subject_link.h"

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "config/log.h"
#include "linking/entry_identity.h"
#include "linking/keyed_string_list.h"
#include "linking/kludge_link.h"
#include "linking/link_circles.h"
#include "linking/link_list.h"
#include "linking/link_reports.h"
#include "linking/subject.h"

namespace qm {
namespace {

constexpr size_t kSubjectTableTextLength = 63;
constexpr size_t kSubjectMaxLength = 255;

// A tosser waits for the lock while a batch is written; a batch ends after
// this many headers or this much time, whichever comes first.
constexpr int32_t kBatchHeaders = 4096;
constexpr auto kBatchTime = std::chrono::milliseconds(250);

// The link fields of a message as the walk read them.
struct StoredFields {
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;
  uint32_t replyNext = 0;
};

// This run sets a field: the value is written unless it equals what the
// header held.
void SetField(LinkRecord& r, int32_t LinkRecord::*field, uint32_t zeroBit, int32_t value) {
  r.*field = value;
  r.zeroMask &= ~zeroBit;
}

// After the links are final: a field that holds what the header held is not
// written, so a base already linked this way stays untouched.
void KeepUnchanged(LinkRecord& r, int32_t LinkRecord::*field, uint32_t zeroBit, uint32_t stored) {
  if (r.*field >= 0 && static_cast<uint32_t>(r.*field) == stored) {
    r.*field = StoredLinkValue(stored);
    if (stored == 0) r.zeroMask |= zeroBit;
  }
}

bool Unchanged(int32_t value, uint32_t zeroMask, uint32_t zeroBit) {
  return value < 0 || (value == 0 && (zeroMask & zeroBit) != 0);
}

bool NeedsWrite(const LinkRecord& r) {
  return !Unchanged(r.replyTo, r.zeroMask, kStoredReplyToZero) ||
         !Unchanged(r.reply1st, r.zeroMask, kStoredReply1stZero) ||
         !Unchanged(r.replyNext, r.zeroMask, kStoredReplyNextZero);
}

// Writes the changed headers; false when the lock could not be had.
bool WriteChangedHeaders(BaseAdapter& base, LinkContext& context, const LinkList& list) {
  RunWrites writes(base);
  int32_t i = 0;
  while (i < list.Count()) {
    while (i < list.Count() && !NeedsWrite(list[i])) ++i;
    if (i == list.Count()) break;
    if (!base.Lock()) return false;
    const auto until = std::chrono::steady_clock::now() + kBatchTime;
    for (int32_t inBatch = 0; i < list.Count() && inBatch < kBatchHeaders; ++i) {
      const LinkRecord& r = list[i];
      if (!NeedsWrite(r)) continue;
      ++inBatch;
      context.progress.PassStep();
      base.WriteSetLinks(r, writes);
      if (std::chrono::steady_clock::now() >= until) {
        ++i;
        break;
      }
    }
    base.Unlock();
  }
  return true;
}

}  // namespace

LinkOutcome LinkBySubject(BaseAdapter& base, LinkContext& context, int64_t start,
                          uint32_t options, bool relink, const LinkOptions& area,
                          LinkResult& result) {
  Reporter& reporter = context.reporter;
  const std::string& areaName = context.areaName;
  ProgressPassScope progress(context.progress);
  reporter.Progress(areaName + "...");
  SubjectNormaliser normaliser(area.CharPairs, context.charsets);
  std::vector<int32_t> subjectLast;  // per subject: the list position of its latest message
  KeyedStringList subjectTable(512);
  LinkList list;
  std::vector<StoredFields> stored;
  std::vector<KeptLink> kept;   // stored replies subject mode leaves as they are
  EntryIdentitySet seen;
  EntryIdentitySet numbers;
  base.SeekEntry(start);
  int32_t matches = 0;
  int64_t previousNumber = INT64_MIN;

  StoredMessage current;
  std::string subject;
  for (;;) {
    const EntryRead read = base.ReadMessage(current);
    if (read == EntryRead::kEnd) break;
    context.progress.PassStep();
    if (read == EntryRead::kSkipped) continue;
    if (context.escape.CheckDue()) return ReportEscape(context, areaName);
    if (!seen.Insert(current.identity)) {
      base.ReportRepeatedEntry(current);
      continue;
    }
    if (!base.CheckMessage(current)) continue;
    // A link names a message by its number: of two messages with one
    // number only the first is linked.
    if (!numbers.Insert(static_cast<uint32_t>(current.number))) {
      base.ReportRepeatedNumber(current);
      continue;
    }
    LinkRecord r;
    r.number = current.number;
    r.headerOffset = current.identity;
    TakeStoredLinks(current, false, r);
    if (r.number < previousNumber) list.unsorted = true;
    previousNumber = r.number;
    const int32_t position = list.Append(r, MessageKey{}, MessageKey{});
    stored.push_back({current.replyTo, current.reply1st, current.replyNext});
    for (const uint32_t reply : base.KeptReplies()) {
      if (reply != 0) kept.push_back({position, reply});
    }

    base.CurrentSubject(subject);
    normaliser.Normalise(subject, kSubjectMaxLength, options);
    if (subject.size() > kSubjectTableTextLength) subject.resize(kSubjectTableTextLength);

    const int32_t k = subjectTable.Find(subject);
    if (k < 0) {
      subjectTable.Append(subject);
      subjectLast.push_back(position);
      continue;
    }
    const int32_t earlier = subjectLast[static_cast<size_t>(k)];
    if (relink || current.replyTo == 0) {
      LinkRecord& e = list[earlier];
      LinkRecord& c = list[position];
      SetField(e, &LinkRecord::reply1st, kStoredReply1stZero, c.number);
      SetField(c, &LinkRecord::replyTo, kStoredReplyToZero, e.number);
      SetField(c, &LinkRecord::replyNext, kStoredReplyNextZero, 0);
      if (relink) SetField(c, &LinkRecord::reply1st, kStoredReply1stZero, 0);
    }
    subjectLast[static_cast<size_t>(k)] = position;
    ++matches;
  }

  // No circle of reply links made here reaches the base.
  if (list.unsorted) list.BuildNumberFilter();
  BreakLinkCircles(list, context, kept);
  list.ReleaseNumberFilter();
  for (int32_t i = 0; i < list.Count(); ++i) {
    LinkRecord& r = list[i];
    const StoredFields& s = stored[static_cast<size_t>(i)];
    KeepUnchanged(r, &LinkRecord::replyTo, kStoredReplyToZero, s.replyTo);
    KeepUnchanged(r, &LinkRecord::reply1st, kStoredReply1stZero, s.reply1st);
    KeepUnchanged(r, &LinkRecord::replyNext, kStoredReplyNextZero, s.replyNext);
  }
  if (!WriteChangedHeaders(base, context, list)) {
    reporter.Progress("\r");
    reporter.Line(LOG_SCREEN | LOG_ERROR, areaName + context.Text(Message::kAccessDenied),
                  Message::kAccessDenied);
    return LinkOutcome::kNotLinked;
  }

  ShowResultLine(context, areaName + " - " + std::to_string(subjectTable.Count()) +
                              context.Text(Message::kSubjects) + " " + std::to_string(matches) +
                              context.Text(Message::kLinksMadeBySubject));
  result.linked = true;
  result.links += matches;
  result.messages += list.Count();
  return LinkOutcome::kDone;
}

}  // namespace qm
