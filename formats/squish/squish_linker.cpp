// squish_linker.cpp -- opening a Squish base, reading its messages through
// the index with every frame checked, the write lock, the dated start
// search, and the area's run from open to close.
#include "formats/squish/squish_linker.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "config/log.h"
#include "linking/base_lock.h"
#include "linking/start_search.h"
#include "linking/link_options.h"
#include "linking/link_reports.h"
#include "linking/reply_ids.h"
#include "support/endian.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {
namespace {

// 79 blanks wipe a progress line without wrapping on an 80-column console.
constexpr int kConsoleWidth = 79;
// Header and XMSG lie back to back at the start of a frame, so one read of this length fetches
// both and leaves the data file standing on the control information.
constexpr size_t kFrameAndXmsg = kSquishFrameHeaderSize + kSquishXmsgSize;
using WriteBytes = uint8_t[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4];

void ReportOpenFailure(LinkContext& context, fs::OpenStatus status, const std::string& fileName) {
  if (context.settings.ConsoleOutput == 1) {
    context.reporter.Progress("\r" + std::string(kConsoleWidth, ' ') + "\r");
  }
  ReportEvent event;
  event.levels = LOG_SCREEN | LOG_ERROR;
  event.file = fileName;
  // An empty text switches the first branch off, so a permission failure is then reported by one
  // of the other two branches instead of as a message without words.
  const std::string permission = context.Text(Message::kPermissionDenied);
  if (status.PermissionDenied() && !permission.empty()) {
    // Permissions are the sysop's to mend, not another program's doing.
    event.message = Message::kPermissionDenied;
    event.text = context.areaName + permission + " " + fileName;
  } else if (status.AccessDenied()) {
    event.message = Message::kAccessDenied;
    event.text = context.areaName + context.Text(Message::kAccessDenied);
  } else {
    event.message = Message::kCannotOpen;
    event.text = context.areaName + context.Text(Message::kCannotOpen) + " " + fileName + " " +
                 context.Text(Message::kFileMissingOrLocked);
  }
  context.reporter.Report(event);
}

// The written date of the readable message at or after the index's entry
// (forward) or at or before it (backward); false when there is none. The
// index then stands behind the entry whose message was read.
bool SquishLiveDate(SquishBase& base, bool forward, int64_t& date) {
  // Unreadable entries are passed over until a message is found or the entries run out. The index
  // is left wherever the last read put it, so callers that need a certain entry afterwards must
  // seek.
  SquishMessage message;
  std::string err;
  for (;;) {
    // Taken before the read, because ReadSquishMessage moves the index one entry on even when the
    // frame is damaged.
    const int64_t entry = base.index.Position() / static_cast<int64_t>(kSquishIndexRecordSize);
    const SquishRead read = ReadSquishMessage(base, message, false, err);
    if (read == SquishRead::kMessage) {
      date = SquishStampSeconds(message.xmsg.date_written);
      return true;
    }
    if (read == SquishRead::kEnd) return false;
    // Forward needs no seek, as the failed read already stands on the next entry. Backward has to
    // undo that step and take one more: a damaged entry 5 leaves the index on 6, and the seek goes
    // to 4. Entry 0 has nothing before it and ends the search.
    if (!forward) {
      if (entry == 0) return false;
      SeekSquishEntry(base, entry - 1);
    }
  }
}

// On false the record is left as it was, so the caller must give it a value. On true the index
// stands behind the entry.
bool ReadIndexEntry(SquishBase& base, int64_t entry, SquishIndexRecord& record) {
  SeekSquishEntry(base, entry);
  uint8_t bytes[kSquishIndexRecordSize];
  if (base.index.Read(bytes, kSquishIndexRecordSize) !=
      static_cast<int64_t>(kSquishIndexRecordSize)) {
    return false;
  }
  DecodeSquishIndexRecord(bytes, record);
  return true;
}

}  // namespace

void SeekSquishEntry(SquishBase& base, int64_t entry) {
  base.index.Seek(kFromStart, entry * static_cast<int64_t>(kSquishIndexRecordSize));
}

// The division drops a partial record at the end of the file: three records and a few stray bytes
// count as 3.
int64_t SquishEntries(SquishBase& base) {
  return base.index.Size() / static_cast<int64_t>(kSquishIndexRecordSize);
}

