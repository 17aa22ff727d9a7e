// msg_reader.cpp -- the message files of a *.MSG directory: scanning, sorting
// and reading what linking needs out of each stored message. Every message
// file is hostile input: reads stay inside the window, lines inside their
// buffer, and every loop is bounded by the file's length.
#include "formats/msg/msg_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/log.h"
#include "linking/capacity_estimate.h"
#include "linking/link_options.h"
#include "linking/reply_ids.h"
#include "linking/subject.h"
#include "support/endian.h"
#include "support/fatal_error.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {

// ---- The directory ------------------------------------------------------------

void ScanMsgDirectory(const std::string& directory, MsgDirectory& files) {
  files.directory = directory;
  files.nativeDirectory = NativePath(directory);
  // ReadMessage and other users append a bare file name to this path, so it must end in a
  // separator unless it is empty.
  if (!files.nativeDirectory.empty() && !IsSeparator(files.nativeDirectory.back())) {
    files.nativeDirectory += fs::kSeparator;
  }
  files.names.clear();
  files.entries.clear();

  const std::string pattern = directory + kMsgFilePattern;
  const size_t prefix = DirectoryPart(pattern).size();
  ScanHandle handle;
  for (std::string found = ScanDirectory(pattern, kScanAttributes, false, handle); !found.empty();
       found = ScanDirectory(pattern, kScanAttributes, false, handle)) {
    // Each result carries the directory part, which is cut off by length; the clamp keeps substr
    // from throwing when a result is shorter than that prefix.
    std::string name = found.substr(std::min(prefix, found.size()));
    // Only the text before the first dot is read, so "12.x.msg" counts as 12; a name without a dot
    // is taken whole.
    const int32_t number = WordNumber(std::string_view(name).substr(0, name.find('.')), "", 1, -1);
    files.names.push_back(std::move(name));
    if (number != -1) {
      // The entry refers to the name by index. Sorting later reorders entries but leaves names
      // alone, so these indices stay valid.
      files.entries.push_back({number, static_cast<int32_t>(files.names.size() - 1)});
    }
  }
  handle.Close();
}

void SortMsgDirectory(MsgDirectory& files) {
  auto& entries = files.entries;
  // Sorting brings equal numbers next to each other, which the grouping loop below relies on.
  std::sort(entries.begin(), entries.end(),
            [](const MsgDirectory::Entry& a, const MsgDirectory::Entry& b) {
              return a.number < b.number;
            });

  // Several names can read as one number ("12.msg", "012.msg", "12.x.msg"):
  // all of them stand for the single file "<number>.msg", which is read and
  // written once.
  size_t kept = 0;
  // The inner loop does the advancing: it consumes the whole run of one number, at least one
  // entry, so the outer loop needs no increment.
  for (size_t i = 0; i < entries.size();) {
    const int32_t number = entries[i].number;
    const std::string wanted = std::to_string(number) + kMsgFileExtension;
    int32_t exact = -1;
    int32_t folded = -1;
    for (; i < entries.size() && entries[i].number == number; ++i) {
      const int32_t index = entries[i].nameIndex;
      const std::string& name = files.names[static_cast<size_t>(index)];
      if (name == wanted) {
        exact = index;
      } else if (folded == -1 && EqualsIgnoreCase(name, wanted)) {
        folded = index;
      }
    }
    // Writing in place works because kept never passes the entries already consumed. With
    // "012.msg" and "12.msg" the one entry left is 12, pointing at "12.msg"; with "012.msg" alone
    // it is 12 with index -1.
    entries[kept++] = {number, exact != -1 ? exact : folded};
  }
  entries.resize(kept);
}

// ---- One message file ---------------------------------------------------------

MsgFile::MsgFile() : window_(new uint8_t[kWindowSize]) {}

MsgFile::~MsgFile() {
  // Close() can throw, and an exception leaving a destructor would end the program, so the handle
  // is closed directly and the result is ignored.
  if (IsOpen()) fs::CloseFile(handle_);
}

