// jam_subject_link.cpp -- subject mode: the messages of one subject form a
// single line, each one's first reply being the next message with that
// subject in index order. The links are computed first, without the lock;
// then only the headers whose reply fields change are written, re-read under
// the lock, in short batches so that a tosser waiting for it gets its turn.
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "config/log.h"
#include "linking/chain_builder.h"
#include "formats/jam/jam_linker.h"
#include "linking/keyed_string_list.h"
#include "linking/link_circles.h"
#include "linking/link_list.h"
#include "linking/link_reports.h"
#include "linking/reply_ids.h"
#include "linking/subject.h"
#include "support/endian.h"

namespace qm {
namespace {

constexpr size_t kSubjectTableTextLength = 63;
constexpr size_t kSubjectMaxLength = 255;

// A tosser waits for the lock while a batch is written; a batch ends after
// this many headers or this much time, whichever comes first.
constexpr int32_t kBatchHeaders = 4096;
constexpr auto kBatchTime = std::chrono::milliseconds(250);

// The reply fields of a header as the walk read them.
struct StoredFields {
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;
  uint32_t replyNext = 0;
};

// A stored link as a link value (negated: kept unless this run sets it).
int32_t StoredLink(uint32_t stored) {
  const int32_t s = static_cast<int32_t>(stored);
  if (s > 0) return -s;
  return s == 0 ? 0 : INT32_MIN;
}

// This run sets a field: the value is written unless it equals what the
// header held.
void SetField(int32_t& field, uint32_t& zeroMask, uint32_t zeroBit, int32_t value) {
  field = value;
  zeroMask &= ~zeroBit;
}

// After the links are final: a field that holds what the header held is not
// written, so a base already linked this way stays untouched.
void KeepUnchanged(int32_t& field, uint32_t& zeroMask, uint32_t zeroBit, uint32_t stored) {
  if (field >= 0 && static_cast<uint32_t>(field) == stored) {
    field = StoredLink(stored);
    if (stored == 0) zeroMask |= zeroBit;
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

void Apply(uint8_t* bytes, size_t offset, int32_t value, uint32_t zeroMask, uint32_t zeroBit) {
  if (!Unchanged(value, zeroMask, zeroBit)) PutU32LE(bytes + offset, static_cast<uint32_t>(value));
}

// Writes the changed headers; false when the lock could not be had.
bool WriteChangedHeaders(JamBase& base, const LinkList& list) {
  BufferedFile& file = base.writeHandle;
  uint8_t bytes[kJamFixedHeaderSize];
  int32_t i = 0;
  while (i < list.Count()) {
    while (i < list.Count() && !NeedsWrite(list[i])) ++i;
    if (i == list.Count()) break;
    if (!AcquireJamLock(base, file)) return false;
    const auto until = std::chrono::steady_clock::now() + kBatchTime;
    for (int32_t inBatch = 0; i < list.Count() && inBatch < kBatchHeaders; ++i) {
      const LinkRecord& r = list[i];
      if (!NeedsWrite(r)) continue;
      ++inBatch;
      base.context.progress.PassStep();
      file.Seek(kFromStart, r.headerOffset);
      if (file.Read(bytes, kJamFixedHeaderSize) != static_cast<int64_t>(kJamFixedHeaderSize) ||
          !HasJamSignature(bytes)) {
        ReportBadWriteHeader(base, r.headerOffset, r.number);
        continue;
      }
      uint8_t before[kJamFixedHeaderSize];
      std::memcpy(before, bytes, sizeof(before));
      Apply(bytes, kJamReplyToOffset, r.replyTo, r.zeroMask, kStoredReplyToZero);
      Apply(bytes, kJamReply1stOffset, r.reply1st, r.zeroMask, kStoredReply1stZero);
      Apply(bytes, kJamReplyNextOffset, r.replyNext, r.zeroMask, kStoredReplyNextZero);
      if (std::memcmp(before, bytes, sizeof(before)) != 0) {
        WriteJamHeaderBack(base, file, r.headerOffset, bytes);
      }
      if (std::chrono::steady_clock::now() >= until) {
        ++i;
        break;
      }
    }
    ReleaseJamLock(base, file);
  }
  return true;
}

}  // namespace

LinkOutcome LinkBySubject(JamBase& base, int64_t start, uint32_t options, bool relink,
                          const LinkOptions& area, LinkResult& result) {
  LinkContext& context = base.context;
  Reporter& reporter = context.reporter;
  ProgressPassScope progress(context.progress);
  reporter.Progress(base.AreaName() + "...");
  SubjectNormaliser normaliser(area.CharPairs, context.charsets);
  std::vector<int32_t> subjectLast;  // per subject: the list position of its latest message
  KeyedStringList subjectTable(512);
  LinkList list;
  std::vector<StoredFields> stored;
  EntryIdentitySet seen;
  SeekIndexEntry(base.index, start);
  int32_t matches = 0;
  int64_t previousNumber = INT64_MIN;

  ReplyIdentifiers ids;
  JamHeader current;
  while (NextLiveHeader(base.index, base.header, current)) {
    context.progress.PassStep();
    if (context.escape.CheckDue()) return ReportEscape(context, base.AreaName());
    const int64_t offset = base.header.Position() - static_cast<int64_t>(kJamFixedHeaderSize);
    if (!seen.Insert(static_cast<uint32_t>(offset))) {
      ReportRepeatedHeader(base, base.index.Position() - static_cast<int64_t>(kJamIndexRecordSize),
                           offset);
      continue;
    }
    LinkRecord r;
    r.number = static_cast<int32_t>(current.MessageNumber);
    r.headerOffset = static_cast<uint32_t>(offset);
    r.replyTo = StoredLink(current.ReplyTo);
    r.reply1st = StoredLink(current.Reply1st);
    r.replyNext = StoredLink(current.ReplyNext);
    if (current.ReplyTo == 0) r.zeroMask |= kStoredReplyToZero;
    if (current.Reply1st == 0) r.zeroMask |= kStoredReply1stZero;
    if (current.ReplyNext == 0) r.zeroMask |= kStoredReplyNextZero;
    if (r.number < previousNumber) list.unsorted = true;
    previousNumber = r.number;
    const int32_t position = list.Append(r);
    stored.push_back({current.ReplyTo, current.Reply1st, current.ReplyNext});

    ids.Clear();
    ReadReplyIdentifiers(base.header, current, ids, kWantSubject, {});
    normaliser.Normalise(ids.subject, kSubjectMaxLength, options);
    if (ids.subject.size() > kSubjectTableTextLength) ids.subject.resize(kSubjectTableTextLength);

    const int32_t k = subjectTable.Find(ids.subject);
    if (k < 0) {
      subjectTable.Append(ids.subject);
      subjectLast.push_back(position);
      continue;
    }
    const int32_t earlier = subjectLast[static_cast<size_t>(k)];
    if (relink || current.ReplyTo == 0) {
      LinkRecord& e = list[earlier];
      LinkRecord& c = list[position];
      SetField(e.reply1st, e.zeroMask, kStoredReply1stZero, c.number);
      SetField(c.replyTo, c.zeroMask, kStoredReplyToZero, e.number);
      SetField(c.replyNext, c.zeroMask, kStoredReplyNextZero, 0);
      if (relink) SetField(c.reply1st, c.zeroMask, kStoredReply1stZero, 0);
    }
    subjectLast[static_cast<size_t>(k)] = position;
    ++matches;
  }

  // No circle of reply links made here reaches the base.
  if (list.unsorted) list.BuildNumberFilter();
  BreakLinkCircles(list, context);
  list.ReleaseNumberFilter();
  for (int32_t i = 0; i < list.Count(); ++i) {
    LinkRecord& r = list[i];
    const StoredFields& s = stored[static_cast<size_t>(i)];
    KeepUnchanged(r.replyTo, r.zeroMask, kStoredReplyToZero, s.replyTo);
    KeepUnchanged(r.reply1st, r.zeroMask, kStoredReply1stZero, s.reply1st);
    KeepUnchanged(r.replyNext, r.zeroMask, kStoredReplyNextZero, s.replyNext);
  }
  if (!WriteChangedHeaders(base, list)) {
    reporter.Progress("\r");
    reporter.Line(LOG_SCREEN | LOG_ERROR, base.AreaName() + context.Text(Message::kAccessDenied),
                  Message::kAccessDenied);
    return LinkOutcome::kNotLinked;
  }

  ShowResultLine(context, base.AreaName() + " - " + std::to_string(subjectTable.Count()) +
                              context.Text(Message::kSubjects) + " " + std::to_string(matches) +
                              context.Text(Message::kLinksMadeBySubject));
  result.linked = true;
  result.links += matches;
  result.messages += list.Count();
  return LinkOutcome::kDone;
}

}  // namespace qm