SquishRead ReadSquishMessage(SquishBase& base, SquishMessage& out, bool withControl,
                             std::string& err) {
  // Set before anything can fail, so that the reports can name the entry of a damaged message too.
  out.entry = base.index.Position() / static_cast<int64_t>(kSquishIndexRecordSize);
  uint8_t entry[kSquishIndexRecordSize];
  if (base.index.Read(entry, kSquishIndexRecordSize) !=
      static_cast<int64_t>(kSquishIndexRecordSize)) {
    return SquishRead::kEnd;
  }
  DecodeSquishIndexRecord(entry, out.index);
  // The caller may reuse the same SquishMessage, and a length left from the message before would
  // make old bytes in base.control look like this message's.
  out.controlLength = 0;
  // Held in 64 bits so that adding the frame size cannot overflow. An offset of 0x7FFFFFF0 passes
  // the INT32_MAX test, and the sum is then found to lie beyond the end of a smaller file. The
  // upper limit also keeps the offset whole in the 32-bit field of EntryStamp.
  const int64_t offset = out.index.ofs;
  const int64_t size = base.data.Size();
  // An entry may point anywhere: only a frame that fits into the file is read.
  if (offset < static_cast<int64_t>(kSquishBaseHeaderSize) || offset > INT32_MAX ||
      offset + static_cast<int64_t>(kFrameAndXmsg) > size) {
    err = "frame at offset 0: offset " + std::to_string(offset) + " outside the data file";
    return SquishRead::kDamaged;
  }
  uint8_t bytes[kFrameAndXmsg];
  base.data.Seek(kFromStart, offset);
  if (base.data.Read(bytes, kFrameAndXmsg) != static_cast<int64_t>(kFrameAndXmsg)) {
    err = "frame at offset 0: cut short by the end of the data file";
    return SquishRead::kDamaged;
  }
  if (!ParseSquishMessageFrame(bytes, offset, size, out.frame, &err)) return SquishRead::kDamaged;
  // 0 in a link field means no link, so it cannot name a message. Values above INT32_MAX would
  // turn negative as the key that EntryStamp hands to the start search.
  if (out.index.umsgid == 0 || out.index.umsgid > INT32_MAX) {
    err = "umsgid at offset 4 of the index entry: " + std::to_string(out.index.umsgid) +
          " names no message";
    return SquishRead::kDamaged;
  }
  DecodeSquishXmsg(bytes + kSquishFrameHeaderSize, out.xmsg);
  // No seek is needed: the read above ended right behind the XMSG, where the control information
  // begins. Any other read of base.data placed between the two would break this.
  if (withControl && out.frame.clen > 0) {
    // A clen of 70000 is cut to 65536, and controlLength then gives the shorter figure.
    const size_t length = std::min<size_t>(out.frame.clen, kSquishControlReadLimit);
    // The buffer only grows, so it can hold bytes of an earlier, longer message behind the current
    // ones. Readers must stop at controlLength and not at control.size().
    if (base.control.size() < length) base.control.resize(length);
    if (base.data.Read(base.control.data(), static_cast<int64_t>(length)) !=
        static_cast<int64_t>(length)) {
      err = "clen at offset 20: cut short by the end of the data file";
      return SquishRead::kDamaged;
    }
    out.controlLength = length;
  }
  return SquishRead::kMessage;
}

void ReportDamagedSquishMessage(SquishBase& base, const SquishMessage& message,
                                const std::string& reason) {
  LinkContext& c = base.context;
  // The flag lives in SquishBase, which is made anew for an area, so the line end is printed once
  // per area and not before each report.
  if (!base.reported) {
    c.reporter.Progress("\n");
    base.reported = true;
  }
  // The area's name is put into the text only when the reporter does not log the LOG_INFO class.
  const bool withName = (c.reporter.LogClasses() & LOG_INFO) == 0;
  ReportEvent event;
  event.levels = LOG_SCREEN | LOG_ERROR;
  event.message = Message::kSquishDamagedMessage;
  event.file = base.dataName;
  event.offset = message.index.ofs;
  // Entries count from 0 and the reported number from 1, so entry 1 is shown as message 2.
  event.text = (withName ? base.AreaName() + ":" : std::string()) +
               c.Text(Message::kSquishDamagedMessage) + std::to_string(message.entry + 1) +
               c.Text(Message::kIn) + " " + FileNamePart(base.dataName) + ": " +
               HexWord(message.index.ofs) + " (" + reason + ")" + c.Text(Message::kSkipped);
  c.reporter.Report(event);
}

