// msg_linker.cpp -- links one *.MSG directory end to end: scan, sort, read,
// link, write back the headers whose reply fields changed, report. Nothing
// is written when Escape or lack of memory ends the area early.
#include "formats/msg/msg_linker.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/log.h"
#include "linking/link_options.h"
#include "linking/link_reports.h"
#include "formats/msg/msg_area.h"
#include "formats/msg/msg_chains.h"
#include "formats/msg/msg_format.h"
#include "formats/msg/msg_reader.h"
#include "linking/reply_ids.h"
#include "linking/subject.h"
#include "support/endian.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {

namespace {

constexpr const char* kPrimaryBaseName = "Primary Msg base";
constexpr int kClearWidth = 78;

// Returns to the line start, overwrites it with blanks and returns again, so that a shorter text
// printed next leaves no tail of the longer one before it.
std::string ClearedLine() { return "\r" + std::string(kClearWidth, ' ') + "\r"; }

LinkOutcome EndByEscape(const MsgArea& area) { return ReportEscape(area.context, area.displayName); }

void ReportLowMemory(const MsgArea& area) {
  ReportOutOfMemory(area.context, area.displayName, area.RecordCount());
}

// Rewrites the header of one message when its reply fields differ from the
// new values. The header format holds 16 bits, so the comparison is made on
// what would be written.
class HeaderWriter {
 public:
  explicit HeaderWriter(const MsgArea& area) : area_(area) {}

  // False when the header could not be brought up to date.
  bool Update(int32_t nameIndex, uint16_t replyTo, uint16_t nextReply) {
    // A negative index means the record has no file name to write to. It counts as success, so
    // such records never add to the failures.
    if (nameIndex < 0) return true;
    // The member strings and the header buffer are reused from call to call, which saves an
    // allocation per message in large directories.
    path_.assign(area_.files.nativeDirectory);
    path_.append(area_.files.names[static_cast<size_t>(nameIndex)]);
    if (!file_.Open(path_, true).Ok()) return ReportFailure(nameIndex);
    if (!file_.ReadHeader(header_)) {
      // Shorter than a header now: writing one would add bytes to the file.
      file_.Close();
      return ReportFailure(nameIndex);
    }
    // The whole header is read first and written back with these two fields patched, so the other
    // header bytes stay as they were. A header that already holds both values is not written,
    // which keeps the file's time unchanged on a repeated run.
    if (GetU16LE(header_ + kMsgReplyToOffset) != replyTo ||
        GetU16LE(header_ + kMsgNextReplyOffset) != nextReply) {
      PutU16LE(header_ + kMsgReplyToOffset, replyTo);
      PutU16LE(header_ + kMsgNextReplyOffset, nextReply);
      file_.WriteHeader(header_);
    }
    file_.Close();
    return true;
  }

 private:
  // Serves both the failed open and the short header, and returns false so that Update can return
  // its result directly.
  bool ReportFailure(int32_t nameIndex) {
    ReportEvent event;
    event.levels = LOG_SCREEN | LOG_STAT;
    event.message = Message::kCannotOpen;
    event.file = area_.files.PathOf(nameIndex);
    event.text = area_.displayName + area_.context.Text(Message::kCannotOpen) + " " + event.file;
    area_.context.reporter.Report(event);
    return false;
  }

  const MsgArea& area_;
  MsgFile file_;
  std::string path_;
  uint8_t header_[kMsgHeaderSize] = {};
};

// Writes every record's reply fields back and takes the links that did not
// reach the base (either of their two headers failed) off the links made.
// Returns the number of headers that failed.
int32_t WriteBack(MsgArea& area) {
  HeaderWriter writer(area);
  std::vector<bool> failed(static_cast<size_t>(area.RecordCount()), false);
  int32_t failures = 0;
  int32_t lost = 0;
  if (area.mode == LinkMode::kSubject) {
    for (size_t i = 0; i < area.subjects.size(); ++i) {
      const SubjectRecord& record = area.subjects[i];
      if (!writer.Update(record.nameIndex, record.replyTo, record.nextReply)) {
        failed[i] = true;
        ++failures;
      }
    }
    if (failures == 0) return 0;
    for (size_t i = 0; i < area.subjects.size(); ++i) {
      // Here previous is an index from 0 and negative when there is none. Looking at each link
      // from its later end alone counts it once, even when both headers failed.
      const int32_t previous = area.subjects[i].previous;
      if (previous >= 0 && (failed[i] || failed[static_cast<size_t>(previous)])) ++lost;
    }
  } else {
    for (int32_t i = 0; i < area.messages.Count(); ++i) {
      // messages and chain run in parallel: the same index gives the reply numbers in one and the
      // file name in the other.
      const LinkRecord& record = area.messages[i];
      if (!writer.Update(area.chain[static_cast<size_t>(i)].nameIndex,
                         MsgReplyField(record.replyTo), MsgReplyField(record.replyNext))) {
        failed[static_cast<size_t>(i)] = true;
        ++failures;
      }
    }
    if (failures == 0) return 0;
    for (size_t i = 0; i < area.chain.size(); ++i) {
      // nextPosition counts from 1 and 0 ends the chain, hence the step down by one for the index
      // into failed. Links are seen from their earlier end here, again once each.
      const int32_t next = area.chain[i].nextPosition;
      if (next > 0 && (failed[i] || failed[static_cast<size_t>(next - 1)])) ++lost;
    }
  }
  // Held at 0, so the count reported can't become negative.
  area.linksMade = lost < area.linksMade ? area.linksMade - lost : 0;
  return failures;
}

void ReportResult(const MsgArea& area) {
  const LinkContext& context = area.context;
  context.reporter.Progress(ClearedLine());
  std::string line = area.displayName + " - ";
  if (area.mode == LinkMode::kSubject) {
    line += std::to_string(area.distinctSubjects) + context.Text(Message::kSubjects) + " " +
            std::to_string(area.linksMade) + context.Text(Message::kLinksMadeBySubject);
  } else {
    line += std::to_string(area.RecordCount()) + context.Text(Message::kMessages) + " " +
            std::to_string(area.linksMade) + context.Text(Message::kLinksMade);
  }
  // With the value 1 the line is shown as progress text, ending in a return so that the next text
  // overwrites it. It then goes to the log without LOG_SCREEN, or it would appear twice.
  if (context.settings.ConsoleOutput == 1) {
    context.reporter.Progress(line + "\r");
    context.reporter.Line(LOG_INFO, line);
  } else {
    context.reporter.Line(LOG_SCREEN | LOG_INFO, line);
  }
}

}  // namespace

