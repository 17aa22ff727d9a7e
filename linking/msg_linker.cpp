// msg_linker.cpp -- links one *.MSG directory end to end: scan, sort, read,
// link, write back the headers whose reply fields changed, report. Nothing
// is written when Escape or lack of memory ends the area early.
#include "linking/msg_linker.h"

#include <cstdio>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/catalogue.h"
#include "config/log.h"
#include "driver/run_state.h"
#include "linking/chain_builder.h"
#include "linking/link_options.h"
#include "linking/msg_area.h"
#include "linking/msg_chains.h"
#include "linking/msg_format.h"
#include "linking/msg_reader.h"
#include "linking/reply_ids.h"
#include "linking/subject.h"
#include "support/endian.h"
#include "support/fatal_error.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {

namespace {

// Takes one message directory through a fixed sequence in LinkMsgArea, with a MsgArea carrying the
// state from step to step: file names from the scan, records from the read, links from the chain
// builders. WriteBack compares those links with the headers on disk and lowers the link count for
// headers that failed, so the result line and the run counters have to come after it. Escape and
// low memory are dealt with before the write step, while the files are still as they were.
constexpr const char* kPrimaryBaseName = "Primary Msg base";
constexpr int32_t kMsgDirectoryMissing = 2001;
constexpr int kClearWidth = 78;

// The first return goes to the start of the line, the blanks cover old progress text of up to 78
// characters, and the second return lets the next text start at the left edge.
std::string ClearedLine() { return "\r" + std::string(kClearWidth, ' ') + "\r"; }

int32_t EndByEscape(const MsgArea& area) {
  ConsoleText("\r");
  WriteLog(LOG_SCREEN | LOG_STAT, area.displayName + g_catalogue.GetMessage(15));
  return kOutcomeEscape;
}

void ReportLowMemory(const MsgArea& area) {
  ConsoleText("\r");
  WriteLog(LOG_SCREEN | LOG_STAT,
           area.displayName + g_catalogue.GetMessage(16) + std::to_string(MemoryAvailable()) +
               g_catalogue.GetMessage(47) + " " + std::to_string(area.RecordCount()) +
               g_catalogue.GetMessage(52));
}

// Rewrites the header of one message when its reply fields differ from the
// new values. The header format holds 16 bits, so the comparison is made on
// what would be written.
class HeaderWriter {
 public:
  explicit HeaderWriter(const MsgArea& area) : area_(area) {}

  // False when the header could not be brought up to date.
  bool Update(int32_t nameIndex, uint16_t replyTo, uint16_t nextReply) {
    // A record without a file name has no header to write; it counts as success so that its links
    // are not taken off.
    if (nameIndex < 0) return true;
    path_.assign(area_.files.nativeDirectory);
    path_.append(area_.files.names[static_cast<size_t>(nameIndex)]);
    if (!file_.Open(path_, true)) return ReportFailure(nameIndex);
    if (!file_.ReadHeader(header_)) {
      // Shorter than a header now: writing one would add bytes to the file.
      file_.Close();
      return ReportFailure(nameIndex);
    }
    if (GetU16LE(header_ + kMsgReplyToOffset) != replyTo ||
        GetU16LE(header_ + kMsgNextReplyOffset) != nextReply) {
      // Just these two fields change in the buffer read from the file, so the rest of the header
      // goes back as it was read.
      PutU16LE(header_ + kMsgReplyToOffset, replyTo);
      PutU16LE(header_ + kMsgNextReplyOffset, nextReply);
      file_.WriteHeader(header_);
    }
    file_.Close();
    return true;
  }

 private:
  bool ReportFailure(int32_t nameIndex) {
    WriteLog(LOG_SCREEN | LOG_STAT, area_.displayName + g_catalogue.GetMessage(36) + " " +
                                        area_.files.PathOf(nameIndex));
    return false;
  }