void ReportRepeatedSquishEntry(SquishBase& base, const SquishMessage& message) {
  ReportRepeatedIndexEntry(base.context, base.indexName,
                           message.entry * static_cast<int64_t>(kSquishIndexRecordSize),
                           base.dataName, message.index.ofs);
}

void ReportRepeatedSquishNumber(SquishBase& base, const SquishMessage& message) {
  ReportRepeatedNumber(base.context, base.indexName,
                       message.entry * static_cast<int64_t>(kSquishIndexRecordSize),
                       message.index.umsgid);
}

bool ReadSquishForWrite(SquishBase& base, int64_t offset, uint32_t umsgid, WriteBytes& bytes) {
  base.data.Seek(kFromStart, offset);
  SquishFrameHeader frame;
  // The buffer ends right behind the UMSGID, so one read yields the frame header, the link fields
  // and the number that identifies the message.
  const bool whole = base.data.Read(bytes, sizeof bytes) == static_cast<int64_t>(sizeof bytes);
  if (whole) DecodeSquishFrameHeader(bytes, frame);
  // A stored 0 is accepted below: such a frame carries no number of its own and is judged by its
  // id and type alone. With umsgid 12, a stored 12 or 0 passes and a stored 13 is refused.
  const uint32_t stored = whole ? GetU32LE(bytes + kSquishFrameHeaderSize + kSquishUmsgIdOffset) : 0;
  // The test for a short read must come first, because the frame header has not been decoded in
  // that case.
  if (!whole || frame.id != kSquishFrameId || frame.frame_type != kSquishFrameNormal ||
      (stored != 0 && stored != umsgid)) {
    ReportLinksNotWritten(base.context, base.dataName, offset, umsgid);
    return false;
  }
  return true;
}

void WriteSquishLinks(SquishBase& base, int64_t offset, const WriteBytes& bytes) {
  constexpr size_t kFieldsAt = kSquishFrameHeaderSize + kSquishLinkFieldsOffset;
  // The file is placed at the end of the link fields, not at their start, before Rewrite gets the
  // same number of bytes. Only that slice of the buffer is handed over; the rest of what was read
  // serves the check alone.
  base.data.Seek(kFromStart, offset + static_cast<int64_t>(kFieldsAt + kSquishLinkFieldsSize));
  base.data.Rewrite(bytes + kFieldsAt, kSquishLinkFieldsSize);
}

bool AcquireSquishLock(SquishBase& base) {
  // Calls may be repeated freely while the lock is held. They are not counted, so a single
  // ReleaseSquishLock ends them all.
  if (base.locked) return true;
  if (!AcquireBaseLock(base.data, base.context.lockPatience)) return false;
  base.locked = true;
  return true;
}

void ReleaseSquishLock(SquishBase& base) {
  // LinkSquishArea calls this at its end whether or not a mode took the lock, so doing nothing
  // without one is a normal case.
  if (!base.locked) return;
  ReleaseBaseLock(base.data);
  base.locked = false;
}

void ReportSquishLocked(SquishBase& base) {
  base.context.reporter.Progress("\r");
  base.context.reporter.Line(LOG_SCREEN | LOG_ERROR,
                             base.AreaName() + base.context.Text(Message::kAccessDenied),
                             Message::kAccessDenied);
}

namespace {

// The Squish index as the start search reads it: dates are the written
// dates of readable messages.
class SquishDatedIndex : public DatedIndex {
 public:
  // Keeps a reference only: the base must outlive this object, and each seek or read made here
  // moves the index file that the linking modes use as well.
  explicit SquishDatedIndex(SquishBase& base) : base_(base) {}

