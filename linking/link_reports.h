// link_reports.h -- the reports every base linker makes the same way: Escape,
// a link list cut short for lack of memory, a header that is no longer the
// one that was read, and an index entry that repeats another.
#pragma once

#include <cstdint>
#include <string>

#include "linking/link_context.h"

namespace qm {

// Escape stopped the area: the progress line is ended and "AREA" + the
// Escape text goes to the screen and the log (STAT). Returns kEscape.
LinkOutcome ReportEscape(const LinkContext& context, const std::string& areaName);

// After an area: when Escape was pressed and its action ends the run, the
// Escape text alone goes to the screen and the log, and the result is true.
bool EndsRunByEscape(const LinkContext& context);

// The link list of the area was cut short for lack of memory after `kept`
// records: the available memory and the records kept go to the screen and
// the log (STAT).
void ReportOutOfMemory(const LinkContext& context, const std::string& areaName, int64_t kept);

// A header about to be written is no longer that of message `number` at
// `offset` in `file`: its links are not written (screen and log, ERROR).
void ReportLinksNotWritten(const LinkContext& context, const std::string& file, int64_t offset,
                           int64_t number);

// An index entry (at `indexOffset` in `indexName`) that points at a header
// or frame (at `dataOffset` in `dataName`) read before in the same pass; the
// entry is left out (log, ERROR).
void ReportRepeatedIndexEntry(const LinkContext& context, const std::string& indexName,
                              int64_t indexOffset, const std::string& dataName,
                              int64_t dataOffset);

// An index entry (at `indexOffset` in `indexName`) whose message carries
// `number`, the number of a message read before in the same pass; the entry
// is left out (log, ERROR).
void ReportRepeatedMessageNumber(const LinkContext& context, const std::string& indexName,
                                 int64_t indexOffset, int64_t number);

// The result line of an area, shown and logged as ConsoleOutput asks.
void ShowResultLine(LinkContext& context, const std::string& line);

}  // namespace qm
