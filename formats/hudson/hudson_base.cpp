// hudson_base.cpp -- reading a Hudson base's index and headers once, judging
// every record (deleted, damaged, index and header at odds), reading texts,
// the shared lock, and the in-place link write.
#include "formats/hudson/hudson_base.h"

#include <algorithm>

#include "linking/base_lock.h"
#include "support/paths.h"

namespace qm {
namespace {

constexpr int32_t kReadBuffer = 65536;

// Reads the whole file into bytes; false when it cannot be opened.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes, std::string& err) {
  // A short read is not an error: bytes is cut to what arrived and the caller counts the whole
  // records in it. An empty file gives true with no bytes.
  BufferedFile file;
  const fs::OpenStatus status = file.Open(kOpenReadShared, path, 1, kReadBuffer);
  if (!status.Ok()) {
    err = FileNamePart(path) + (status.NotFound() ? ": not found" : ": cannot be opened");
    return false;
  }
  const int64_t size = file.Size();
  bytes.resize(static_cast<size_t>(size > 0 ? size : 0));
  const int64_t got = bytes.empty() ? 0 : file.ReadAt(0, bytes.data(), size);
  bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
  file.Close();
  return true;
}

}  // namespace

HudsonBase::~HudsonBase() { Close(); }

// Unlock comes first because it flushes header_ and releases the lock through info_, so both files
// must still be open.
void HudsonBase::Close() {
  Unlock();
  header_.Close();
  text_.Close();
  info_.Close();
}

// The info file stays open to carry the lock and the text file to serve ReadText, while index and
// headers are read whole. header_ is not opened here but by the first Lock or HeaderFile call.
// After a failure no file is left open.
bool HudsonBase::Open(const std::string& folder, HudsonLayout layout, std::string& err) {
  Close();
  layout_ = layout;
  folder_ = folder;
  messages_.clear();
  problems_.clear();
  const HudsonGeometry& g = Geometry();
  const auto path = [&](const char* name) { return NativePath(JoinPath(folder, FileName(name))); };

  const std::string infoPath = path(kHudsonInfoName);
  fs::OpenStatus status = info_.Open(kOpenReadWriteShared, infoPath, 1, 4096);
  if (!status.Ok()) {
    err = FileNamePart(infoPath) + (status.NotFound() ? ": not found" : ": cannot be opened");
    return false;
  }
  // An info file shorter than its record is refused here, before the larger files are read; Lock
  // repeats the test later.
  if (info_.Size() < static_cast<int64_t>(g.infoSize)) {
    err = FileNamePart(infoPath) + ": shorter than its " + std::to_string(g.infoSize) +
          "-byte record";
    Close();
    return false;
  }
  const std::string textPath = path(kHudsonTextName);
  status = text_.Open(kOpenReadShared, textPath, 1, kReadBuffer);
  if (!status.Ok()) {
    err = FileNamePart(textPath) + (status.NotFound() ? ": not found" : ": cannot be opened");
    Close();
    return false;
  }
  std::vector<uint8_t> index;
  headerPath_ = path(kHudsonHeaderName);
  if (!ReadWhole(path(kHudsonIndexName), index, err) || !ReadWhole(headerPath_, headers_, err)) {
    Close();
    return false;
  }
  // Integer division drops an incomplete record at the end: a file holding ten and a half records
  // counts as ten.
  const int64_t indexRecords = static_cast<int64_t>(index.size() / g.indexSize);
  const int64_t headerRecords = static_cast<int64_t>(headers_.size() / g.headerSize);
  const int64_t textRecords = text_.Size() / static_cast<int64_t>(g.textRecordSize);
  Judge(index, indexRecords, headerRecords, textRecords);
  return true;
}

