// squish_subject_link.cpp -- subject mode for Squish: the messages of one
// subject form a single line, each one's first reply (replies[0]) being the
// next message with that subject in index order, whose replyto points back.
// Headers are written as the walk goes, each read again just before.
#include <cstring>
#include <string>
#include <vector>

#include "config/log.h"
#include "linking/entry_identity.h"
#include "linking/keyed_string_list.h"
#include "linking/link_reports.h"
#include "formats/squish/squish_linker.h"
#include "linking/subject.h"
#include "support/endian.h"

namespace qm {
namespace {

// Walks the messages once, keeping for each normalised subject the offset and UMSGID of the last
// message in its line. When a later message has the same subject, both headers are read again and
// updated through Store, and that message becomes the new end of the line. With UMSGIDs 5, 8 and 9
// on one subject, 5 gets first reply 8, 8 gets replyto 5 and then first reply 9, and 9 gets
// replyto 8.
constexpr size_t kSubjectTableTextLength = 63;
constexpr size_t kSubjectMaxLength = 255;
constexpr size_t kReplyToAt = kSquishFrameHeaderSize + kSquishReplyToOffset;
constexpr size_t kFirstReplyAt = kSquishFrameHeaderSize + kSquishRepliesOffset;

using WriteBytes = uint8_t[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4];

// Sets the 32-bit field at `at` of the header just read and writes the link
// fields back when that changes them.
void Store(SquishBase& base, int64_t offset, WriteBytes& bytes,
           std::initializer_list<std::pair<size_t, uint32_t>> fields) {
  bool changed = false;
  // Equal values are skipped, so a header that already holds the wanted links causes no write.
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
  std::vector<int64_t> subjectOffsets;
  std::vector<uint32_t> subjectNumbers;
  KeyedStringList subjectTable(512);
  SeekSquishEntry(base, start);
  int32_t matches = 0;
  int32_t messages = 0;

  SquishMessage current;
  std::string err;
  std::string subject;
  WriteBytes bytes;
  EntryIdentitySet seen;
  for (;;) {
    const SquishRead read = ReadSquishMessage(base, current, false, err);
    if (read == SquishRead::kEnd) break;
    context.progress.PassStep();
    if (read == SquishRead::kDamaged) {
      ReportDamagedSquishMessage(base, current, err);
      continue;
    }
    // A second entry for the same frame would find its own subject in the table and link the
    // message to itself.
    if (!seen.Insert(current.index.ofs)) {
      ReportRepeatedSquishEntry(base, current);
      continue;
    }
    if (context.escape.CheckDue()) return ReportEscape(context, areaName);
    const int64_t offset = current.index.ofs;
    const uint32_t number = current.index.umsgid;
    ++messages;
    const char* field = current.xmsg.subject;
    // A subject that fills the whole field has no terminating zero, so the search is bounded by
    // the field size.
    const void* nul = std::memchr(field, 0, kSquishSubjectSize);
    subject.assign(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field)
                              : kSquishSubjectSize);
    normaliser.Normalise(subject, kSubjectMaxLength, options);
    // The cut comes after normalising, so subjects that agree in their first 63 bytes share one
    // line.
    if (subject.size() > kSubjectTableTextLength) subject.resize(kSubjectTableTextLength);

    const int32_t k = subjectTable.Find(subject);
    // The first message of a subject only opens the line. Both vectors grow together with the
    // table, so k serves as the index into all three.
    if (k < 0) {
      subjectTable.Append(subject);
      subjectOffsets.push_back(offset);
      subjectNumbers.push_back(number);
      continue;
    }
    // Without relink a message that already has a parent keeps it, yet still becomes the end of
    // the line below.
    if (relink || current.xmsg.replyto == 0) {
      if (!AcquireSquishLock(base)) {
        ReportSquishLocked(base);
        return LinkOutcome::kNotLinked;
      }
      const int64_t earlierOffset = subjectOffsets[static_cast<size_t>(k)];
      const uint32_t earlierNumber = subjectNumbers[static_cast<size_t>(k)];
      // If the earlier header cannot be read again, the line keeps its old end and the next
      // message of this subject tries to link there.
      if (!ReadSquishForWrite(base, earlierOffset, earlierNumber, bytes)) continue;
      Store(base, earlierOffset, bytes, {{kFirstReplyAt, number}});
      if (!ReadSquishForWrite(base, offset, number, bytes)) continue;
      // Relinking also drops the old first reply; a later message of the line sets it anew, so the
      // last one ends with 0.
      if (relink) {
        Store(base, offset, bytes, {{kReplyToAt, earlierNumber}, {kFirstReplyAt, 0}});
      } else {
        Store(base, offset, bytes, {{kReplyToAt, earlierNumber}});
      }
    }
    subjectOffsets[static_cast<size_t>(k)] = offset;
    subjectNumbers[static_cast<size_t>(k)] = number;
    ++matches;
  }

  ShowResultLine(context, areaName + " - " + std::to_string(subjectTable.Count()) +
                              context.Text(Message::kSubjects) + " " + std::to_string(matches) +
                              context.Text(Message::kLinksMadeBySubject));
  // Reached only when the walk gets to the end; an escape or a failed lock returns earlier and
  // adds nothing to the result.
  result.linked = true;
  result.links += matches;
  result.messages += messages;
  return LinkOutcome::kDone;
}

}  // namespace qm
