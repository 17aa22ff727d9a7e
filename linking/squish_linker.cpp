// squish_linker.cpp -- opening a Squish base, reading its messages through
// the index with every frame checked, the write lock, the dated start
// search, and the area's run from open to close.
#include "linking/squish_linker.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "config/area_index.h"
#include "config/catalogue.h"
#include "config/log.h"
#include "driver/run_state.h"
#include "linking/reply_ids.h"
#include "linking/subject.h"
#include "support/endian.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {
namespace {

// Links one Squish area: LinkSquishArea opens the index and data files, checks the base header,
// picks the entry to start from and hands the base to the subject or the kludge linker. The
// position of the index file decides which message ReadSquishMessage takes next, so the date
// search steers by seeking there. Writing has an order: AcquireSquishLock, then
// ReadSquishForWrite, then WriteSquishLinks with the bytes just read. The lock then stays held
// until ReleaseSquishLock, which LinkSquishArea calls before it closes the files.
constexpr int64_t kSecondsPerDay = 86400;
constexpr int kMaxSearchSteps = 63;
constexpr int kConsoleWidth = 79;
constexpr auto kLockPatience = std::chrono::seconds(10);
constexpr auto kLockRetryInterval = std::chrono::milliseconds(100);
// One byte at the start of the data file stands for the whole base; programs exclude each other
// only if they lock this same byte.
constexpr int64_t kLockOffset = 0;
constexpr int64_t kLockLength = 1;
constexpr int32_t kMsgDamagedMessage = 2040;
constexpr int32_t kMsgDamagedBaseHeader = 2041;
constexpr size_t kFrameAndXmsg = kSquishFrameHeaderSize + kSquishXmsgSize;
using WriteBytes = uint8_t[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4];

std::string Msg(int32_t n) { return g_catalogue.GetMessage(n); }

// Call it straight after the failed open, since the wording depends on the global LastOpenError,
// which a later open could change.
void ReportOpenFailure(const std::string& areaName, const std::string& fileName) {
  if (g_settings.ConsoleOutput == 1) {
    // Blanks out a progress line still on the console, so that the error does not land on top of
    // its remains.
    ConsoleText("\r" + std::string(kConsoleWidth, ' ') + "\r");
  }
  if (LastOpenError == fs::kErrorAccessDenied) {
    WriteLog(LOG_SCREEN | LOG_ERROR, areaName + Msg(19));
  } else {
    WriteLog(LOG_SCREEN | LOG_ERROR, areaName + Msg(36) + " " + fileName + " " + Msg(37));
  }
}

// The written date of the readable message at or after the index's entry
// (forward) or at or before it (backward); false when there is none. The
// index then stands behind the entry whose message was read.
bool LiveDate(SquishBase& base, bool forward, int64_t& date) {
  SquishMessage message;
  std::string err;
  for (;;) {
    // Taken before the read, because ReadSquishMessage moves the index one record on even when the
    // message is damaged. That is also why the forward walk needs no seek of its own.
    const int64_t entry = base.index.Position() / static_cast<int64_t>(kSquishIndexRecordSize);
    const SquishRead read = ReadSquishMessage(base, message, false, err);
    if (read == SquishRead::kMessage) {
      date = SquishStampSeconds(message.xmsg.date_written);
      return true;
    }
    if (read == SquishRead::kEnd) return false;
    if (!forward) {
      if (entry == 0) return false;
      // The damaged read left the index behind entry, so going back means seeking to entry - 1;
      // entry 0 has nothing before it and ends the walk.
      SeekSquishEntry(base, entry - 1);
    }
  }
}

// The date search proper, between the entries lo and hi (as for JAM).
int32_t SearchStart(SquishBase& base, int64_t lo, int64_t target, int64_t hi) {
  const int64_t entries = SquishEntries(base);
  // With no entry or a single one there is nothing to search, and 0 is returned without looking at
  // a date, even for an empty index.
  if (entries < 2) return 0;
  int64_t first = 0;
  SeekSquishEntry(base, 0);
  if (!LiveDate(base, true, first)) return kNoLiveMessage;
  if (first >= target) return 0;
  // Starting from first keeps newest a real date should the backward walk find nothing.
  int64_t newest = first;
  SeekSquishEntry(base, entries - 1);
  LiveDate(base, false, newest);
  if (newest < target) return kNothingRecent;
  int64_t probe = 0;
  SeekSquishEntry(base, lo);
  if (!LiveDate(base, true, probe)) return kNoLiveMessage;
  for (int steps = 1;; ++steps) {
    // With all entries readable, lo 0 and hi 9 probe 4; if that is too old, lo is 4 and 6 is
    // probed; if that is recent enough, hi is 6 and 5 is probed. If 5 is too old, mid comes out as
    // 5 again, equals lo, and 5 is returned.
    const int64_t mid = (lo + hi) / 2;
    // Damaged entries can stop the range from shrinking: with lo 4, hi 10 and entries 7 to 9
    // damaged, mid 7 reads entry 10, hi stays 10 and the same step repeats. The limit ends this.
    if (steps > kMaxSearchSteps) {
      WriteLog(LOG_LOOP, "FindDay: Loop detected!");
      return static_cast<int32_t>(mid);
    }
    if (mid == lo || mid == hi) return static_cast<int32_t>(mid);
    SeekSquishEntry(base, mid);
    if (!LiveDate(base, true, probe)) {
      // The failed forward walk left the index at its end, so the backward try has to seek to mid
      // again.
      SeekSquishEntry(base, mid);
      if (!LiveDate(base, false, probe)) return static_cast<int32_t>(lo);
    }
    // The index stands behind the entry that gave the date, hence the - 1. This can differ from
    // mid when damaged entries were skipped.
    const int64_t p = base.index.Position() / static_cast<int64_t>(kSquishIndexRecordSize) - 1;
    if (probe < target) {
      lo = p;
    } else {
      hi = p;
    }
  }
}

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

// The division drops an incomplete record at the end of the index, so it is not counted as an
// entry.
int64_t SquishEntries(SquishBase& base) {
  return base.index.Size() / static_cast<int64_t>(kSquishIndexRecordSize);
}

// Takes the entry the index stands on and leaves the index behind it, whatever the frame turns out
// to be, so a caller can go on after kDamaged. In that case out.entry and out.index are filled for
// the report, but out.xmsg is not decoded anew and may still hold the previous message.
SquishRead ReadSquishMessage(SquishBase& base, SquishMessage& out, bool withControl,
                             std::string& err) {
  out.entry = base.index.Position() / static_cast<int64_t>(kSquishIndexRecordSize);
  uint8_t entry[kSquishIndexRecordSize];
  if (base.index.Read(entry, kSquishIndexRecordSize) !=
      static_cast<int64_t>(kSquishIndexRecordSize)) {
    return SquishRead::kEnd;
  }
  DecodeSquishIndexRecord(entry, out.index);
  out.controlLength = 0;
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
  // The linkers keep a UMSGID as a signed 32-bit number and use 0 for no link and negative values
  // for stored links, so only 1 to INT32_MAX can name a message.
  if (out.index.umsgid == 0 || out.index.umsgid > INT32_MAX) {
    err = "umsgid at offset 4 of the index entry: " + std::to_string(out.index.umsgid) +
          " names no message";
    return SquishRead::kDamaged;
  }
  DecodeSquishXmsg(bytes + kSquishFrameHeaderSize, out.xmsg);
  if (withControl && out.frame.clen > 0) {
    // The control text follows the XMSG directly, so no seek is needed. The buffer only grows and
    // may hold older bytes behind the text; controlLength tells how much belongs to this message.
    const size_t length = std::min<size_t>(out.frame.clen, kSquishControlReadLimit);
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
  if (!base.reported) {
    ConsoleText("\n");
    base.reported = true;
  }
  // The area name is added only when LOG_INFO is not among the logged classes.
  const bool withName = (g_settings.LogClasses & LOG_INFO) == 0;
  WriteLog(LOG_SCREEN | LOG_ERROR,
           (withName ? base.areaName + ":" : std::string()) + Msg(kMsgDamagedMessage) +
               std::to_string(message.entry + 1) + Msg(38) + " " + FileNamePart(base.dataName) +
               ": " + HexWord(message.index.ofs) + " (" + reason + ")" + Msg(39));
}

// Reads the header again before a change, as the base may have altered since the walk. The frame
// must still be a normal one, and its stored UMSGID must be the expected one or 0. On false the
// subject linker skips this message and goes on.
bool ReadSquishForWrite(SquishBase& base, int64_t offset, uint32_t umsgid, WriteBytes& bytes) {
  base.data.Seek(kFromStart, offset);
  SquishFrameHeader frame;
  const bool whole = base.data.Read(bytes, sizeof bytes) == static_cast<int64_t>(sizeof bytes);
  if (whole) DecodeSquishFrameHeader(bytes, frame);
  const uint32_t stored = whole ? GetU32LE(bytes + kSquishFrameHeaderSize + kSquishUmsgIdOffset) : 0;
  // whole has to be tested first: after a short read, frame was never decoded.
  if (!whole || frame.id != kSquishFrameId || frame.frame_type != kSquishFrameNormal ||
      (stored != 0 && stored != umsgid)) {
    WriteLog(LOG_SCREEN | LOG_ERROR, Msg(42) + " " + HexWord(static_cast<uint32_t>(offset)) +
                                         Msg(43) + std::to_string(umsgid) + Msg(44) +
                                         base.dataName + Msg(45));
    return false;
  }
  return true;
}

void WriteSquishLinks(SquishBase& base, int64_t offset, const WriteBytes& bytes) {
  constexpr size_t kFieldsAt = kSquishFrameHeaderSize + kSquishLinkFieldsOffset;
  // The seek goes to the end of the link fields, not to their start, and Rewrite is called from
  // there; keep the two calls together.
  base.data.Seek(kFromStart, offset + static_cast<int64_t>(kFieldsAt + kSquishLinkFieldsSize));
  base.data.Rewrite(bytes + kFieldsAt, kSquishLinkFieldsSize);
}

// Calls are not counted: a second one returns true at once, and a single release frees the lock.
// At least one attempt is made before the deadline is looked at, then one about every 100 ms for
// 10 seconds.
bool AcquireSquishLock(SquishBase& base) {
  if (base.locked) return true;
  const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
  while (!base.data.LockRange(kLockOffset, kLockLength)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockRetryInterval);
  }
  base.locked = true;
  // What the window holds was read before the lock: read it again.
  base.data.Fill();
  return true;
}

void ReleaseSquishLock(SquishBase& base) {
  if (!base.locked) return;
  // Buffered changes must go out while the lock is still held, or another program could read the
  // base without them.
  base.data.Flush();
  base.data.UnlockRange(kLockOffset, kLockLength);
  base.locked = false;
}

int32_t FindSquishStart(SquishBase& base, int32_t days, int32_t areaPosition) {
  // Rounds up to the next midnight, so days = 1 means the start of the current day: 5 seconds into
  // day 100 gives today 101 and a target of day 100.
  const int64_t today = (SecondsNow() + kSecondsPerDay - 1) / kSecondsPerDay;
  const int64_t target = (today - days) * kSecondsPerDay;
  const int64_t entries = SquishEntries(base);
  int64_t lo = 0;
  int64_t hi = entries - 1;

  const StartCache cache = GetStartCache(areaPosition);
  SquishIndexRecord record;
  // The cache counts only if its entry still has the same UMSGID and offset; after entries were
  // removed or moved, the search runs over the whole index.
  if (cache.cachedPosition > 0 && cache.cachedPosition < entries &&
      ReadIndexEntry(base, cache.cachedPosition, record) &&
      static_cast<int32_t>(record.umsgid) == cache.cachedUserCrc &&
      static_cast<int32_t>(record.ofs) == cache.cachedHdrOffset) {
    if (cache.cachedDate == static_cast<int32_t>(target)) return cache.cachedPosition;
    // cachedDate is the target of the earlier search. With position 500 of 2000 cached, an older
    // target searches 0 to 500 and a later one 500 to 1999.
    if (target < cache.cachedDate) {
      hi = cache.cachedPosition;
    } else {
      lo = cache.cachedPosition;
    }
  }

  const int32_t r = SearchStart(base, lo, target, hi);
  if (r >= 0) {
    // For an empty index r is 0 and cannot be read; clearing the record keeps values of another
    // entry out of the cache.
    if (!ReadIndexEntry(base, r, record)) record = SquishIndexRecord{};
    PutStartCache(areaPosition,
                  StartCache{static_cast<int32_t>(target), r, static_cast<int32_t>(record.umsgid),
                             static_cast<int32_t>(record.ofs)});
  } else {
    WriteLog(LOG_SCREEN | LOG_INFO, base.areaName + Msg(r == kNoLiveMessage ? 7 : 8));
  }
  return r;
}

int32_t LinkSquishArea(const AreaRecord& area, int32_t position, int32_t mode,
                       const LinkOptions& options) {
  ProgressLinkerScope progress;
  ProgressLinkerStep();
  if (g_settings.ConsoleTitle) SetTitleSecond(area.Tag);
  SetSoftMsgIdMask(options.SoftMsgIdMask & 0xFF);
  SetSubjectTranslation(options.CharPairs);

  SquishBase base;
  base.areaName = g_run.CurrentAreaName;
  const std::string path =
      ExpandEnvironment(area.Path, g_settings.EnvOpenMark, g_settings.EnvCloseMark);
  base.indexName = path + "." + kSquishIndexExtension;
  base.dataName = path + "." + kSquishDataExtension;

  ProgressLinkerStep();
  if (!base.index.Open(kOpenReadShared, base.indexName, 1, g_settings.IndexBufferSize)) {
    ReportOpenFailure(base.areaName, base.indexName);
    return kOutcomeDone;
  }
  if (!base.data.Open(kOpenReadWriteShared, base.dataName, 1, g_settings.HeaderBufferSize)) {
    ReportOpenFailure(base.areaName, base.dataName);
    base.index.Close();
    return kOutcomeDone;
  }
  // A base laid out otherwise than this program reads cannot be linked
  // safely: it is reported and left alone.
  uint8_t headerBytes[kSquishBaseHeaderSize];
  const int64_t got = base.data.Read(headerBytes, kSquishBaseHeaderSize);
  SquishBaseHeader header;
  std::string err;
  // Only the bytes really read are passed, so a file shorter than the header is judged by its true
  // length.
  if (!ParseSquishBaseHeader(std::span<const uint8_t>(headerBytes, static_cast<size_t>(got)),
                             header, &err)) {
    WriteLog(LOG_SCREEN | LOG_ERROR, base.areaName + Msg(kMsgDamagedBaseHeader) + " " +
                                         FileNamePart(base.dataName) + " (" + err + ")");
    base.data.Close();
    base.index.Close();
    return kOutcomeDone;
  }

  ProgressLinkerStep();
  uint32_t optionWord = options.Options;
  const int64_t entries = SquishEntries(base);
  int64_t start;
  if (options.LinkDepth < 0) {
    // With 100 entries, a depth of -30 starts at entry 70, while -100 or -200 starts at 0 and sets
    // kFreshLink.
    start = std::max<int64_t>(entries + options.LinkDepth, 0);
    if (start == 0) optionWord |= kFreshLink;
  } else {
    start = FindSquishStart(base, options.LinkDepth, position);
  }

  int32_t result = 0;
  // A negative start means that the search found nothing to link and has already logged why; the
  // files are still closed below.
  if (start >= 0) {
    ProgressLinkerStep();
    if (mode == kModeKludges) {
      result = LinkSquishByKludges(base, start, optionWord, options.Relink, options);
    } else {
      result = LinkSquishBySubject(base, start, optionWord, options.Relink);
    }
  }

  ProgressLinkerStep();
  // The linkers can return with the lock held, so it is released here, while the data file is
  // still open. Without a lock this does nothing.
  ReleaseSquishLock(base);
  base.data.Close();
  base.index.Close();
  // Only these two outcomes reach the caller; all others count as done.
  if (result == kOutcomeEscape || result == kOutcomeNoMemory) return result;
  return kOutcomeDone;
}

}  // namespace qm