void HudsonBase::Judge(std::vector<uint8_t>& index, int64_t indexRecords, int64_t headerRecords,
                       int64_t textRecords) {
  const HudsonGeometry& g = Geometry();
  if (indexRecords != headerRecords) {
    problems_.push_back({HudsonProblemKind::kCountsDiffer, 0, 0,
                         FileName(kHudsonIndexName) + " holds " + std::to_string(indexRecords) +
                             " records, " + FileName(kHudsonHeaderName) + " " +
                             std::to_string(headerRecords) + "; the first " +
                             std::to_string(std::min(indexRecords, headerRecords)) +
                             " are read"});
  }
  // Index entry i and header i describe the same message, so only records present in both files
  // can be judged: with 120 index entries and 118 headers, 118 are read.
  const int64_t records = std::min(indexRecords, headerRecords);
  messages_.reserve(static_cast<size_t>(records));
  HudsonIndexEntry entry;
  HudsonHeader header;
  std::string err;
  std::string mismatch;
  for (int64_t i = 0; i < records; ++i) {
    const auto record = static_cast<uint32_t>(i);
    DecodeHudsonIndexEntry(layout_, index.data() + i * static_cast<int64_t>(g.indexSize), entry);
    const uint8_t* bytes = HeaderBytes(record);
    DecodeHudsonHeader(layout_, bytes, header);
    const HudsonVerdict verdict =
        JudgeHudsonRecord(layout_, entry, header, textRecords, err, mismatch);
    // Deleted records vanish without a problem entry, damaged ones are noted and left out, and
    // those whose index differs are noted but kept, with their values taken from the header.
    if (verdict == HudsonVerdict::kDeleted) continue;
    if (verdict == HudsonVerdict::kDamaged) {
      // The board field of a damaged header may itself be out of range; the problem is then filed
      // under board 0.
      const uint16_t board = header.board <= g.maxBoard ? header.board : 0;
      problems_.push_back({HudsonProblemKind::kDamaged, board, record, err});
      continue;
    }
    if (!mismatch.empty()) {
      problems_.push_back({HudsonProblemKind::kIndexDiffers, header.board, record, mismatch});
    }
    HudsonMessage m;
    m.record = record;
    m.number = header.number;
    m.board = header.board;
    m.startRec = header.startRec;
    m.numRecs = header.numRecs;
    m.replyTo = header.replyTo;
    m.seeAlso = header.seeAlso;
    m.date = HudsonDateSeconds(bytes, layout_);
    // Messages are appended in ascending record order. FindRecord's binary search and the
    // adapter's PositionOfRecord both depend on that order.
    messages_.push_back(m);
  }
}

// Returns indexes into messages_, not record numbers. The two drift apart after a skipped record:
// if record 2 is deleted, index 2 is record 3.
std::vector<int32_t> HudsonBase::BoardMessages(uint16_t board) const {
  std::vector<int32_t> out;
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (messages_[i].board == board) out.push_back(static_cast<int32_t>(i));
  }
  return out;
}

int32_t HudsonBase::FindRecord(uint32_t record) const {
  const auto it = std::lower_bound(messages_.begin(), messages_.end(), record,
                                   [](const HudsonMessage& m, uint32_t r) { return m.record < r; });
  if (it == messages_.end() || it->record != record) return -1;
  return static_cast<int32_t>(it - messages_.begin());
}

bool HudsonBase::ReadText(const HudsonMessage& message, uint16_t maxRecords,
                          std::vector<uint8_t>& records) {
  // The cap limits how much of a long message is read: 90 text records with maxRecords 64 give 64.
  // A message without text records succeeds with an empty buffer.
  const uint16_t count = std::min(message.numRecs, maxRecords);
  const int64_t bytes = int64_t{count} * static_cast<int64_t>(Geometry().textRecordSize);
  records.resize(static_cast<size_t>(bytes));
  if (bytes == 0) return true;
  const int64_t got = text_.ReadAt(
      int64_t{message.startRec} * static_cast<int64_t>(Geometry().textRecordSize), records.data(),
      bytes);
  if (got != bytes) {
    // The buffer is cut to the bytes that arrived, so a caller that goes on after false sees no
    // filler at the end.
    records.resize(static_cast<size_t>(got > 0 ? got : 0));
    return false;
  }
  return true;
}

