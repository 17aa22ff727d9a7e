// jam_linker.cpp -- opening a JAM base, finding where to start, walking its
// live headers, and the pieces the two link modes share.
#include "linking/jam_linker.h"

#include <algorithm>
#include <cstdio>

#include "config/log.h"
#include "linking/link_reports.h"
#include "linking/reply_ids.h"
#include "linking/subject.h"
#include "support/endian.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {
namespace {

// LinkJamArea drives one run: it opens the index and header files, takes the base's lock if
// sharing is restricted, picks a start entry, hands the open base to the reply-id or the subject
// linker, then releases and closes. The start is counted back from the end or searched by
// processing date, bisecting the index with the two live-header walkers. State travels in the file
// positions: a walker begins at the index's current entry and leaves it one past the entry it
// returned, so callers seek before the call and subtract one after it. The other helpers report
// problems and remember header offsets already met.
constexpr int64_t kSecondsPerDay = 86400;
constexpr int kMaxSearchSteps = 63;
constexpr int kConsoleWidth = 79;

// Returns to column 0, blanks 79 columns and returns again, so whatever is printed next starts on
// an empty line.
const std::string& ClearLine() {
  static const std::string clear = "\r" + std::string(kConsoleWidth, ' ') + "\r";
  return clear;
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change, whatever the locale; bytes of national characters in a name pass
    // through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Open failures: access denied gets message 19 (or, refused by permissions,
// the message that names the file and says so), anything else names the
// file. A file that is not there is named as the base path was written, with
// the extension in lower case: the case of the configured extension says
// nothing about the names on disk, which are looked up in any case.
void ReportOpenFailure(LinkContext& context, fs::OpenStatus status, const std::string& basePath,
                       const std::string& extension, const char* suffix = "") {
  if (context.settings.ConsoleOutput == 1) context.reporter.Progress(ClearLine());
  ReportEvent event;
  event.levels = LOG_SCREEN | LOG_ERROR;
  if (status.AccessDenied()) {
    event.file = basePath + "." + extension;
    // Permissions are the sysop's to mend; "in use" would send him looking
    // for another program.
    const std::string permission = context.Text(Message::kPermissionDenied);
    // A catalogue without the permission text yields an empty string here, and the failure is then
    // reported with the general access-denied message.
    if (status.PermissionDenied() && !permission.empty()) {
      event.message = Message::kPermissionDenied;
      event.text = context.areaName + permission + " " + event.file;
    } else {
      event.message = Message::kAccessDenied;
      event.text = context.areaName + context.Text(Message::kAccessDenied);
    }
    context.reporter.Report(event);
    return;
  }
  const bool missing = status.NotFound();
  event.message = Message::kCannotOpen;
  event.file = basePath + "." + (missing ? LowerCase(extension) : extension);
  event.text = context.areaName + context.Text(Message::kCannotOpen) + " " + event.file + suffix +
               " " + context.Text(Message::kFileMissingOrLocked);
  context.reporter.Report(event);
}

bool ReadIndexRecord(BufferedFile& index, JamIndexRecord& record) {
  uint8_t bytes[kJamIndexRecordSize];
  // A partial record at the end of the index counts as the end of the file.
  if (index.Read(bytes, kJamIndexRecordSize) != static_cast<int64_t>(kJamIndexRecordSize)) {
    return false;
  }
  DecodeJamIndexRecord(bytes, record);
  return true;
}

// Reads the fixed header at offset; false when the file ends inside it.
bool ReadFixedHeader(BufferedFile& header, int64_t offset, JamHeader& out) {
  // Seeks only when the file stands elsewhere. After a successful read it stands right behind the
  // fixed part.
  if (header.Position() != offset) header.Seek(kFromStart, offset);
  uint8_t bytes[kJamFixedHeaderSize];
  if (header.Read(bytes, kJamFixedHeaderSize) != static_cast<int64_t>(kJamFixedHeaderSize)) {
    return false;
  }
  DecodeJamHeader(bytes, out);
  return true;
}

bool OffsetInside(BufferedFile& header, uint32_t hdrOffset) {
  // The comparison is 64 bits wide, so an offset of 0xFFFFFFFF counts as 4294967295 and not as -1.
  // An offset equal to the size passes here and fails in the read that follows.
  return static_cast<int64_t>(hdrOffset) <= header.Size();
}

// The date search proper, between the entries lo and hi.
int32_t SearchStart(BufferedFile& index, BufferedFile& header, int64_t lo, int64_t target,
                    int64_t hi, Reporter& reporter) {
  // With fewer than two whole entries there is nothing to bisect; the start is entry 0, and no
  // date is looked at.
  if (index.Size() < static_cast<int64_t>(2 * kJamIndexRecordSize)) return 0;
  JamHeader first;
  SeekIndexEntry(index, 0);
  if (!NextLiveHeader(index, header, first)) return kNoLiveMessage;
  // The oldest live message is already recent enough, so the whole index qualifies.
  if (first.DateProcessed >= target) return 0;
  JamHeader last;
  SeekIndexEntry(index, index.Size() / kJamIndexRecordSize - 1);
  // If the backward walk finds nothing, the first live header stands in for the newest one.
  const JamHeader& newest = PreviousLiveHeader(index, header, last) ? last : first;
  if (newest.DateProcessed < target) return kNothingRecent;
  JamHeader probe;
  SeekIndexEntry(index, lo);
  if (!NextLiveHeader(index, header, probe)) return kNoLiveMessage;
  for (int steps = 1;; ++steps) {
    const int64_t mid = (lo + hi) / 2;
    // Deleted entries can stop the interval from shrinking. With lo 10, hi 14, entries 11 to 13
    // deleted and 14 recent enough, mid is 12, the walk lands on 14, hi becomes 14 again, and the
    // same step repeats. After 63 steps the search settles for mid.
    if (steps > kMaxSearchSteps) {
      reporter.Line(LOG_LOOP, "FindDay: Loop detected!");
      return static_cast<int32_t>(mid);
    }
    // The halving rounds down, so neighbours end the search on lo, normally the last entry older
    // than the target. With the boundary between 35 and 36, lo 35 and hi 36 give mid 35, and
    // linking starts one message early.
    if (mid == lo || mid == hi) return static_cast<int32_t>(mid);
    SeekIndexEntry(index, mid);
    // Nothing live from mid to the end: look backwards from mid instead. The failed walk has moved
    // the index, hence the second seek.
    if (!NextLiveHeader(index, header, probe)) {
      SeekIndexEntry(index, mid);
      if (!PreviousLiveHeader(index, header, probe)) return static_cast<int32_t>(lo);
    }
    // Both walkers leave the index one past the entry they found, so this is the entry probed,
    // which may differ from mid.
    const int64_t p = CurrentIndexEntry(index) - 1;
    if (probe.DateProcessed < target) {
      lo = p;
    } else {
      hi = p;
    }
  }
}

}  // namespace

void ShowResultLine(LinkContext& context, const std::string& line) {
  // With ConsoleOutput 1 the line is drawn over the progress line and logged without the screen
  // flag; otherwise a single Line call serves both screen and log.
  if (context.settings.ConsoleOutput == 1) {
    context.reporter.Progress(ClearLine() + line + "\r");
    context.reporter.Line(LOG_INFO, line);
  } else {
    context.reporter.Progress("\r");
    context.reporter.Line(LOG_SCREEN | LOG_INFO, line);
  }
}

void ReportBadWriteHeader(const JamBase& base, int64_t headerOffset, int32_t number) {
  ReportLinksNotWritten(base.context, base.headerName, headerOffset, number);
}

// True when the offset is new. Rising offsets are appended to a sorted vector, and only stragglers
// go to the set: 1024, 1500, 1200, 1500 gives two appends, one set entry, then false. An offset
// above the vector's last needs no look into the set, since stragglers were below the last value
// when they came and that value only grows.
bool HeaderOffsetSet::Insert(uint32_t offset) {
  if (ascending_.empty() || offset > ascending_.back()) {
    ascending_.push_back(offset);
    return true;
  }
  if (std::binary_search(ascending_.begin(), ascending_.end(), offset)) return false;
  return others_.insert(offset).second;
}

void ReportRepeatedHeader(const JamBase& base, int64_t indexOffset, int64_t headerOffset) {
  ReportRepeatedIndexEntry(base.context, base.indexName, indexOffset, base.headerName,
                           headerOffset);
}

int64_t CurrentIndexEntry(BufferedFile& index) {
  return index.Position() / static_cast<int64_t>(kJamIndexRecordSize);
}

void SeekIndexEntry(BufferedFile& index, int64_t n) {
  index.Seek(kFromStart, n * static_cast<int64_t>(kJamIndexRecordSize));
}

// Only the index decides when the walk ends: a header that an editor moved to
// the end of the header file may be followed by further index entries.
bool NextLiveHeader(BufferedFile& index, BufferedFile& header, JamHeader& out) {
  JamIndexRecord record;
  while (!index.AtEnd()) {
    if (!ReadIndexRecord(index, record)) return false;
    // Entries that point outside the header file, into its cut-off end or at a deleted message are
    // skipped. A skipped header may already have overwritten out, so out counts only when the
    // result is true.
    if (!OffsetInside(header, record.HdrOffset)) continue;
    if (!ReadFixedHeader(header, record.HdrOffset, out)) continue;
    if (IsDeleted(out)) continue;
    return true;
  }
  return false;
}

bool PreviousLiveHeader(BufferedFile& index, BufferedFile& header, JamHeader& out) {
  JamIndexRecord record;
  for (;;) {
    // The current entry itself is tried first. Reading moves the index forward by one, so the
    // number is kept for the step back.
    const int64_t entry = CurrentIndexEntry(index);
    if (!ReadIndexRecord(index, record)) return false;
    if (OffsetInside(header, record.HdrOffset) &&
        ReadFixedHeader(header, record.HdrOffset, out) && !IsDeleted(out)) {
      return true;
    }
    // Besides entry 0, an entry that points at the first header position also ends the walk.
    if (record.HdrOffset == kJamFirstHeaderOffset || entry == 0) {
      return false;
    }
    SeekIndexEntry(index, entry - 1);
  }
}

int32_t FindStartByDate(BufferedFile& index, BufferedFile& header, int32_t days,
                        const StartCache& cache, std::optional<StartCache>& renewed,
                        Reporter& reporter) {
  // Rounds up to the next midnight, so the target is a day boundary and stays the same for all
  // runs of one day. At second 86401 today is 2, and one day back gives 86400.
  const int64_t today = (SecondsNow() + kSecondsPerDay - 1) / kSecondsPerDay;
  const int64_t target = (today - days) * kSecondsPerDay;
  const int64_t entries = index.Size() / static_cast<int64_t>(kJamIndexRecordSize);
  int64_t lo = 0;
  int64_t hi = entries - 1;

  bool valid = false;
  // The cached position is used only if that entry still holds the remembered CRC and header
  // offset; a repacked or shortened base fails this test and is searched in full.
  if (cache.cachedPosition > 0 && cache.cachedPosition < entries) {
    JamIndexRecord record;
    SeekIndexEntry(index, cache.cachedPosition);
    valid = ReadIndexRecord(index, record) &&
            static_cast<int32_t>(record.UserCRC) == cache.cachedUserCrc &&
            record.HdrOffset == static_cast<uint32_t>(cache.cachedHdrOffset);
  }
  if (valid) {
    // Same target as last time: no search, and renewed stays empty because the cache needs no
    // change.
    if (cache.cachedDate == static_cast<int32_t>(target)) return cache.cachedPosition;
    // With another target the cached entry still bounds the search: an earlier target lies before
    // it, a later one behind it.
    if (target < cache.cachedDate) {
      hi = cache.cachedPosition;
    } else {
      lo = cache.cachedPosition;
    }
  }

  const int32_t r = SearchStart(index, header, lo, target, hi, reporter);
  if (r >= 0) {
    JamIndexRecord record;
    SeekIndexEntry(index, r);
    // An entry that cannot be read, as in an empty index, is remembered as a blank record.
    if (!ReadIndexRecord(index, record)) record = JamIndexRecord{};
    renewed = StartCache{static_cast<int32_t>(target), r, static_cast<int32_t>(record.UserCRC),
                         static_cast<int32_t>(record.HdrOffset)};
  }
  return r;
}

LinkResult LinkJamArea(const AreaRecord& area, LinkMode mode, const LinkOptions& options,
                       LinkContext& context) {
  const Settings& settings = context.settings;
  ProgressLinkerScope progress(context.progress);
  context.progress.LinkerStep();
  LinkResult result;
  if (settings.ConsoleTitle) SetTitleSecond(area.Tag);

  JamBase base(context);
  uint16_t share = kShareDenyNone;
  // Only reply-id mode can deny others access, and thus take the lock in this function.
  if (mode == LinkMode::kReplyIds) {
    if (settings.JamShareMode == 1) share = kShareDenyWrite;
    if (settings.JamShareMode == 2) share = kShareExclusive;
  }
  const std::string path = ExpandEnvironment(area.Path, settings.EnvOpenMark, settings.EnvCloseMark);
  base.indexName = path + "." + settings.IndexExtension;
  base.headerName = path + "." + settings.HeaderExtension;

  context.progress.LinkerStep();
  fs::OpenStatus status =
      base.index.Open(share | kOpenRead, base.indexName, 1, settings.IndexBufferSize);
  if (!status.Ok()) {
    ReportOpenFailure(context, status, path, settings.IndexExtension);
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }
  // Reply-id mode writes through this handle. Subject mode keeps it read-only and opens a second
  // one for writing below.
  const uint16_t headerKind = mode == LinkMode::kReplyIds ? kOpenReadWrite : kOpenRead;
  status = base.header.Open(share | headerKind, base.headerName, 1, settings.HeaderBufferSize);
  if (!status.Ok()) {
    ReportOpenFailure(context, status, path, settings.HeaderExtension);
    base.index.Close();
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }
  if (mode == LinkMode::kSubject) {
    status = base.writeHandle.Open(kOpenReadWriteShared, base.headerName, 1,
                                   settings.WriteBufferSize);
  }
  // In reply-id mode status still holds the successful header open, so this branch can be taken
  // only in subject mode.
  if (!status.Ok()) {
    ReportOpenFailure(context, status, path, settings.HeaderExtension, " (w) ");
    base.header.Close();
    base.index.Close();
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }
  // Denying writers: hold the base's lock from the opens to the close.
  if (share != kShareDenyNone && !AcquireJamLock(base, base.header)) {
    context.reporter.Line(LOG_SCREEN | LOG_ERROR,
                          context.areaName + context.Text(Message::kAccessDenied),
                          Message::kAccessDenied);
    base.header.Close();
    base.index.Close();
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }

  context.progress.LinkerStep();
  uint32_t optionWord = options.Options;
  const int64_t entries = base.index.Size() / static_cast<int64_t>(kJamIndexRecordSize);
  int64_t start;
  // A negative depth counts entries from the end: -20 on 50 entries starts at 30, -100 is clamped
  // to 0. Only a start of 0 reached this way sets kFreshLink; a date search that returns 0 leaves
  // stored links in use.
  if (options.LinkDepth < 0) {
    start = std::max<int64_t>(entries + options.LinkDepth, 0);
    if (start == 0) optionWord |= kFreshLink;
  } else {
    start = FindStartByDate(base.index, base.header, options.LinkDepth, context.startCache,
                            result.startCache, context.reporter);
    // Not a failure: neither linker runs, the outcome keeps its initial value, and control goes on
    // to the common release and close.
    if (start < 0) {
      const Message why = start == kNoLiveMessage ? Message::kNoLiveMessage : Message::kNothingRecent;
      context.reporter.Line(LOG_SCREEN | LOG_INFO, context.areaName + context.Text(why), why);
    }
  }

  if (start >= 0) {
    context.progress.LinkerStep();
    if (mode == LinkMode::kReplyIds) {
      result.outcome = LinkByKludges(base, start, optionWord, options.Relink, options, result);
    } else {
      result.outcome = LinkBySubject(base, start, optionWord, options.Relink, options, result);
    }
  }

  context.progress.LinkerStep();
  // Must come before the closes, because ModCounter is written back through the handle that is
  // open for writing.
  if (base.locked) ReleaseJamLock(base, mode == LinkMode::kSubject ? base.writeHandle : base.header);
  if (base.writeHandle.IsOpen()) base.writeHandle.Close();
  base.header.Close();
  base.index.Close();
  return result;
}

}  // namespace qm