fs::OpenStatus MsgFile::Open(const std::string& nativePath, bool forWriting) {
  Close();
  fs::Handle handle = fs::kNoHandle;
  int64_t size = 0;
  const fs::Access access = forWriting ? fs::Access::kReadWrite : fs::Access::kRead;
  const fs::OpenStatus status = fs::OpenFile(nativePath, access, fs::Share::kDenyNone,
                                             fs::Creation::kOpenExisting, handle, size);
  if (!status.Ok()) return status;
  // The members change only after a successful open, so a failed one leaves the object closed.
  handle_ = handle;
  size_ = size;
  path_ = nativePath;
  // The window buffer still holds bytes of the previous file; zeroing the filled count and
  // forgetting the known end forces a fresh read.
  windowStart_ = 0;
  windowFilled_ = 0;
  position_ = 0;
  knownEnd_ = -1;
  lineLength_ = 0;
  longLine_ = false;
  return status;
}

void MsgFile::Close() {
  if (!IsOpen()) return;
  const fs::Handle handle = handle_;
  // The handle is cleared before closing, so if the close fails and throws, the object already
  // counts as closed and the destructor does not close it twice.
  handle_ = fs::kNoHandle;
  if (!fs::CloseFile(handle)) throw FatalError(kWriteFault, "close " + path_);
}

void MsgFile::Fill(int64_t at) {
  if (!IsOpen()) throw FatalError(kFileNotOpen, path_);
  // Asking for no more than the file holds saves the read that would only
  // find its end.
  const int64_t wanted = at >= size_ ? 0 : std::min<int64_t>(kWindowSize, size_ - at);
  const int64_t got =
      wanted == 0 ? 0 : fs::ReadAt(handle_, window_.get(), static_cast<size_t>(wanted), at);
  if (got < 0) throw FatalError(kReadFault, "read " + path_);
  windowStart_ = at;
  windowFilled_ = got;
  // A short read fixes the end: 904 bytes at 4096 give 5000. A file of exactly 4096 bytes fills
  // the window, so its end is known only after the next fill returns nothing.
  if (got < static_cast<int64_t>(kWindowSize)) knownEnd_ = at + got;
}

bool MsgFile::ReadHeader(uint8_t* header) {
  // This reads a whole window rather than just the header, so the text behind the header is
  // usually in memory already.
  Fill(0);
  position_ = 0;
  if (windowFilled_ < static_cast<int64_t>(kMsgHeaderSize)) return false;
  std::memcpy(header, window_.get(), kMsgHeaderSize);
  position_ = kMsgHeaderSize;
  return true;
}

void MsgFile::WriteHeader(const uint8_t* header) {
  if (!IsOpen()) throw FatalError(kFileNotOpen, path_);
  if (!fs::WriteAt(handle_, header, kMsgHeaderSize, 0))
    throw FatalError(kWriteFault, "write " + path_);
  // The window no longer shows the file.
  windowFilled_ = 0;
}

int MsgFile::Byte() {
  // Both sides are checked because MoveBack can put the position in front of the window as well as
  // behind it.
  if (position_ < windowStart_ || position_ >= windowStart_ + windowFilled_) {
    if (knownEnd_ >= 0 && position_ >= knownEnd_) return -1;
    Fill(position_);
    if (windowFilled_ == 0) return -1;
  }
  // The window holds unsigned bytes, so the result is 0 to 255 and a 0xFF byte cannot be mistaken
  // for the -1 of the end.
  return window_[static_cast<size_t>(position_++ - windowStart_)];
}

bool MsgFile::AtEnd() {
  if (position_ >= windowStart_ && position_ < windowStart_ + windowFilled_) return false;
  if (knownEnd_ >= 0) return position_ >= knownEnd_;
  // Looking ahead may replace the window but leaves the position alone, so the next Byte() finds
  // its data there.
  Fill(position_);
  return windowFilled_ == 0;
}

