// jam_linker.cpp -- opening a JAM base, finding where to start, walking its
// live headers, and the pieces the two link modes share.
#include "linking/jam_linker.h"

#include <algorithm>
#include <cstdio>

#include "areas/area_record.h"
#include "config/area_index.h"
#include "config/catalogue.h"
#include "config/log.h"
#include "driver/run_state.h"
#include "linking/reply_ids.h"
#include "linking/subject.h"
#include "support/endian.h"
#include "support/file_system.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kMaxSearchSteps = 63;
constexpr int kConsoleWidth = 79;

const std::string& ClearLine() {
  static const std::string clear = "\r" + std::string(kConsoleWidth, ' ') + "\r";
  return clear;
}

std::string Msg(int32_t n) { return g_catalogue.GetMessage(n); }

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}


// Open failures: access denied gets message 19, anything else names the
// file. A file that is not there is named as the base path was written, with
// the extension in lower case: the case of the configured extension says
// nothing about the names on disk, which are looked up in any case.
void ReportOpenFailure(const std::string& areaName, const std::string& basePath,
                       const std::string& extension, const char* suffix = "") {
  if (g_settings.ConsoleOutput == 1) ConsoleText(ClearLine());
  if (LastOpenError == fs::kErrorAccessDenied) {
    WriteLog(LOG_SCREEN | LOG_ERROR, areaName + Msg(19));
    return;
  }
  const bool missing =
      LastOpenError == fs::kErrorFileNotFound || LastOpenError == fs::kErrorPathNotFound;
  const std::string fileName = basePath + "." + (missing ? LowerCase(extension) : extension);
  WriteLog(LOG_SCREEN | LOG_ERROR, areaName + Msg(36) + " " + fileName + suffix + " " + Msg(37));
}

bool ReadIndexRecord(BufferedFile& index, JamIndexRecord& record) {
  uint8_t bytes[kJamIndexRecordSize];
  if (index.Read(bytes, kJamIndexRecordSize) != static_cast<int64_t>(kJamIndexRecordSize)) {
    return false;
  }
  DecodeJamIndexRecord(bytes, record);
  return true;
}

// Reads the fixed header at offset; false when the file ends inside it.
bool ReadFixedHeader(BufferedFile& header, int64_t offset, JamHeader& out) {
  if (header.Position() != offset) header.Seek(kFromStart, offset);
  uint8_t bytes[kJamFixedHeaderSize];
  if (header.Read(bytes, kJamFixedHeaderSize) != static_cast<int64_t>(kJamFixedHeaderSize)) {
    return false;
  }
  DecodeJamHeader(bytes, out);
  return true;
}

bool OffsetInside(BufferedFile& header, int32_t hdrOffset) {
  return hdrOffset >= 0 && hdrOffset <= header.Size();
}

// The date search proper, between the entries lo and hi.
int32_t SearchStart(BufferedFile& index, BufferedFile& header, int64_t lo, int64_t target,
                    int64_t hi) {
  if (index.Size() < static_cast<int64_t>(2 * kJamIndexRecordSize)) return 0;
  JamHeader first;
  SeekIndexEntry(index, 0);
  if (!NextLiveHeader(index, header, first)) return kNoLiveMessage;
  if (first.DateProcessed >= target) return 0;
  JamHeader last;
  SeekIndexEntry(index, index.Size() / kJamIndexRecordSize - 1);
  const JamHeader& newest = PreviousLiveHeader(index, header, last) ? last : first;
  if (newest.DateProcessed < target) return kNothingRecent;
  JamHeader probe;
  SeekIndexEntry(index, lo);
  if (!NextLiveHeader(index, header, probe)) return kNoLiveMessage;
  for (int steps = 1;; ++steps) {
    const int64_t mid = (lo + hi) / 2;
    if (steps > kMaxSearchSteps) {
      WriteLog(LOG_LOOP, "FindDay: Loop detected!");
      return static_cast<int32_t>(mid);
    }
    if (mid == lo || mid == hi) return static_cast<int32_t>(mid);
    SeekIndexEntry(index, mid);
    if (!NextLiveHeader(index, header, probe)) {
      SeekIndexEntry(index, mid);
      if (!PreviousLiveHeader(index, header, probe)) return static_cast<int32_t>(lo);
    }
    const int64_t p = CurrentIndexEntry(index) - 1;
    if (probe.DateProcessed < target) {
      lo = p;
    } else {
      hi = p;
    }
  }
}

}  // namespace

void ShowResultLine(const std::string& line) {
  if (g_settings.ConsoleOutput == 1) {
    ConsoleText(ClearLine() + line + "\r");
    WriteLog(LOG_INFO, line);
  } else {
    ConsoleText("\r");
    WriteLog(LOG_SCREEN | LOG_INFO, line);
  }
}

void ReportBadWriteHeader(const JamBase& base, int64_t headerOffset, int32_t number) {
  WriteLog(LOG_SCREEN | LOG_ERROR,
           Msg(42) + " " + HexWord(static_cast<uint32_t>(headerOffset)) + Msg(43) + std::to_string(number) +
               Msg(44) + base.headerName + Msg(45));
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
    const int64_t entry = CurrentIndexEntry(index);
    if (!ReadIndexRecord(index, record)) return false;
    if (OffsetInside(header, record.HdrOffset) &&
        ReadFixedHeader(header, record.HdrOffset, out) && !IsDeleted(out)) {
      return true;
    }
    if (record.HdrOffset == static_cast<int32_t>(kJamFirstHeaderOffset) || entry == 0) {
      return false;
    }
    SeekIndexEntry(index, entry - 1);
  }
}

