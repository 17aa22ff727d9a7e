// jam_subject_link.cpp -- subject mode: the messages of one subject form a
// single line, each one's first reply being the next message with that
// subject in index order. Headers are written as the walk goes, through a
// second handle on the header file.
#include <cstring>
#include <string>
#include <vector>

#include "config/log.h"
#include "linking/chain_builder.h"
#include "linking/jam_linker.h"
#include "linking/keyed_string_list.h"
#include "linking/reply_ids.h"
#include "linking/subject.h"
#include "support/endian.h"

namespace qm {
namespace {

constexpr size_t kSubjectTableTextLength = 63;
constexpr size_t kSubjectMaxLength = 255;

// Reads the fixed header at offset through the write handle; false when its
// signature is gone (the caller reports it) or the file ends inside it.
bool ReadForWrite(BufferedFile& file, int64_t offset, uint8_t (&bytes)[kJamFixedHeaderSize]) {
  file.Seek(kFromStart, offset);
  return file.Read(bytes, kJamFixedHeaderSize) == static_cast<int64_t>(kJamFixedHeaderSize) &&
         HasJamSignature(bytes);
}

// Writes back the header ReadForWrite has just read. Headers that already
// hold their links are not written again.
void WriteBack(JamBase& base, const uint8_t (&bytes)[kJamFixedHeaderSize]) {
  base.writeHandle.Rewrite(bytes, kJamFixedHeaderSize);
  base.modified = true;
}

}  // namespace

LinkOutcome LinkBySubject(JamBase& base, int64_t start, uint32_t options, bool relink,
                          const LinkOptions& area, LinkResult& result) {
  LinkContext& context = base.context;
  Reporter& reporter = context.reporter;
  ProgressPassScope progress(context.progress);
  reporter.Progress(base.AreaName() + "...");
  SubjectNormaliser normaliser(area.CharPairs, context.charsets);
  std::vector<int64_t> subjectOffsets;
  std::vector<int32_t> subjectNumbers;
  KeyedStringList subjectTable(512);
  SeekIndexEntry(base.index, start);
  int32_t matches = 0;
  int32_t messages = 0;

  ReplyIdentifiers ids;
  JamHeader current;
  uint8_t bytes[kJamFixedHeaderSize];
  while (NextLiveHeader(base.index, base.header, current)) {
    context.progress.PassStep();
    if (context.escape.CheckDue()) {
      reporter.Progress("\r");
      reporter.Line(LOG_SCREEN | LOG_STAT, base.AreaName() + context.Text(Message::kEscapePressed),
                    Message::kEscapePressed);
      return LinkOutcome::kEscape;
    }
    const int64_t offset = base.header.Position() - static_cast<int64_t>(kJamFixedHeaderSize);
    const int32_t number = static_cast<int32_t>(current.MessageNumber);
    ++messages;
    ids.Clear();
    ReadReplyIdentifiers(base.header, current, ids, kWantSubject, {});
    normaliser.Normalise(ids.subject, kSubjectMaxLength, options);
    if (ids.subject.size() > kSubjectTableTextLength) ids.subject.resize(kSubjectTableTextLength);

    const int32_t k = subjectTable.Find(ids.subject);
    if (k < 0) {
      subjectTable.Append(ids.subject);
      subjectOffsets.push_back(offset);
      subjectNumbers.push_back(number);
      continue;
    }
    if (relink || current.ReplyTo == 0) {
      if (!AcquireJamLock(base, base.writeHandle)) {
        reporter.Progress("\r");
        reporter.Line(LOG_SCREEN | LOG_ERROR, base.AreaName() + context.Text(Message::kAccessDenied),
                      Message::kAccessDenied);
        return LinkOutcome::kNotLinked;
      }
      const int64_t earlierOffset = subjectOffsets[static_cast<size_t>(k)];
      const int32_t earlierNumber = subjectNumbers[static_cast<size_t>(k)];
      if (!ReadForWrite(base.writeHandle, earlierOffset, bytes)) {
        ReportBadWriteHeader(base, earlierOffset, earlierNumber);
        continue;
      }
      if (GetU32LE(bytes + kJamReply1stOffset) != static_cast<uint32_t>(number)) {
        PutU32LE(bytes + kJamReply1stOffset, static_cast<uint32_t>(number));
        WriteBack(base, bytes);
      }
      if (!ReadForWrite(base.writeHandle, offset, bytes)) {
        ReportBadWriteHeader(base, offset, number);
        continue;
      }
      uint8_t before[kJamFixedHeaderSize];
      std::memcpy(before, bytes, sizeof(before));
      PutU32LE(bytes + kJamReplyToOffset, static_cast<uint32_t>(earlierNumber));
      PutU32LE(bytes + kJamReplyNextOffset, 0);
      if (relink) PutU32LE(bytes + kJamReply1stOffset, 0);
      if (std::memcmp(before, bytes, sizeof(before)) != 0) WriteBack(base, bytes);
    }
    subjectOffsets[static_cast<size_t>(k)] = offset;
    subjectNumbers[static_cast<size_t>(k)] = number;
    ++matches;
  }

  ShowResultLine(context, base.AreaName() + " - " + std::to_string(subjectTable.Count()) +
                              context.Text(Message::kSubjects) + " " + std::to_string(matches) +
                              context.Text(Message::kLinksMadeBySubject));
  result.linked = true;
  result.links += matches;
  result.messages += messages;
  return LinkOutcome::kDone;
}

}  // namespace qm