LinkResult LinkMsgArea(const AreaRecord& record, LinkMode mode, const LinkOptions& options,
                       LinkContext& context) {
  const Settings& settings = context.settings;
  Reporter& reporter = context.reporter;
  ProgressLinkerScope progress(context.progress);
  LinkResult result;

  // Preparation.
  context.progress.LinkerStep();
  MsgArea area(context, options);
  // Any mode other than kSubject becomes kReplyIds, so the later code needs to test for kSubject
  // alone.
  area.mode = mode == LinkMode::kSubject ? LinkMode::kSubject : LinkMode::kReplyIds;
  area.displayName = context.areaName;
  if (UpperCase(area.displayName) == kPrimaryBaseTag) area.displayName = kPrimaryBaseName;
  if (settings.ConsoleTitle) SetTitleSecond(area.displayName);
  // Variables are expanded first, since the separator belongs at the end of the expanded path.
  const std::string directory = WithTrailingSeparator(
      ExpandEnvironment(record.Path, settings.EnvOpenMark, settings.EnvCloseMark));
  fs::EntryKind kind = fs::EntryKind::kUnknown;
  // A path that exists but is not a directory is reported in the same way as a missing one.
  if (!fs::Probe(NativePath(directory), kind) || kind != fs::EntryKind::kDirectory) {
    ReportEvent event;
    event.levels = LOG_SCREEN | LOG_ERROR;
    event.message = Message::kMsgDirectoryMissing;
    event.file = directory;
    event.text = area.displayName + context.Text(Message::kMsgDirectoryMissing) + " " + directory;
    reporter.Report(event);
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }

  // Scan and sort.
  context.progress.LinkerStep();
  reporter.Progress(area.displayName + " - Scaning...");
  ScanMsgDirectory(directory, area.files);
  context.progress.LinkerStep();
  ShowMsgProgress(area, "Sorting...");
  SortMsgDirectory(area.files);

  // Read.
  context.progress.LinkerStep();
  ShowMsgProgress(area, "Reading...");
  LinkOutcome outcome = ReadMsgMessages(area);
  // The entries are not needed after reading and are given up before linking takes its own memory.
  // The names must stay, because the write-back builds its paths from them.
  area.files.entries.clear();
  area.files.entries.shrink_to_fit();
  // Asked once more after reading, whatever the reader returned. Escape takes the place of a low
  // memory outcome here, so that is then not reported.
  if (context.escape.PressedIfWatched()) outcome = LinkOutcome::kEscape;
  if (outcome == LinkOutcome::kEscape) {
    result.outcome = EndByEscape(area);
    return result;
  }
  const bool lowMemory = outcome == LinkOutcome::kNoMemory;
  // With OnLowMemory at 0 the messages read so far are still linked, but without the two optional
  // passes. Otherwise the area ends here, before any header is touched.
  if (lowMemory) {
    ReportLowMemory(area);
    if (settings.OnLowMemory != 0) {
      result.outcome = LinkOutcome::kNoMemory;
      return result;
    }
    area.options &= ~(kLinkUnlinkedBySubject | kChainOrphans);
  }

  // Link.
  context.progress.LinkerStep();
  ShowMsgProgress(area, "Linking...");
  // The fast lookup is left out after low memory. A threshold of 0 turns it on from the first
  // record.
  area.fastLookup = !lowMemory && area.RecordCount() > settings.FastLookupThreshold;
  if (area.mode == LinkMode::kSubject) {
    LinkBySubject(area);
  } else if (LinkByReplyIds(area) == LinkOutcome::kEscape) {
    result.outcome = EndByEscape(area);
    return result;
  }

  // Write.
  context.progress.LinkerStep();
  reporter.Progress(ClearedLine() + area.displayName + " - Writing...");
  // Must come before the report and the result, as it lowers linksMade by the links that were
  // lost.
  const int32_t failures = WriteBack(area);

  // Result. An area whose headers could not all be written is not linked.
  context.progress.LinkerStep();
  ReportResult(area);
  result.linked = failures == 0;
  result.links = area.linksMade;
  result.messages = area.RecordCount();
  if (failures != 0) {
    result.outcome = LinkOutcome::kNotLinked;
    return result;
  }
  // Asked after result.linked is set: an Escape here ends the run, while the area still counts as
  // linked because its headers are written.
  if (EndsRunByEscape(context)) result.outcome = LinkOutcome::kEscape;
  return result;
}

}  // namespace qm