  const MsgArea& area_;
  // File object, path and buffer are reused from message to message; Update refills path and
  // header before it uses them.
  MsgFile file_;
  std::string path_;
  uint8_t header_[kMsgHeaderSize] = {};
};

// Writes every record's reply fields back and takes the links that did not
// reach the base (either of their two headers failed) off the links made.
// Returns the number of headers that failed.
int32_t WriteBack(MsgArea& area) {
  HeaderWriter writer(area);
  // Indexed by record position in both modes, so that the second pass can look up either end of a
  // link.
  std::vector<bool> failed(static_cast<size_t>(area.RecordCount()), false);
  int32_t failures = 0;
  int32_t lost = 0;
  if (area.mode == kModeSubject) {
    for (size_t i = 0; i < area.subjects.size(); ++i) {
      const SubjectRecord& record = area.subjects[i];
      if (!writer.Update(record.nameIndex, record.replyTo, record.nextReply)) {
        failed[i] = true;
        ++failures;
      }
    }
    // The lost links are counted after the whole write pass, because a link's other header may
    // fail later than its own.
    if (failures == 0) return 0;
    for (size_t i = 0; i < area.subjects.size(); ++i) {
      // Here a link is counted at its later record, and previous is a 0-based position with a
      // negative value for none.
      const int32_t previous = area.subjects[i].previous;
      if (previous >= 0 && (failed[i] || failed[static_cast<size_t>(previous)])) ++lost;
    }
  } else {
    for (int32_t i = 0; i < area.messages.Count(); ++i) {
      const LinkRecord& record = area.messages[i];
      if (!writer.Update(area.chain[static_cast<size_t>(i)].nameIndex,
                         MsgReplyField(record.replyTo), MsgReplyField(record.replyNext))) {
        failed[static_cast<size_t>(i)] = true;
        ++failures;
      }
    }
    if (failures == 0) return 0;
    for (size_t i = 0; i < area.chain.size(); ++i) {
      // Here a link is counted at its earlier record, and nextPosition is 1-based with 0 for none:
      // 3 means index 2. In a chain of three whose middle header failed, both links are lost.
      const int32_t next = area.chain[i].nextPosition;
      if (next > 0 && (failed[i] || failed[static_cast<size_t>(next - 1)])) ++lost;
    }
  }
  // Stops at zero: 3 lost of 2 made gives 0, not -1.
  area.linksMade = lost < area.linksMade ? area.linksMade - lost : 0;
  return failures;
}

void ReportResult(const MsgArea& area) {
  ConsoleText(ClearedLine());
  std::string line = area.displayName + " - ";
  if (area.mode == kModeSubject) {
    line += std::to_string(area.distinctSubjects) + g_catalogue.GetMessage(3) + " " +
            std::to_string(area.linksMade) + g_catalogue.GetMessage(4);
  } else {
    line += std::to_string(area.RecordCount()) + g_catalogue.GetMessage(1) + " " +
            std::to_string(area.linksMade) + g_catalogue.GetMessage(2);
  }
  // The line ends in a return without a line feed, so later output overwrites it; the log call
  // then leaves out LOG_SCREEN, or the line would be shown twice.
  if (g_settings.ConsoleOutput == 1) {
    ConsoleText(line + "\r");
    WriteLog(LOG_INFO, line);
  } else {
    WriteLog(LOG_SCREEN | LOG_INFO, line);
  }
}

}  // namespace