int32_t FindStartByDate(BufferedFile& index, BufferedFile& header, int32_t days,
                        int32_t areaPosition) {
  const int64_t today = (SecondsNow() + kSecondsPerDay - 1) / kSecondsPerDay;
  const int64_t target = (today - days) * kSecondsPerDay;
  const int64_t entries = index.Size() / static_cast<int64_t>(kJamIndexRecordSize);
  int64_t lo = 0;
  int64_t hi = entries - 1;

  StartCache cache = GetStartCache(areaPosition);
  bool valid = false;
  if (cache.cachedPosition > 0 && cache.cachedPosition < entries) {
    JamIndexRecord record;
    SeekIndexEntry(index, cache.cachedPosition);
    valid = ReadIndexRecord(index, record) &&
            static_cast<int32_t>(record.UserCRC) == cache.cachedUserCrc &&
            record.HdrOffset == cache.cachedHdrOffset;
  }
  if (valid) {
    if (cache.cachedDate == static_cast<int32_t>(target)) return cache.cachedPosition;
    if (target < cache.cachedDate) {
      hi = cache.cachedPosition;
    } else {
      lo = cache.cachedPosition;
    }
  }

  const int32_t r = SearchStart(index, header, lo, target, hi);
  if (r >= 0) {
    JamIndexRecord record;
    SeekIndexEntry(index, r);
    if (!ReadIndexRecord(index, record)) record = JamIndexRecord{};
    PutStartCache(areaPosition, StartCache{static_cast<int32_t>(target), r,
                                           static_cast<int32_t>(record.UserCRC),
                                           record.HdrOffset});
  } else {
    WriteLog(LOG_SCREEN | LOG_INFO,
             g_run.CurrentAreaName + Msg(r == kNoLiveMessage ? 7 : 8));
  }
  return r;
}

int32_t LinkJamArea(int32_t position, int32_t mode, const LinkOptions& options) {
  ProgressLinkerScope progress;
  ProgressLinkerStep();
  if (position < 1 || position > static_cast<int32_t>(g_areaList.size())) return kOutcomeDone;
  const AreaRecord area = g_areaList[position - 1];
  if (g_settings.ConsoleTitle) SetTitleSecond(area.Tag);
  SetSoftMsgIdMask(options.SoftMsgIdMask & 0xFF);
  SetSubjectTranslation(options.CharPairs);

  JamBase base;
  base.areaName = g_run.CurrentAreaName;
  uint16_t share = kShareDenyNone;
  if (mode == kModeKludges) {
    if (g_settings.JamShareMode == 1) share = kShareDenyWrite;
    if (g_settings.JamShareMode == 2) share = kShareExclusive;
  }
  const std::string path =
      ExpandEnvironment(area.Path, g_settings.EnvOpenMark, g_settings.EnvCloseMark);
  base.indexName = path + "." + g_settings.IndexExtension;
  base.headerName = path + "." + g_settings.HeaderExtension;

  ProgressLinkerStep();
  if (!base.index.Open(share | kOpenRead, base.indexName, 1, g_settings.IndexBufferSize)) {
    ReportOpenFailure(base.areaName, path, g_settings.IndexExtension);
    return kOutcomeNotLinked;
  }
  const uint16_t headerKind = mode == kModeKludges ? kOpenReadWrite : kOpenRead;
  if (!base.header.Open(share | headerKind, base.headerName, 1, g_settings.HeaderBufferSize)) {
    ReportOpenFailure(base.areaName, path, g_settings.HeaderExtension);
    base.index.Close();
    return kOutcomeNotLinked;
  }
  if (mode == kModeSubject &&
      !base.writeHandle.Open(kOpenReadWriteShared, base.headerName, 1,
                             g_settings.WriteBufferSize)) {
    ReportOpenFailure(base.areaName, path, g_settings.HeaderExtension, " (w) ");
    base.header.Close();
    base.index.Close();
    return kOutcomeNotLinked;
  }
  // Denying writers: hold the base's lock from the opens to the close.
  if (share != kShareDenyNone && !AcquireJamLock(base, base.header)) {
    WriteLog(LOG_SCREEN | LOG_ERROR, base.areaName + Msg(19));
    base.header.Close();
    base.index.Close();
    return kOutcomeNotLinked;
  }

  ProgressLinkerStep();
  uint32_t optionWord = options.Options;
  const int64_t entries = base.index.Size() / static_cast<int64_t>(kJamIndexRecordSize);
  int64_t start;
  if (options.LinkDepth < 0) {
    start = std::max<int64_t>(entries + options.LinkDepth, 0);
    if (start == 0) optionWord |= kFreshLink;
  } else {
    start = FindStartByDate(base.index, base.header, options.LinkDepth, position);
  }

  int32_t result = 0;
  if (start >= 0) {
    ProgressLinkerStep();
    if (mode == kModeKludges) {
      result = LinkByKludges(base, start, optionWord, options.Relink, options);
    } else {
      result = LinkBySubject(base, start, optionWord, options.Relink);
    }
  }

  ProgressLinkerStep();
  if (base.locked) ReleaseJamLock(base, mode == kModeSubject ? base.writeHandle : base.header);
  if (base.writeHandle.IsOpen()) base.writeHandle.Close();
  base.header.Close();
  base.index.Close();
  if (result == kOutcomeEscape || result == kOutcomeNoMemory) return result;
  return kOutcomeDone;
}

}  // namespace qm
