// squish_subject_link.cpp -- subject mode for Squish: the messages of one
// subject form a single line, each one's first reply (replies[0]) being the
// next message with that subject in index order, whose replyto points back.
// The links are computed first, without the lock, and no circle of them may
// reach the base; then only the headers whose replyto or replies[0] change
// are written, each read again under the lock just before.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "config/log.h"
#include "linking/jam_linker.h"  // ShowResultLine, HeaderOffsetSet
#include "linking/keyed_string_list.h"
#include "linking/link_circles.h"
#include "linking/link_list.h"
#include "linking/link_reports.h"
#include "linking/squish_linker.h"
#include "linking/subject.h"
#include "support/endian.h"

namespace qm {
namespace {

constexpr size_t kSubjectTableTextLength = 63;
constexpr size_t kSubjectMaxLength = 255;
constexpr size_t kReplyToAt = kSquishFrameHeaderSize + kSquishReplyToOffset;
constexpr size_t kFirstReplyAt = kSquishFrameHeaderSize + kSquishRepliesOffset;

using WriteBytes = uint8_t[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4];

// The two link fields subject mode sets, as the walk read them.
struct StoredFields {
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;
};

// A stored link as a link value (negated: kept unless this run sets it);
// values no UMSGID here can take become the one value that names nothing.
int32_t StoredLink(uint32_t stored) {
  if (stored == 0) return 0;
  return stored <= INT32_MAX ? -static_cast<int32_t>(stored) : INT32_MIN;
}

void SetField(int32_t& field, uint32_t& zeroMask, uint32_t zeroBit, int32_t value) {
  field = value;
  zeroMask &= ~zeroBit;
}

// A field that holds what the header held is not written.
bool Unchanged(int32_t value, uint32_t zeroMask, uint32_t zeroBit, uint32_t stored) {
  return value < 0 || (value == 0 && (zeroMask & zeroBit) != 0) ||
         static_cast<uint32_t>(value) == stored;
}

// Sets the 32-bit fields of the header just read and writes the link
// fields back when that changes them.
void Store(SquishBase& base, int64_t offset, WriteBytes& bytes,
           std::initializer_list<std::pair<size_t, uint32_t>> fields) {
  bool changed = false;
  for (const auto& [at, value] : fields) {
    if (GetU32LE(bytes + at) == value) continue;
    PutU32LE(bytes + at, value);
    changed = true;
  }
  if (changed) WriteSquishLinks(base, offset, bytes);
}

}  // namespace

LinkOutcome LinkSquishBySubject(SquishBase& base, int64_t start, uint32_t options, bool relink,
                                const LinkOptions& area, LinkResult& result) {
  LinkContext& context = base.context;
  Reporter& reporter = context.reporter;
  const std::string& areaName = context.areaName;
  ProgressPassScope progress(context.progress);
  reporter.Progress(areaName + "...");
  SubjectNormaliser normaliser(area.CharPairs, context.charsets);
  std::vector<int32_t> subjectLast;  // per subject: the list position of its latest message
  KeyedStringList subjectTable(512);
  LinkList list;
  std::vector<StoredFields> stored;
  SeekSquishEntry(base, start);
  int32_t matches = 0;
  int64_t previousNumber = INT64_MIN;

  SquishMessage current;
  std::string err;
  std::string subject;
  HeaderOffsetSet seen;
  HeaderOffsetSet numbers;  // links are UMSGIDs: one message per UMSGID
  for (;;) {
    const SquishRead read = ReadSquishMessage(base, current, false, err);
    if (read == SquishRead::kEnd) break;
    context.progress.PassStep();
    if (read == SquishRead::kDamaged) {
      ReportDamagedSquishMessage(base, current, err);
      continue;
    }
    if (!seen.Insert(current.index.ofs)) {
      ReportRepeatedSquishEntry(base, current);
      continue;
    }
    if (!numbers.Insert(current.index.umsgid)) {
      ReportRepeatedSquishNumber(base, current);
      continue;
    }
    if (context.escape.CheckDue()) return ReportEscape(context, areaName);
    LinkRecord r;
    r.number = static_cast<int32_t>(current.index.umsgid);
    r.headerOffset = current.index.ofs;
    r.replyTo = StoredLink(current.xmsg.replyto);
    r.reply1st = StoredLink(current.xmsg.replies[0]);
    r.zeroMask = kStoredReplyNextZero;
    if (current.xmsg.replyto == 0) r.zeroMask |= kStoredReplyToZero;
    if (current.xmsg.replies[0] == 0) r.zeroMask |= kStoredReply1stZero;
    if (r.number < previousNumber) list.unsorted = true;
    previousNumber = r.number;
    const int32_t position = list.Append(r);
    stored.push_back({current.xmsg.replyto, current.xmsg.replies[0]});

    const char* field = current.xmsg.subject;
    const void* nul = std::memchr(field, 0, kSquishSubjectSize);
    subject.assign(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field)
                              : kSquishSubjectSize);
    normaliser.Normalise(subject, kSubjectMaxLength, options);
    if (subject.size() > kSubjectTableTextLength) subject.resize(kSubjectTableTextLength);

    const int32_t k = subjectTable.Find(subject);
    if (k < 0) {
      subjectTable.Append(subject);
      subjectLast.push_back(position);
      continue;
    }
    if (relink || current.xmsg.replyto == 0) {
      LinkRecord& e = list[subjectLast[static_cast<size_t>(k)]];
      LinkRecord& c = list[position];
      SetField(e.reply1st, e.zeroMask, kStoredReply1stZero, c.number);
      SetField(c.replyTo, c.zeroMask, kStoredReplyToZero, e.number);
      if (relink) SetField(c.reply1st, c.zeroMask, kStoredReply1stZero, 0);
    }
    subjectLast[static_cast<size_t>(k)] = position;
    ++matches;
  }

  // No circle of reply links made here reaches the base.
  if (list.unsorted) list.BuildNumberFilter();
  BreakLinkCircles(list, context);
  list.ReleaseNumberFilter();

  WriteBytes bytes;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const LinkRecord& r = list[i];
    const StoredFields& s = stored[static_cast<size_t>(i)];
    const bool replyTo = !Unchanged(r.replyTo, r.zeroMask, kStoredReplyToZero, s.replyTo);
    const bool reply1st = !Unchanged(r.reply1st, r.zeroMask, kStoredReply1stZero, s.reply1st);
    if (!replyTo && !reply1st) continue;
    if (!AcquireSquishLock(base)) {
      ReportSquishLocked(base);
      return LinkOutcome::kNotLinked;
    }
    const uint32_t number = static_cast<uint32_t>(r.number);
    if (!ReadSquishForWrite(base, r.headerOffset, number, bytes)) continue;
    if (replyTo && reply1st) {
      Store(base, r.headerOffset, bytes,
            {{kReplyToAt, static_cast<uint32_t>(r.replyTo)},
             {kFirstReplyAt, static_cast<uint32_t>(r.reply1st)}});
    } else if (replyTo) {
      Store(base, r.headerOffset, bytes, {{kReplyToAt, static_cast<uint32_t>(r.replyTo)}});
    } else {
      Store(base, r.headerOffset, bytes, {{kFirstReplyAt, static_cast<uint32_t>(r.reply1st)}});
    }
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
