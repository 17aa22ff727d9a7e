// jam_linker.h -- links the reply chains of one JAM message base: by the
// identifiers in the headers (kludge mode) or by subject. Only the ReplyTo,
// Reply1st and ReplyNext fields of message headers (and the base header's
// ModCounter) are ever written; everything else of the base stays as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/settings.h"
#include "linking/entry_identity.h"
#include "linking/link_context.h"
#include "linking/link_reports.h"
#include "linking/start_search.h"
#include "formats/jam/jam_format.h"
#include "support/buffered_file.h"

namespace qm {

class OlderMessages;

// Links the JAM base at area.Path. The base's reply fields (and its
// ModCounter) are the only things written; counts, reports and progress go
// to the result and the context's reporter.
LinkResult LinkJamArea(const AreaRecord& area, LinkMode mode, const LinkOptions& options,
                       LinkContext& context);

// From the index file's current entry on, the next header that is not
// deleted; the header file then stands right behind its fixed part. False
// when either file runs out.
bool NextLiveHeader(BufferedFile& index, BufferedFile& header, JamHeader& out);
// From the index file's current entry backwards, the nearest live header.
bool PreviousLiveHeader(BufferedFile& index, BufferedFile& header, JamHeader& out);
// The first index entry whose message was processed on or after the day
// `days` back, using the area's start cache and renewing it in `renewed`;
// -1 when the base has no live message, -2 when no message is that recent.
int32_t FindStartByDate(BufferedFile& index, BufferedFile& header, int32_t days,
                        const StartCache& cache, std::optional<StartCache>& renewed,
                        Reporter& reporter);

// ---- Shared by the two modes ----

// The open files and names of the base being linked.
struct JamBase {
  explicit JamBase(LinkContext& linkContext) : context(linkContext) {}
  const std::string& AreaName() const { return context.areaName; }

  BufferedFile index;
  BufferedFile header;
  BufferedFile writeHandle;   // subject mode only
  std::string indexName;
  std::string headerName;
  LinkContext& context;
  bool locked = false;        // this process holds the base's write lock
};

// The index entry the index file stands on (0-based).
int64_t CurrentIndexEntry(BufferedFile& index);
// Moves the index file to entry n (0-based).
void SeekIndexEntry(BufferedFile& index, int64_t n);

// The report for an index entry that points at a header read before in the
// same pass; the entry is left out.
void ReportRepeatedHeader(const JamBase& base, int64_t indexOffset, int64_t headerOffset);

// The report for a header that lost its signature before it was written.
void ReportBadWriteHeader(const JamBase& base, int64_t headerOffset, int32_t number);

// Takes the base's write lock (byte 0 of the header file) through `file`,
// retrying for the context's lock patience; false when another process
// keeps it.
bool AcquireJamLock(JamBase& base, BufferedFile& file);
// Writes back and releases the lock.
void ReleaseJamLock(JamBase& base, BufferedFile& file);
// Raises the base's ModCounter through `file` and hands it to the system:
// once per run, before its first write, so that links on disk are never
// left unannounced.
void RaiseJamModCounter(BufferedFile& file);
// Writes a fixed header at offset, under the lock.
void WriteJamHeaderBack(BufferedFile& file, int64_t offset,
                        const uint8_t (&bytes)[kJamFixedHeaderSize]);

// The JAM side of LinkOlderParents (linking/older_parents.h).
std::unique_ptr<OlderMessages> MakeJamOlderMessages(JamBase& base);

// The two modes; they fill in the result's counts.
LinkOutcome LinkByKludges(JamBase& base, int64_t start, uint32_t options, bool relink,
                          const LinkOptions& area, LinkResult& result);
LinkOutcome LinkBySubject(JamBase& base, int64_t start, uint32_t options, bool relink,
                          const LinkOptions& area, LinkResult& result);

}  // namespace qm