int32_t LinkMsgArea(int32_t position, int32_t mode, const LinkOptions& options) {
  ProgressLinkerScope progress;
  if (position < 1 || static_cast<size_t>(position) > g_areaList.size()) {
    throw FatalError(kInternalError,
                     "LinkMsgArea: no area at position " + std::to_string(position));
  }
  SetSoftMsgIdMask(options.SoftMsgIdMask & 0xFFu);
  SetSubjectTranslation(options.CharPairs);

  // Preparation.
  ProgressLinkerStep();
  MsgArea area;
  // Any mode other than kModeSubject becomes kModeKludges, so the later tests need to ask about
  // one value.
  area.mode = mode == kModeSubject ? kModeSubject : kModeKludges;
  area.options = options.Options;
  area.displayName = g_run.CurrentAreaName;
  if (UpperCase(area.displayName) == kPrimaryBaseTag) area.displayName = kPrimaryBaseName;
  if (g_settings.ConsoleTitle) SetTitleSecond(area.displayName);
  const AreaRecord& record = g_areaList[static_cast<size_t>(position - 1)];
  // Variables are expanded before the backslash is added, so a variable may hold the end of the
  // path as well.
  const std::string directory = WithTrailingBackslash(
      ExpandEnvironment(record.Path, g_settings.EnvOpenMark, g_settings.EnvCloseMark));
  fs::EntryKind kind = fs::EntryKind::kUnknown;
  if (!fs::Probe(NativePath(directory), kind) || kind != fs::EntryKind::kDirectory) {
    WriteLog(LOG_SCREEN | LOG_ERROR,
             area.displayName + g_catalogue.GetMessage(kMsgDirectoryMissing) + " " + directory);
    return kOutcomeNotLinked;
  }

  // Scan and sort.
  ProgressLinkerStep();
  ConsoleText(area.displayName + " - Scaning...");
  ScanMsgDirectory(directory, area.files);
  ProgressLinkerStep();
  ShowMsgProgress(area, "Sorting...");
  SortMsgDirectory(area.files);

  // Read.
  ProgressLinkerStep();
  ShowMsgProgress(area, "Reading...");
  int32_t outcome = ReadMsgMessages(area);
  // The names stay, since the write step builds its paths from them; clear alone would keep the
  // memory of the entries.
  area.files.entries.clear();
  area.files.entries.shrink_to_fit();
  // Tested before the low memory case, so Escape wins when both happen and the area ends
  // unwritten.
  if (g_settings.EscapeAction != 0 && EscapePressed()) outcome = kOutcomeEscape;
  if (outcome == kOutcomeEscape) return EndByEscape(area);
  const bool lowMemory = outcome == kOutcomeNoMemory;
  if (lowMemory) {
    ReportLowMemory(area);
    if (g_settings.OnLowMemory != 0) return kOutcomeNoMemory;
    // With part of the messages unread, a message can look unlinked just because its parent was
    // left out, so the passes for unlinked messages and orphans are switched off.
    area.options &= ~(kLinkUnlinkedBySubject | kChainOrphans);
  }

  // Link.
  ProgressLinkerStep();
  ShowMsgProgress(area, "Linking...");
  // With a threshold of 500, an area of 500 records does without the fast lookup and one of 501
  // gets it.
  area.fastLookup = !lowMemory && area.RecordCount() > g_settings.FastLookupThreshold;
  if (area.mode == kModeSubject) {
    LinkBySubject(area);
  } else if (LinkByReplyIds(area) == kOutcomeEscape) {
    return EndByEscape(area);
  }

  // Write.
  ProgressLinkerStep();
  ConsoleText(ClearedLine() + area.displayName + " - Writing...");
  const int32_t failures = WriteBack(area);

  // Result. An area whose headers could not all be written is not linked.
  ProgressLinkerStep();
  ReportResult(area);
  // Links and messages count even when some headers failed, with linksMade already lowered by
  // WriteBack; the area itself does not.
  if (failures == 0) g_run.AreasLinked += 1;
  g_run.LinksMade += area.linksMade;
  g_run.MessagesRead += area.RecordCount();
  if (failures != 0) return kOutcomeNotLinked;
  // The area is written and counted by now; the Escape outcome just tells the caller to end the
  // run.
  if (g_settings.EscapeAction == kActionEndRun && EscapePressed()) {
    WriteLog(LOG_SCREEN | LOG_STAT, g_catalogue.GetMessage(15));
    return kOutcomeEscape;
  }
  return kOutcomeDone;
}

}  // namespace qm
