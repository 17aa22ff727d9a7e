// squish_linker.h -- links the reply chains of one Squish message base with
// the same engine as JAM: by the identifiers in the control information
// (kludge mode) or by subject. Links are UMSGIDs; only the replyto and
// replies[0..8] fields of message headers are ever written, in place and in
// whole 4-byte fields, and only in frames that were read whole and checked
// again just before the write.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/settings.h"
#include "linking/entry_identity.h"
#include "linking/link_context.h"
#include "formats/squish/squish_format.h"
#include "support/buffered_file.h"

namespace qm {

class OlderMessages;

// Links the Squish base at area.Path. The link fields of message headers
// are the only things written; counts, reports and progress go to the
// result and the context's reporter.
LinkResult LinkSquishArea(const AreaRecord& area, LinkMode mode, const LinkOptions& options,
                          LinkContext& context);

// ---- Shared by the two modes ----

// The open files and names of the base being linked. The data file is
// opened once, read/write: a second descriptor would drop the lock when
// closed.
struct SquishBase {
  explicit SquishBase(LinkContext& linkContext) : context(linkContext) {}
  const std::string& AreaName() const { return context.areaName; }

  LinkContext& context;
  BufferedFile index;
  BufferedFile data;
  std::string indexName;
  std::string dataName;
  std::vector<uint8_t> control;  // control information of the last message; keeps its size
  bool locked = false;           // this process holds the base's write lock
  bool reported = false;         // the first report of an area starts a new console line
};

// One message as read through the index.
struct SquishMessage {
  int64_t entry = 0;             // index entry (0-based)
  SquishIndexRecord index;
  SquishFrameHeader frame;
  SquishXmsg xmsg;
  size_t controlLength = 0;      // bytes of base.control that hold its control information
};

enum class SquishRead { kMessage, kDamaged, kEnd };

// Reads the index entry the index file stands on and the frame it names.
// kDamaged (with the reason in err) when the frame is not a whole, normal
// message frame inside the data file, or its UMSGID cannot be a link; the
// index then stands on the next entry. withControl: the control
// information is read into base.control as well (at most
// kSquishControlReadLimit bytes of it).
SquishRead ReadSquishMessage(SquishBase& base, SquishMessage& out, bool withControl,
                             std::string& err);
constexpr size_t kSquishControlReadLimit = 65536;

void SeekSquishEntry(SquishBase& base, int64_t entry);
int64_t SquishEntries(SquishBase& base);

// Reports a damaged message (LOG_SCREEN|LOG_ERROR, the first report of the
// area after a line end): "Damaged Squish message #N in NAME.sqd: OFFSET
// (reason) - skipped."
void ReportDamagedSquishMessage(SquishBase& base, const SquishMessage& message,
                                const std::string& reason);

// Reports an index entry that points at a frame read before in the same
// pass (the entry is left out).
void ReportRepeatedSquishEntry(SquishBase& base, const SquishMessage& message);
// Reports an index entry whose frame carries the UMSGID of a message read
// before in the same pass (the entry is left out: links are UMSGIDs).
void ReportRepeatedSquishNumber(SquishBase& base, const SquishMessage& message);

// Reads the frame header and XMSG at offset again for writing, leaving the
// data file right behind replies[8]. False (reported with messages 42-45)
// when it is no longer the normal frame of the message with that UMSGID.
bool ReadSquishForWrite(SquishBase& base, int64_t offset, uint32_t umsgid,
                        uint8_t (&bytes)[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4]);
// Writes the link fields of bytes (as ReadSquishForWrite left them) back
// over the replyto and replies[] of that frame.
void WriteSquishLinks(SquishBase& base, int64_t offset,
                      const uint8_t (&bytes)[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4]);

// The write lock: an exclusive lock on byte 0 of the data file, retried for
// the context's lock patience; false when another process keeps it.
bool AcquireSquishLock(SquishBase& base);
void ReleaseSquishLock(SquishBase& base);

// The first index entry whose message was written on or after the day
// `days` back, with the JAM start-search rules and the area's start cache
// (the cache keeps the entry's UMSGID and frame offset, renewed in
// `renewed`); -1 when the base has no readable message, -2 when none is
// that recent.
int32_t FindSquishStart(SquishBase& base, int32_t days, std::optional<StartCache>& renewed);

// Access denied (message 19) for the area.
void ReportSquishLocked(SquishBase& base);

// The Squish side of LinkOlderParents (linking/older_parents.h).
std::unique_ptr<OlderMessages> MakeSquishOlderMessages(SquishBase& base);

// The two modes; they fill in the result's counts.
LinkOutcome LinkSquishByKludges(SquishBase& base, int64_t start, uint32_t options, bool relink,
                                const LinkOptions& area, LinkResult& result);
LinkOutcome LinkSquishBySubject(SquishBase& base, int64_t start, uint32_t options, bool relink,
                                const LinkOptions& area, LinkResult& result);

}  // namespace qm
