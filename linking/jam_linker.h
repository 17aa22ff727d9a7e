// jam_linker.h -- links the reply chains of one JAM message base: by the
// identifiers in the headers (kludge mode) or by subject. Only the ReplyTo,
// Reply1st and ReplyNext fields of message headers (and the base header's
// ModCounter) are ever written; everything else of the base stays as it is.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "linking/jam_format.h"
#include "support/buffered_file.h"

namespace qm {

enum LinkMode : int32_t { kModeKludges = 0, kModeSubject = 1 };
// kOutcomeNotLinked: the base could not be opened, locked or written; the
// area does not count as linked and its tag stays in the import list.
enum LinkOutcome : int32_t {
  kOutcomeDone = 0,
  kOutcomeNoMemory = -1,
  kOutcomeEscape = -3,
  kOutcomeNotLinked = -4,
};

// Option bit added for one call when the whole base is linked from its
// first entry: stored links are not loaded.
constexpr uint32_t kFreshLink = 0x8000000u;

// Start-search results.
constexpr int32_t kNoLiveMessage = -1;
constexpr int32_t kNothingRecent = -2;

// position: 1-based position of the area in g_areaList. Returns 0, -1 (given
// up for lack of memory), -3 (Escape) or -4 (a file of the base could not be
// opened or the base could not be locked).
int32_t LinkJamArea(int32_t position, int32_t mode, const LinkOptions& options);

// From the index file's current entry on, the next header that is not
// deleted; the header file then stands right behind its fixed part. False
// when either file runs out.
bool NextLiveHeader(BufferedFile& index, BufferedFile& header, JamHeader& out);
// From the index file's current entry backwards, the nearest live header.
bool PreviousLiveHeader(BufferedFile& index, BufferedFile& header, JamHeader& out);
// The first index entry whose message was processed on or after the day
// `days` back, using and renewing the area's start cache; -1 when the base
// has no live message, -2 when no message is that recent.
int32_t FindStartByDate(BufferedFile& index, BufferedFile& header, int32_t days,
                        int32_t areaPosition);

// ---- Shared by the two modes ----

// The open files and names of the base being linked.
struct JamBase {
  BufferedFile index;
  BufferedFile header;
  BufferedFile writeHandle;   // subject mode only
  std::string indexName;
  std::string headerName;
  std::string areaName;       // for messages
  bool locked = false;        // this process holds the base's write lock
  bool modified = false;      // a header was written
};

// The index entry the index file stands on (0-based).
int64_t CurrentIndexEntry(BufferedFile& index);
// Moves the index file to entry n (0-based).
void SeekIndexEntry(BufferedFile& index, int64_t n);

// The result line of an area, shown and logged as ConsoleOutput asks.
void ShowResultLine(const std::string& line);
// The report for a header that lost its signature before it was written.
void ReportBadWriteHeader(const JamBase& base, int64_t headerOffset, int32_t number);

// Takes the base's write lock (byte 0 of the header file) through `file`,
// retrying for up to 10 seconds; false when another process keeps it.
bool AcquireJamLock(JamBase& base, BufferedFile& file);
// Raises ModCounter when headers were written, writes back, and releases.
void ReleaseJamLock(JamBase& base, BufferedFile& file);

int32_t LinkByKludges(JamBase& base, int64_t start, uint32_t options, bool relink,
                      const LinkOptions& area);
int32_t LinkBySubject(JamBase& base, int64_t start, uint32_t options, bool relink);

}  // namespace qm
