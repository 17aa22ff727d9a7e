// buffered_file.cpp -- the one-window buffered file and its line reader.
// The window [start, start + filled) always mirrors the file
// (or holds data written since the last write-back); reads never hand out
// buffer bytes outside it.
#include "support/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "support/fatal_error.h"
#include "support/paths.h"
#include "support/system_services.h"

namespace qm {
namespace {

// For these kinds the first access must load the window. The others start with an empty window
// that counts as valid, which lets a write begin without reading; Read still fills it, since it
// finds no bytes left.
bool ReloadsAtStart(uint16_t kind) {
  return kind == kOpenNoFile || kind == kOpenRead || kind == kOpenReadWrite || kind > 6;
}

// Returns null instead of throwing, so Open can report a status while SetBufferSize and CopyBytes
// raise FatalError. The bytes are uninitialised, which is why readers must stay below filled_.
std::unique_ptr<uint8_t[]> AllocateBuffer(int64_t size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
}

}  // namespace

// The high byte of a mode holds the sharing and the low byte the open kind; an unlisted sharing
// value counts as compatible.
fs::Share ShareOfMode(uint16_t mode) {
  switch (mode & 0xFF00) {
    case kShareExclusive: return fs::Share::kExclusive;
    case kShareDenyWrite: return fs::Share::kDenyWrite;
    case kShareDenyRead: return fs::Share::kDenyRead;
    case kShareDenyNone: return fs::Share::kDenyNone;
    default: return fs::Share::kCompatible;
  }
}

// Release does not flush, so bytes still dirty here are dropped. Call Close to keep them: a flush
// can throw, which a destructor must not do.
BufferedFile::~BufferedFile() { Release(); }

// Ignores the result of closing the handle; Close takes the handle away beforehand because it
// needs that result.
void BufferedFile::Release() {
  buffer_.reset();
  if (handle_.IsOpen()) fs::CloseFile(handle_);
  handle_ = fs::kNoHandle;
  closed_ = true;
  dirty_ = false;
}

void BufferedFile::RequireOpen(const char* what) const {
  if (closed_) throw FatalError(kFileNotOpen, name_ + ": " + what + " on a closed file");
}

// Problems with the new file come back as a status, but closing a previous one can throw. An error
// status leaves the object closed, so later reads and writes raise FatalError.
fs::OpenStatus BufferedFile::Open(uint16_t mode, std::string_view name, int32_t elementSize,
                                  int32_t bufferSize) {
  if (!closed_) Close();
  openMode_ = mode;
  openKind_ = static_cast<uint16_t>(mode & 0xFF);
  filled_ = bufferPos_ = dirtyLow_ = dirtyHigh_ = filePos_ = fileSize_ = 0;
  dirty_ = false;
  canRead_ = false;
  reloadNeeded_ = ReloadsAtStart(openKind_);
  name_.assign(name);
  if (bufferSize < 1 || elementSize < 1) return fs::OpenStatus(fs::kErrorInvalidRequest);
  buffer_ = AllocateBuffer(bufferSize);
  if (!buffer_) return fs::OpenStatus(fs::kErrorNotEnoughMemory);
  bufferSize_ = bufferSize;
  elementSize_ = elementSize;
  // Set before the switch because a kind without a file returns from the default branch and still
  // counts as open. In that state Fill gives an empty window and Flush throws if there are dirty
  // bytes.
  closed_ = false;

  const fs::Share share = ShareOfMode(mode);
  int64_t size = 0;
  auto open = [&](const std::string& path, fs::Access access, fs::Creation creation) {
    return fs::OpenFile(path, access, share, creation, handle_, size);
  };
  fs::OpenStatus status;
  bool created = false;
  switch (openKind_) {
    case kOpenCreate:
      // Rewriting a file that exists under another case (IMPORT.JAM written
      // by a DOS tosser) truncates that file instead of making a second one.
      status = open(NativePath(name), fs::Access::kReadWrite, fs::Creation::kCreateAlways);
      created = true;
      canRead_ = true;
      break;
    case kOpenRead:
      status = open(NativePath(name), fs::Access::kRead, fs::Creation::kOpenExisting);
      canRead_ = true;
      break;
    case kOpenReadRegular:
      status = fs::OpenRegularFile(NativePath(name), share, handle_, size);
      canRead_ = true;
      break;
    case kOpenWrite:
      // canRead_ stays false, so Fill leaves the window empty instead of asking a write-only
      // handle for data.
      status = open(NativePath(name), fs::Access::kWrite, fs::Creation::kOpenExisting);
      break;
    case kOpenReadWrite:
    case kOpenAppendUpdate:
      status = open(NativePath(name), fs::Access::kReadWrite, fs::Creation::kOpenExisting);
      canRead_ = true;
      break;
    case kOpenAppend:
      status = open(NativePath(name), fs::Access::kWrite, fs::Creation::kOpenExisting);
      break;
    default:
      return status;  // no file: the buffer alone
  }
  // A missing file is created for the two append kinds; the other kinds that need an existing file
  // report the error.
  if (status.Error() == fs::kErrorFileNotFound &&
      (openKind_ == kOpenAppend || openKind_ == kOpenAppendUpdate)) {
    status = open(WithNativeSeparators(name), fs::Access::kReadWrite, fs::Creation::kCreateAlways);
    created = true;
    canRead_ = true;
  }
  if (!status.Ok()) {
    Release();
    return status;
  }
  if (created) ForgetAllDirectoryListings();
  if (openKind_ != kOpenCreate) fileSize_ = size;
  // Appending starts with an empty window placed at the end of the file.
  if (openKind_ == kOpenAppend || openKind_ == kOpenAppendUpdate) filePos_ = fileSize_;
  return status;
}

// Closing twice is harmless. If Flush throws, the file stays open with its bytes still dirty.
void BufferedFile::Close() {
  if (closed_) return;
  Flush();
  // The handle is taken out first so that Release does not close it. The object is thus fully
  // closed even when the failed close is then thrown.
  const fs::Handle handle = handle_;
  handle_ = fs::kNoHandle;
  Release();
  if (handle.IsOpen() && !fs::CloseFile(handle)) {
    throw FatalError(kWriteFault, name_ + ": close");
  }
}

// Writes just the changed range: with the window at 1000 and dirty bytes 20 to 50, 30 bytes go to
// offset 1020. The dirty mark is cleared after the write succeeds, so a failure does not lose
// track of them.
void BufferedFile::Flush() {
  if (!dirty_) return;
  RequireOpen("write");
  if (!handle_.IsOpen()) throw FatalError(kFileNotOpen, name_ + ": no file to write");
  if (!fs::WriteAt(handle_, buffer_.get() + dirtyLow_, static_cast<size_t>(dirtyHigh_ - dirtyLow_),
                   WindowStart() + dirtyLow_)) {
    throw FatalError(kWriteFault, name_ + ": write");
  }
  dirty_ = false;
  dirtyLow_ = dirtyHigh_ = 0;
}

// Moves the window to filePos_. The flush has to come first, because the read overwrites the
// buffer that holds the dirty bytes. An empty window afterwards means end of file to the readers.
void BufferedFile::Fill() {
  RequireOpen("read");
  Flush();
  bufferPos_ = 0;
  filled_ = 0;
  reloadNeeded_ = false;
  if (!handle_.IsOpen() || !canRead_) return;
  const int64_t got = fs::ReadAt(handle_, buffer_.get(), static_cast<size_t>(bufferSize_), filePos_);
  if (got < 0) throw FatalError(kReadFault, name_ + ": read");
  filled_ = got;
}

// Offset and length are bytes, not elements. This bypasses the window: the position stays put, and
// bytes written but not yet flushed are not seen.
int64_t BufferedFile::ReadAt(int64_t offset, void* dest, int64_t bytes) const {
  RequireOpen("read");
  if (bytes <= 0) return 0;
  if (!handle_.IsOpen() || !canRead_) throw FatalError(kReadFault, name_ + ": read");
  const int64_t got = fs::ReadAt(handle_, dest, static_cast<size_t>(bytes), offset);
  if (got < 0) throw FatalError(kReadFault, name_ + ": read");
  return got;
}

// Counts in elements and may cross windows: with 30 of 100 bytes left in the window it copies 30,
// refills and goes on with the other 70.
int64_t BufferedFile::Read(void* dest, int64_t count) {
  RequireOpen("read");
  const int64_t wanted = count * elementSize_;
  if (wanted <= 0) return 0;
  if (reloadNeeded_ || bufferPos_ >= filled_) Fill();
  auto* out = static_cast<uint8_t*>(dest);
  int64_t copied = 0;
  while (true) {
    const int64_t available = filled_ - bufferPos_;
    if (available <= 0) break;
    const int64_t take = std::min(available, wanted - copied);
    std::memcpy(out + copied, buffer_.get() + bufferPos_, static_cast<size_t>(take));
    bufferPos_ += take;
    filePos_ += take;
    copied += take;
    if (copied == wanted) break;
    Fill();
  }
  // Fewer elements than asked for means the file ended. Bytes of an incomplete last element are
  // copied and passed over but not counted: 10 bytes of 4-byte elements return 2.
  return copied / elementSize_;
}

// The view points into the window buffer, so it must be used before the next call that refills,
// writes, resizes or closes.
std::span<const uint8_t> BufferedFile::ReadView(int64_t bytes) {
  RequireOpen("read");
  if (elementSize_ != 1 || bytes <= 0 || bytes > bufferSize_) return {};
  // A refill starts the window at the current position, so a request that straddles the old end
  // becomes contiguous. If the file still has too few bytes, the result is empty and the position
  // has not moved.
  if (reloadNeeded_ || bufferPos_ + bytes > filled_) Fill();
  if (bufferPos_ + bytes > filled_) return {};
  const uint8_t* view = buffer_.get() + bufferPos_;
  bufferPos_ += bytes;
  filePos_ += bytes;
  return {view, static_cast<size_t>(bytes)};
}

// Steps back over the last count elements and overwrites them, as after reading a record.
void BufferedFile::Rewrite(const void* src, int64_t count) {
  RequireOpen("write");
  const int64_t bytes = count * elementSize_;
  if (bytes <= 0) return;
  // The short way avoids a flush and refill. It also covers a step back exactly to the window
  // start, which Seek treats as outside the window.
  if (!reloadNeeded_ && bytes <= bufferPos_ && bufferPos_ <= filled_) {
    bufferPos_ -= bytes;
    filePos_ -= bytes;
  } else {
    Seek(kFromCurrent, -count);
  }
  Write(src, count);
}

void BufferedFile::Write(const void* src, int64_t count) {
  RequireOpen("write");
  int64_t remaining = count * elementSize_;
  if (remaining <= 0) return;
  // Writing may not leave a gap of unknown bytes inside the window.
  if (bufferPos_ > filled_ || bufferPos_ >= bufferSize_) {
    Flush();
    bufferPos_ = 0;
    filled_ = 0;
  }
  const auto* in = static_cast<const uint8_t*>(src);
  while (true) {
    const int64_t take = std::min(static_cast<int64_t>(bufferSize_) - bufferPos_, remaining);
    std::memcpy(buffer_.get() + bufferPos_, in, static_cast<size_t>(take));
    // The dirty range grows to span both writes: 10 to 20 and then 40 to 50 become 10 to 50. The
    // bytes between are valid, since a write never starts beyond filled_.
    dirtyLow_ = dirty_ ? std::min(dirtyLow_, bufferPos_) : bufferPos_;
    dirtyHigh_ = dirty_ ? std::max(dirtyHigh_, bufferPos_ + take) : bufferPos_ + take;
    dirty_ = true;
    in += take;
    bufferPos_ += take;
    filePos_ += take;
    filled_ = std::max(filled_, bufferPos_);
    remaining -= take;
    // Leaving before the flush keeps the last piece buffered, so small writes are gathered into
    // one.
    if (remaining == 0) break;
    Flush();
    bufferPos_ = 0;
    filled_ = 0;
  }
  // The size includes bytes that are still waiting in the window.
  fileSize_ = std::max(fileSize_, filePos_);
}

// The offset counts elements from the given origin. Going past the end is allowed; going before
// the start throws.
void BufferedFile::Seek(int origin, int64_t offset) {
  RequireOpen("seek");
  int64_t target = offset * elementSize_;
  if (origin == kFromCurrent) target += filePos_;
  if (origin == kFromEnd) target += fileSize_;
  if (target < 0) throw FatalError(kSeekFault, name_ + ": seek before the start");
  const int64_t start = WindowStart();
  // The test uses the buffer size, not filled_, so the position may land beyond the valid bytes.
  // Read then refills, and Write first moves the window.
  if (target > start && target < start + bufferSize_) {
    bufferPos_ = target - start;
  } else {
    // Must run before filePos_ changes, because the write-back offset depends on where the window
    // lies.
    Flush();
    reloadNeeded_ = true;
    bufferPos_ = 0;
    filled_ = 0;
  }
  filePos_ = target;
  if (reloadNeeded_ && !dirty_) Fill();
}

int64_t BufferedFile::Size() { return fileSize_ / elementSize_; }

int64_t BufferedFile::Position() { return filePos_ / elementSize_; }

bool BufferedFile::AtEnd() {
  // Reads can pass the remembered size when the file has grown, so the size is asked for again
  // only then.
  if (filePos_ > fileSize_ && handle_.IsOpen()) {
    const int64_t size = fs::SizeOf(handle_);
    if (size < 0) throw FatalError(kReadFault, name_ + ": size");
    fileSize_ = std::max(fileSize_, size);
  }
  return filePos_ >= fileSize_;
}

void BufferedFile::WriteText(std::string_view s) {
  Write(s.data(), static_cast<int64_t>(s.size()) / elementSize_);
}

void BufferedFile::SetBufferSize(int32_t n) {
  RequireOpen("resize");
  Flush();
  const int64_t size = std::max<int64_t>(1, std::min<int64_t>(n, MemoryAvailable()));
  // The old buffer is freed first so that both never exist together. The file position is kept,
  // and the new window starts there.
  buffer_.reset();
  buffer_ = AllocateBuffer(size);
  if (!buffer_) throw FatalError(kOutOfMemory, name_ + ": window buffer");
  bufferSize_ = static_cast<int32_t>(size);
  bufferPos_ = 0;
  filled_ = 0;
  reloadNeeded_ = ReloadsAtStart(openKind_);
}

bool BufferedFile::LockRange(int64_t offset, int64_t length) {
  RequireOpen("lock");
  return handle_.IsOpen() && fs::LockRange(handle_, offset, length);
}

// Does nothing on a closed file, unlike LockRange, which throws.
void BufferedFile::UnlockRange(int64_t offset, int64_t length) {
  if (!closed_ && handle_.IsOpen()) fs::UnlockRange(handle_, offset, length);
}

// Returns the line without its terminator, which may be LF, CR or CR LF. An empty result can be a
// blank line or the end of the file. Stepping back by one byte relies on an element size of 1.
void LineFile::ReadLine(std::string& out) {
  out.clear();
  longLine_ = false;
  RequireOpen("read");
  while (true) {
    if (reloadNeeded_ || bufferPos_ >= filled_) {
      Fill();
      if (filled_ == 0) return;  // end of file ends the line
    }
    const uint8_t* window = buffer_.get();
    const int64_t room = static_cast<int64_t>(kMaxLineLength - out.size());
    const int64_t end = std::min(filled_, bufferPos_ + room);
    int64_t i = bufferPos_;
    while (i < end && window[i] != '\n' && window[i] != '\r') ++i;
    out.append(reinterpret_cast<const char*>(window + bufferPos_), static_cast<size_t>(i - bufferPos_));
    filePos_ += i - bufferPos_;
    bufferPos_ = i;
    // The rest of an overlong line, including its terminator, is left for the next call.
    if (out.size() == kMaxLineLength) {
      longLine_ = true;
      return;
    }
    if (i == filled_) continue;  // window used up inside the line
    const uint8_t terminator = window[i];
    ++bufferPos_;
    ++filePos_;
    if (terminator == '\n') return;
    // CR: a following LF belongs to it; any other byte starts the next line.
    if (bufferPos_ < filled_) {
      if (window[bufferPos_] == '\n') {
        ++bufferPos_;
        ++filePos_;
      }
      return;
    }
    // The CR was the last byte of the window, so the next byte has to be read from the file and is
    // handed back if it is not LF.
    uint8_t next = 0;
    if (Read(&next, 1) == 1 && next != '\n') Seek(kFromCurrent, -1);
    return;
  }
}

// Read and Write count elements while the buffer is sized in bytes, so both files need an element
// size of 1.
void CopyBytes(BufferedFile& source, BufferedFile& dest, int64_t count, int32_t bufferSize) {
  const int64_t size = std::max<int64_t>(1, std::min<int64_t>(bufferSize, MemoryAvailable()));
  std::unique_ptr<uint8_t[]> buffer = AllocateBuffer(size);
  if (!buffer) throw FatalError(kOutOfMemory, "copy buffer");
  int64_t remaining = count;
  while (remaining > 0) {
    const int64_t got = source.Read(buffer.get(), std::min(remaining, size));
    // A source that ends early ends the copy without an error.
    if (got <= 0) break;
    dest.Write(buffer.get(), got);
    remaining -= got;
  }
}

}  // namespace qm