  int64_t Entries() override { return SquishEntries(base_); }
  void SeekEntry(int64_t entry) override { SeekSquishEntry(base_, entry); }
  int64_t CurrentEntry() override {
    return base_.index.Position() / static_cast<int64_t>(kSquishIndexRecordSize);
  }
  bool LiveDate(bool forward, int64_t& date) override { return SquishLiveDate(base_, forward, date); }
  void EntryStamp(int64_t entry, int32_t& key, int32_t& offset) override {
    SquishIndexRecord record;
    // An entry that cannot be read yields the stamp of a default record instead of unset values.
    if (!ReadIndexEntry(base_, entry, record)) record = SquishIndexRecord{};
    key = static_cast<int32_t>(record.umsgid);
    offset = static_cast<int32_t>(record.ofs);
  }

 private:
  SquishBase& base_;
};

}  // namespace

int32_t FindSquishStart(SquishBase& base, int32_t days, std::optional<StartCache>& renewed) {
  SquishDatedIndex dated(base);
  const int32_t r =
      FindStartByDate(dated, days, base.context.startCache, renewed, base.context.reporter);
  if (r < 0) {
    // Any negative result other than kNoLiveMessage is reported as nothing recent. It is logged as
    // information, not as an error.
    const Message why = r == kNoLiveMessage ? Message::kNoLiveMessage : Message::kNothingRecent;
    base.context.reporter.Line(LOG_SCREEN | LOG_INFO, base.AreaName() + base.context.Text(why),
                               why);
  }
  return r;
}

LinkResult LinkSquishArea(const AreaRecord& area, LinkMode mode, const LinkOptions& options,
                          LinkContext& context) {
  const Settings& settings = context.settings;
  ProgressLinkerScope progress(context.progress);
  context.progress.LinkerStep();
  if (settings.ConsoleTitle) SetTitleSecond(area.Tag);
  LinkResult result;

  SquishBase base(context);
  const std::string path = ExpandEnvironment(area.Path, settings.EnvOpenMark, settings.EnvCloseMark);
  base.indexName = path + "." + kSquishIndexExtension;
  base.dataName = path + "." + kSquishDataExtension;

  context.progress.LinkerStep();
  // The index is opened first and for reading only. Each failure below closes what was opened
  // before it and returns kNotLinked, all before any lock can have been taken.
  fs::OpenStatus status =
      base.index.Open(kOpenReadShared, base.indexName, 1, settings.IndexBufferSize);
  if (!status.Ok()) {
    ReportOpenFailure(context, status, base.indexName);
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }
  status = base.data.Open(kOpenReadWriteShared, base.dataName, 1, settings.HeaderBufferSize);
  if (!status.Ok()) {
    ReportOpenFailure(context, status, base.dataName);
    base.index.Close();
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }
  // A base laid out otherwise than this program reads cannot be linked
  // safely: it is reported and left alone.
  uint8_t headerBytes[kSquishBaseHeaderSize];
  const int64_t got = base.data.Read(headerBytes, kSquishBaseHeaderSize);
  SquishBaseHeader header;
  std::string err;
  // The span covers the bytes actually read, so a file shorter than the header gives the parser a
  // shorter span and not the unset rest of the buffer.
  if (!ParseSquishBaseHeader(std::span<const uint8_t>(headerBytes, static_cast<size_t>(got)),
                             header, &err)) {
    ReportEvent event;
    event.levels = LOG_SCREEN | LOG_ERROR;
    event.message = Message::kSquishBaseHeaderUnusable;
    event.file = base.dataName;
    event.text = context.areaName + context.Text(Message::kSquishBaseHeaderUnusable) + " " +
                 FileNamePart(base.dataName) + " (" + err + ")";
    context.reporter.Report(event);
    base.data.Close();
    base.index.Close();
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }

  SquishDatedIndex dated(base);
  LinkFromStart(dated, mode, options, context, result,
                [&](LinkMode linkMode, int64_t start, uint32_t optionWord) {
                  // The mode, start entry and option word come from LinkFromStart, so the choice
                  // follows its linkMode and not the outer mode. Whatever is not kSubject is
                  // linked by kludges.
                  return linkMode == LinkMode::kSubject
                             ? LinkSquishBySubject(base, start, optionWord, options.Relink, options,
                                                   result)
                             : LinkSquishByKludges(base, start, optionWord, options.Relink, options,
                                                   result);
                });

  context.progress.LinkerStep();
  // The lock is held through the data file, so it has to be released while that file is still
  // open.
  ReleaseSquishLock(base);
  base.data.Close();
  base.index.Close();
  return result;
}

}  // namespace qm