bool HudsonBase::Lock(std::chrono::milliseconds patience, std::string& err) {
  // The lock is not counted: a second call while it is held changes nothing, and a single Unlock
  // releases it.
  if (locked_) return true;
  const HudsonGeometry& g = Geometry();
  err.clear();
  // err stays empty on this path alone, which is how the adapter tells a busy base from an
  // unusable one.
  if (!AcquireBaseLock(info_, patience, g.lockOffset)) return false;
  // Must be set before the checks below, because Unlock does nothing while locked_ is false and
  // their failure paths would leave the lock held.
  locked_ = true;
  // Another program may have changed the base while it held the lock: its
  // info record is read again, and every header before it is written.
  std::vector<uint8_t> info(g.infoSize);
  if (info_.ReadAt(0, info.data(), static_cast<int64_t>(g.infoSize)) !=
      static_cast<int64_t>(g.infoSize)) {
    err = FileName(kHudsonInfoName) + ": shorter than its " + std::to_string(g.infoSize) +
          "-byte record";
    Unlock();
    return false;
  }
  if (!header_.IsOpen() && !OpenHeaderForWriting()) {
    err = FileNamePart(headerPath_) + ": cannot be opened for writing";
    Unlock();
    return false;
  }
  return true;
}

void HudsonBase::Unlock() {
  if (!locked_) return;
  // Buffered link writes have to reach the file while the lock is still held, so the flush
  // precedes the release.
  Flush();
  ReleaseBaseLock(info_, Geometry().lockOffset);
  locked_ = false;
}

void HudsonBase::Flush() {
  if (header_.IsOpen()) header_.Flush();
}

bool HudsonBase::OpenHeaderForWriting() {
  return header_.Open(kOpenReadWriteShared, headerPath_, 1, 4096).Ok();
}

BufferedFile& HudsonBase::HeaderFile() {
  if (header_.IsOpen() || OpenHeaderForWriting()) return header_;
  return info_;
}

// Rewrites the two link words of one header in place, after checking on disk that the record still
// holds the same message. A nullopt argument keeps the word the file has now. The other header
// fields are never written.
HudsonBase::WriteResult HudsonBase::WriteLinks(const HudsonMessage& message,
                                               std::optional<uint32_t> replyTo,
                                               std::optional<uint32_t> seeAlso) {
  const HudsonGeometry& g = Geometry();
  const int64_t at = int64_t{message.record} * static_cast<int64_t>(g.headerSize);
  std::vector<uint8_t>::iterator held = headers_.begin() + at;
  // The whole header is read into this buffer, so headerSize must not exceed 256.
  uint8_t bytes[256];
  // What the window may hold unwritten is this run's own write, which
  // ReadAt does not see: flush first.
  header_.Flush();
  if (header_.ReadAt(at, bytes, static_cast<int64_t>(g.headerSize)) !=
      static_cast<int64_t>(g.headerSize)) {
    return WriteResult::kChanged;
  }
  HudsonHeader now;
  DecodeHudsonHeader(layout_, bytes, now);
  // Number and board together identify the message; if either differs, or the record has been
  // deleted since the base was read, nothing is written.
  if (now.number != message.number || now.board != message.board ||
      (now.msgAttr & kHudsonAttrDeleted) != 0) {
    return WriteResult::kChanged;
  }
  uint8_t* fields = bytes + g.linkFieldsOffset;
  uint32_t storedReplyTo = 0;
  uint32_t storedSeeAlso = 0;
  DecodeHudsonLinks(layout_, fields, storedReplyTo, storedSeeAlso);
  uint8_t wanted[8];
  // Missing values are filled from the bytes just read, not from headers_, so a word another
  // program has changed in the meantime is not put back.
  EncodeHudsonLinks(layout_, replyTo.value_or(storedReplyTo), seeAlso.value_or(storedSeeAlso),
                    wanted);
  // Both words are adjacent and are compared and written as one piece: with a linkFieldWidth of 2,
  // width is 4 and the rest of wanted is not used.
  const size_t width = 2 * g.linkFieldWidth;
  if (std::equal(wanted, wanted + width, fields)) return WriteResult::kUnchanged;
  header_.Seek(kFromStart, at + static_cast<int64_t>(g.linkFieldsOffset));
  header_.Write(wanted, static_cast<int64_t>(width));
  // Keeps the copy in memory in step with the file, since the adapter's Settled check and chain
  // walks read the links from there.
  std::copy(wanted, wanted + width, held + static_cast<std::ptrdiff_t>(g.linkFieldsOffset));
  return WriteResult::kWritten;
}

}  // namespace qm