void MsgFile::MoveBack(size_t count) {
  // Only the position moves; the window is refilled by the next read if the new position lies
  // outside it.
  position_ =
      static_cast<int64_t>(count) >= position_ ? 0 : position_ - static_cast<int64_t>(count);
}

std::string_view MsgFile::ReadLine() {
  lineLength_ = 0;
  longLine_ = false;
  for (;;) {
    const int c = Byte();
    if (c < 0 || c == '\n') break;
    if (c == '\r') {
      const int next = Byte();
      // The byte after a lone CR belongs to the next line and is given back. At the end of the
      // file Byte() did not advance, so nothing is undone.
      if (next >= 0 && next != '\n') --position_;
      break;
    }
    line_[lineLength_++] = static_cast<char>(c);
    // The limit applies before the line end is seen: a line of exactly 254 characters is reported
    // as long, and its line end then comes back as an empty line.
    if (lineLength_ == kMaxLineLength) {
      longLine_ = true;
      break;
    }
  }
  // The view points into line_, so the next ReadLine() overwrites what it shows.
  return std::string_view(line_, lineLength_);
}

std::string_view HeaderSubject(const uint8_t* header) {
  const char* field = reinterpret_cast<const char*>(header + kMsgSubjectOffset);
  // The search is bounded by the field size because a full field has no terminating NUL.
  const void* nul = std::memchr(field, 0, kMsgSubjectSize);
  return std::string_view(field, nul != nullptr
                                     ? static_cast<size_t>(static_cast<const char*>(nul) - field)
                                     : kMsgSubjectSize);
}

// ---- Reading the messages -----------------------------------------------------

namespace {

constexpr int32_t kLowMemoryBytes = 4096;

enum class Kludge { kOther, kMsgId, kReply, kRfcMessageId, kRfcReferences, kRfcInReplyTo };

bool IsKludgeDelimiter(char c) {
  return c == ' ' || c == '\t' || c == '\0' || c == kMsgKludgeMark || c == ':';
}

// The keyword of a kludge line (its first word, 0x01 and ":" separating
// words besides blanks and tabs) and the value behind it and its separators.
Kludge ParseKludge(std::string_view line, std::string_view& value) {
  // For 0x01 "MSGID: 2:1/1 abc" the keyword is "MSGID" and the value "2:1/1 abc": delimiters
  // inside the value are kept, as it runs to the end of the line. A line of delimiters alone gives
  // an empty keyword, hence kOther.
  size_t at = 0;
  while (at < line.size() && IsKludgeDelimiter(line[at])) ++at;
  const size_t start = at;
  while (at < line.size() && !IsKludgeDelimiter(line[at])) ++at;
  const std::string_view keyword = line.substr(start, at - start);
  while (at < line.size() && IsKludgeDelimiter(line[at])) ++at;
  value = line.substr(at);

  if (EqualsIgnoreCase(keyword, "MSGID")) return Kludge::kMsgId;
  if (EqualsIgnoreCase(keyword, "REPLY")) return Kludge::kReply;
  if (EqualsIgnoreCase(keyword, "RFC-MESSAGE-ID")) return Kludge::kRfcMessageId;
  if (EqualsIgnoreCase(keyword, "RFC-REFERENCES")) return Kludge::kRfcReferences;
  if (EqualsIgnoreCase(keyword, "RFC-IN-REPLY-TO")) return Kludge::kRfcInReplyTo;
  return Kludge::kOther;
}

class MessageReader {
 public:
  explicit MessageReader(MsgArea& area) : area_(area) {}

  LinkOutcome Run();

 private:
  // Reads one message file into the lists; the count of records stored.
  int32_t ReadMessage(const MsgDirectory::Entry& entry);
  void ReadKludges(MessageRecord& record);
  void ReportDamaged(int32_t number, const std::string& path);

