// link_reports.cpp -- the reports every base linker makes the same way.
#include "linking/link_reports.h"

#include "config/log.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {

// Builds the messages a base linker gives on Escape, memory shortage, bad headers, repeated index
// entries and results, and passes them to the context's reporter. Short notices go out through
// Line with a level mask and a message id; those about a place in a file fill a ReportEvent, so
// file and offset travel beside the finished text. The functions keep no state between calls. The
// Escape report also returns kEscape, so a caller can pass it straight on as its own outcome.
LinkOutcome ReportEscape(const LinkContext& context, const std::string& areaName) {
  context.reporter.Progress("\r");
  context.reporter.Line(LOG_SCREEN | LOG_STAT, areaName + context.Text(Message::kEscapePressed),
                        Message::kEscapePressed);
  return LinkOutcome::kEscape;
}

// Pressed is asked only when the configured action is kActionEndRun; with another action the
// result is false and nothing is logged. Each call that finds the key pressed logs the line again.
bool EndsRunByEscape(const LinkContext& context) {
  if (context.escape.Action() != kActionEndRun || !context.escape.Pressed()) return false;
  context.reporter.Line(LOG_SCREEN | LOG_STAT, context.Text(Message::kEscapePressed),
                        Message::kEscapePressed);
  return true;
}

// The memory figure is read while the text is built, so it shows what is available at the report,
// not at the failure.
void ReportOutOfMemory(const LinkContext& context, const std::string& areaName, int64_t kept) {
  context.reporter.Progress("\r");
  context.reporter.Line(LOG_SCREEN | LOG_STAT,
                        areaName + context.Text(Message::kOutOfMemory) +
                            std::to_string(MemoryAvailable()) + context.Text(Message::kBytesKept) +
                            " " + std::to_string(kept) + context.Text(Message::kLinkedPartly),
                        Message::kOutOfMemory);
}

void ReportLinksNotWritten(const LinkContext& context, const std::string& file, int64_t offset,
                           int64_t number) {
  ReportEvent event;
  event.levels = LOG_SCREEN | LOG_ERROR;
  event.message = Message::kBadHeaderSignature;
  event.file = file;
  event.offset = offset;
  // The text shows only the low 32 bits of the offset, while event.offset keeps all 64:
  // 0x100000010 is passed to HexWord as 0x10.
  event.text = context.Text(Message::kBadHeaderSignature) + " " +
               HexWord(static_cast<uint32_t>(offset)) + context.Text(Message::kMessageNumberOpen) +
               std::to_string(number) + context.Text(Message::kMessageNumberClose) + file +
               context.Text(Message::kLinksNotWritten);
  context.reporter.Report(event);
}

void ReportRepeatedIndexEntry(const LinkContext& context, const std::string& indexName,
                              int64_t indexOffset, const std::string& dataName,
                              int64_t dataOffset) {
  ReportEvent event;
  event.levels = LOG_ERROR;
  event.message = Message::kRepeatedIndexEntry;
  event.file = indexName;
  event.offset = indexOffset;
  event.text = context.areaName + ":" + context.Text(Message::kRepeatedIndexEntry) +
               context.Text(Message::kIn) + " " + FileNamePart(indexName) + ": " +
               HexWord(static_cast<uint32_t>(indexOffset)) +
               context.Text(Message::kPointsToHeaderRead) + context.Text(Message::kIn) + " " +
               FileNamePart(dataName) + ": " + HexWord(static_cast<uint32_t>(dataOffset)) +
               context.Text(Message::kSkipped);
  context.reporter.Report(event);
}

void ReportRepeatedMessageNumber(const LinkContext& context, const std::string& indexName,
                                 int64_t indexOffset, int64_t number) {
  ReportEvent event;
  event.levels = LOG_ERROR;
  // The text opens with the same words as a repeated index entry; this id is what tells the two
  // events apart.
  event.message = Message::kRepeatsMessageNumber;
  event.file = indexName;
  event.offset = indexOffset;
  event.text = context.areaName + ":" + context.Text(Message::kRepeatedIndexEntry) +
               context.Text(Message::kIn) + " " + FileNamePart(indexName) + ": " +
               HexWord(static_cast<uint32_t>(indexOffset)) +
               context.Text(Message::kRepeatsMessageNumber) + std::to_string(number) +
               context.Text(Message::kSkipped);
  context.reporter.Report(event);
}

void ShowResultLine(LinkContext& context, const std::string& line) {
  if (context.settings.ConsoleOutput == 1) {
    // Blanks 79 columns first, so a shorter result leaves no tail of the progress text; the
    // closing return lets the next output overwrite it.
    context.reporter.Progress("\r" + std::string(79, ' ') + "\r" + line + "\r");
    // Without LOG_SCREEN, as the line above already put the result on the console.
    context.reporter.Line(LOG_INFO, line);
  } else {
    context.reporter.Progress("\r");
    context.reporter.Line(LOG_SCREEN | LOG_INFO, line);
  }
}

}  // namespace qm
