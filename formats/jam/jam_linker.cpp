// jam_linker.cpp -- opening a JAM base, finding where to start, walking its
// live headers, and the pieces the two link modes share.
#include "formats/jam/jam_linker.h"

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

constexpr int kConsoleWidth = 79;

const std::string& ClearLine() {
  static const std::string clear = "\r" + std::string(kConsoleWidth, ' ') + "\r";
  return clear;
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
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

bool OffsetInside(BufferedFile& header, uint32_t hdrOffset) {
  return static_cast<int64_t>(hdrOffset) <= header.Size();
}

}  // namespace

void ReportBadWriteHeader(const JamBase& base, int64_t headerOffset, int32_t number) {
  ReportLinksNotWritten(base.context, base.headerName, headerOffset, number);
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
    if (record.HdrOffset == kJamFirstHeaderOffset || entry == 0) {
      return false;
    }
    SeekIndexEntry(index, entry - 1);
  }
}

namespace {

// The JAM index as the start search reads it: dates are DateProcessed.
class JamDatedIndex : public DatedIndex {
 public:
  JamDatedIndex(BufferedFile& index, BufferedFile& header) : index_(index), header_(header) {}

  int64_t Entries() override {
    return index_.Size() / static_cast<int64_t>(kJamIndexRecordSize);
  }
  void SeekEntry(int64_t entry) override { SeekIndexEntry(index_, entry); }
  int64_t CurrentEntry() override { return CurrentIndexEntry(index_); }
  bool LiveDate(bool forward, int64_t& date) override {
    JamHeader header;
    if (!(forward ? NextLiveHeader(index_, header_, header)
                  : PreviousLiveHeader(index_, header_, header))) {
      return false;
    }
    date = header.DateProcessed;
    return true;
  }
  void EntryStamp(int64_t entry, int32_t& key, int32_t& offset) override {
    JamIndexRecord record;
    SeekIndexEntry(index_, entry);
    if (!ReadIndexRecord(index_, record)) record = JamIndexRecord{};
    key = static_cast<int32_t>(record.UserCRC);
    offset = static_cast<int32_t>(record.HdrOffset);
  }

 private:
  BufferedFile& index_;
  BufferedFile& header_;
};

}  // namespace

int32_t FindStartByDate(BufferedFile& index, BufferedFile& header, int32_t days,
                        const StartCache& cache, std::optional<StartCache>& renewed,
                        Reporter& reporter) {
  JamDatedIndex dated(index, header);
  return FindStartByDate(dated, days, cache, renewed, reporter);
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

  JamDatedIndex dated(base.index, base.header);
  LinkFromStart(dated, mode, options, context, result,
                [&](LinkMode linkMode, int64_t start, uint32_t optionWord) {
                  return linkMode == LinkMode::kReplyIds
                             ? LinkByKludges(base, start, optionWord, options.Relink, options, result)
                             : LinkBySubject(base, start, optionWord, options.Relink, options, result);
                });

  context.progress.LinkerStep();
  if (base.locked) ReleaseJamLock(base, mode == LinkMode::kSubject ? base.writeHandle : base.header);
  if (base.writeHandle.IsOpen()) base.writeHandle.Close();
  base.header.Close();
  base.index.Close();
  return result;
}

}  // namespace qm