  MsgArea& area_;
  MsgFile file_;
  std::string path_;
  std::string value_;  // identifier being normalised; keeps its capacity
  uint8_t header_[kMsgHeaderSize] = {};
  // Holds the current message's second record, built from its RFC kludges; its content counts only
  // while rfcStarted_ is true.
  MessageRecord rfcRecord_;
  bool rfcStarted_ = false;
  bool reported_ = false;
};

LinkOutcome MessageReader::Run() {
  const bool subjectMode = area_.mode == LinkMode::kSubject;
  const size_t expected = area_.files.entries.size();
  if (subjectMode) {
    area_.subjects.reserve(expected);
  } else {
    area_.chain.reserve(expected);
    // A null list switches RFC handling off: ReadKludges then passes over those kludges.
    if (area_.options & kUseRfcIds) area_.rfc = std::make_unique<LinkList>();
  }
  path_.reserve(area_.files.nativeDirectory.size() + 32);
  value_.reserve(kIdentifierMaxLength + 1);

  const int32_t capacity =
      CapacityEstimate(MemoryAvailable(), kMsgLinkRecordSize, kMsgLinkPageSize, 0);
  // About a fifteenth is held back: a capacity of 1500 records gives a budget of 1400.
  const int32_t budget = capacity - capacity / 15;
  const bool limited = area_.context.msgToLink.has_value();
  const int32_t limit = limited ? *area_.context.msgToLink : 0;

  LinkOutcome outcome = LinkOutcome::kDone;
  int32_t stored = 0;
  for (const MsgDirectory::Entry& entry : area_.files.entries) {
    // The RFC list is the first thing given up. With 900 messages and 500 RFC records at a budget
    // of 1400, dropping it brings the count back to 900 and reading goes on without RFC
    // identifiers.
    if (stored >= budget && area_.rfc) {
      area_.rfc.reset();
      stored = area_.messages.Count();
    }
    // Reaching the budget alone does not stop the run; free memory must also be nearly used up.
    if (stored >= budget && MemoryAvailable() < kLowMemoryBytes) {
      outcome = LinkOutcome::kNoMemory;
      break;
    }
    // The count is of records, so a message that also stored an RFC record uses up two of the
    // limit. Stopping here still yields kDone.
    if (limited && stored >= limit) break;
    if (area_.context.escape.CheckDue()) {
      outcome = LinkOutcome::kEscape;
      break;
    }
    stored += ReadMessage(entry);
  }
  return outcome;
}

int32_t MessageReader::ReadMessage(const MsgDirectory::Entry& entry) {
  if (entry.nameIndex < 0) return 0;  // no file of that name: it cannot be opened
  path_.assign(area_.files.nativeDirectory);
  path_.append(area_.files.names[static_cast<size_t>(entry.nameIndex)]);
  if (!file_.Open(path_, false).Ok()) return 0;
  if (!file_.ReadHeader(header_)) {
    file_.Close();
    ReportDamaged(entry.number, area_.files.PathOf(entry.nameIndex));
    return 0;
  }

  int32_t stored = 0;
  if (area_.mode == LinkMode::kSubject) {
    SubjectRecord record;
    record.number = entry.number;
    record.nameIndex = entry.nameIndex;
    const std::string_view subject = HeaderSubject(header_);
    // The raw subject is cut to the limit before normalising, and the length is capped again
    // afterwards so the copy stays within it. The record stores no terminator; subjectLength marks
    // the end.
    value_.assign(subject.substr(0, kMsgSubjectLimit));
    area_.subjectNormaliser.Normalise(value_, kMsgSubjectLimit, area_.options);
    record.subjectLength = static_cast<uint8_t>(std::min(value_.size(), kMsgSubjectLimit));
    std::memcpy(record.subject, value_.data(), record.subjectLength);
    area_.subjects.push_back(record);
  } else {
    MessageRecord record;
    record.record.number = entry.number;
    rfcStarted_ = false;
    ReadKludges(record);
    if (rfcStarted_ && area_.rfc) {
      area_.rfc->Append(rfcRecord_);
      ++stored;
    }
    area_.messages.Append(record);
    MsgChainState state;
    state.nameIndex = entry.nameIndex;
    // One state is pushed for each message appended, which keeps chain in the same order as
    // messages; RFC records get none.
    area_.chain.push_back(state);
  }
  file_.Close();
  return stored + 1;
}

void MessageReader::ReadKludges(MessageRecord& record) {
  while (!file_.AtEnd()) {
    std::string_view line = file_.ReadLine();
    if (line.empty()) continue;
    // The first non-empty line without the kludge mark ends the scan, unless it filled the line
    // buffer. The empty check above must come first, as front() needs a character.
    if (line.front() != kMsgKludgeMark && !file_.LongLine()) break;

    std::string_view value;
    const Kludge kind = ParseKludge(line, value);
    switch (kind) {
      case Kludge::kOther:
        break;
      case Kludge::kMsgId:
      case Kludge::kReply: {
        value_.assign(value);
        // The key is computed before the text is stored, so the record keeps value_ in the form
        // MsgIdKey leaves it. A repeated kludge replaces the earlier key.
        const uint32_t key = MsgIdKey(value_, area_.options, area_.softMask);
        if (kind == Kludge::kMsgId) {
          record.id.key = key;
          record.id.text.Assign(value_);
        } else {
          record.reply.key = key;
          record.reply.text.Assign(value_);
        }
        break;
      }
      case Kludge::kRfcMessageId:
      case Kludge::kRfcReferences:
      case Kludge::kRfcInReplyTo: {
        if (!area_.rfc) break;
        // Of a long line, the last part counts: step back by two thirds of
        // what was read and read on, until a line end is in the buffer.
        while (file_.LongLine() && !file_.AtEnd()) {
          // For a full piece of 254 characters this steps back 254 - 84 = 170, so each round gains
          // 84 and the loop must end. The overlap lets an identifier cut off at the end of one
          // piece appear again in the next.
          file_.MoveBack(line.size() - line.size() / 3);
          line = file_.ReadLine();
        }
        // The line is passed, not value: value points into the line buffer, which the loop above
        // may have overwritten.
        value_ = RfcLastReference(line);
        if (!rfcStarted_) {
          // The copy takes the number and whatever MSGID and REPLY were read so far; those that
          // come later reach only the main record. Further RFC kludges update this same copy.
          rfcRecord_ = record;
          rfcStarted_ = true;
        }
        const uint32_t key = MsgIdKey(value_, area_.options, area_.softMask);
        if (kind == Kludge::kRfcMessageId) {
          rfcRecord_.id.key = key;
          rfcRecord_.id.text.Assign(value_);
        } else {
          rfcRecord_.reply.key = key;
          rfcRecord_.reply.text.Assign(value_);
        }
        break;
      }
    }
  }
}

// A file shorter than a stored-message header is no message: it is left out
// of linking and writing, so its bytes are never touched.
void MessageReader::ReportDamaged(int32_t number, const std::string& path) {
  const LinkContext& context = area_.context;
  // The line break is sent once per run, before the first damaged file, not before each one.
  if (!reported_) {
    context.reporter.Progress("\n");
    reported_ = true;
  }
  ReportEvent event;
  event.levels = LOG_SCREEN | LOG_ERROR;
  event.message = Message::kDamagedMessage;
  event.file = path;
  event.text = area_.displayName + ": " + context.Text(Message::kDamagedMessage) +
               std::to_string(number) + context.Text(Message::kIn) + " " + path +
               context.Text(Message::kSkipped);
  context.reporter.Report(event);
}

}  // namespace

// Results are added to the area's lists without clearing them, and the entries are read as they
// stand, so SortMsgDirectory must have run first if each number is to be read once.
LinkOutcome ReadMsgMessages(MsgArea& area) {
  MessageReader reader(area);
  return reader.Run();
}

}  // namespace qm
