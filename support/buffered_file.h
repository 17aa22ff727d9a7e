// buffered_file.h -- files read and written through one window buffer, and
// the line-reading kind.
// Open returns an fs::OpenStatus the caller must look at; any I/O error after
// a successful open throws FatalError (100 read, 101 write, 102 positioning,
// 103 file not open). Counts and positions are in elements.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/file_system.h"

namespace qm {

// Open kinds (low byte of the open mode).
constexpr uint16_t kOpenNoFile = 0;        // buffer only
constexpr uint16_t kOpenCreate = 1;        // create or truncate; read and write
constexpr uint16_t kOpenRead = 2;          // existing file, read only
constexpr uint16_t kOpenWrite = 3;         // existing file, write only
constexpr uint16_t kOpenReadWrite = 4;     // existing file, read and write
constexpr uint16_t kOpenAppend = 5;        // existing or new file, write only, at its end
constexpr uint16_t kOpenAppendUpdate = 6;  // as kOpenAppend, read and write
// Existing regular file, read only, opened without waiting: a FIFO, a device
// or a directory is refused. Configurations and the files they name.
constexpr uint16_t kOpenReadRegular = 7;
// Sharing byte (high byte of the open mode): what other processes may do.
constexpr uint16_t kShareCompatible = 0x0000;
constexpr uint16_t kShareExclusive = 0x1000;
constexpr uint16_t kShareDenyWrite = 0x2000;
constexpr uint16_t kShareDenyRead = 0x3000;
constexpr uint16_t kShareDenyNone = 0x4000;
constexpr uint16_t kOpenReadShared = kShareDenyNone | kOpenRead;            // 16386
constexpr uint16_t kOpenReadWriteShared = kShareDenyNone | kOpenReadWrite;  // 16388
constexpr uint16_t kOpenConfigShared = kShareDenyNone | kOpenReadRegular;

// The sharing byte of an open mode as the platform layer takes it; a byte
// that names no mode counts as kShareCompatible.
fs::Share ShareOfMode(uint16_t mode);

// Seek origins.
constexpr int kFromStart = 0;
constexpr int kFromCurrent = 1;
constexpr int kFromEnd = 2;

// The sharing byte goes to the platform layer with every open: Windows
// enforces it, POSIX has no share modes and ignores it (there programs that
// must keep others out use LockRange).
class BufferedFile {
 public:
  BufferedFile() = default;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  // Releases the buffer and the handle WITHOUT writing pending data: every
  // successful Open must be ended with Close. (On the fatal path nothing more
  // reaches the files.)
  virtual ~BufferedFile();

  // Opens `name` as the mode says. On failure the object stays closed and
  // the status says why: kErrorInvalidRequest when the buffer size or
  // element size is below 1, kErrorNotEnoughMemory when there is no buffer,
  // else the system's refusal.
  fs::OpenStatus Open(uint16_t mode, std::string_view name, int32_t elementSize,
                      int32_t bufferSize);
  // Writes back pending data and closes. Closing a closed file does nothing.
  virtual void Close();
  // Elements read; fewer than asked only at the end of the file.
  virtual int64_t Read(void* dest, int64_t count);
  virtual void Write(const void* src, int64_t count);
  // Reads `bytes` bytes (element size 1) without copying them: a view into
  // the window, valid until the next operation on the file, with the
  // position moved past them. Empty, and nothing read, when they cannot be
  // had in one window (longer than the buffer, or past the end of the file).
  std::span<const uint8_t> ReadView(int64_t bytes);
  // Reads up to `bytes` bytes at byte `offset` straight from the file,
  // leaving the window and the position as they are (so what the window
  // holds unwritten is not seen). Several threads may call it at once.
  // Returns the bytes read: fewer only at the end of the file.
  int64_t ReadAt(int64_t offset, void* dest, int64_t bytes) const;
  // Writes count elements over the count elements before the position (the
  // ones just read), ending where it began. When they lie in the window this
  // costs no I/O; a Seek back to them would reload the window when they
  // start it.
  void Rewrite(const void* src, int64_t count);
  virtual void Seek(int origin, int64_t offset);
  // Writes the window back when it holds unwritten data.
  virtual void Flush();
  // Flush, then reload the window at the current position.
  virtual void Fill();
  virtual int64_t Size();
  virtual int64_t Position();
  // True at or past the known size; past it the size is asked again first.
  virtual bool AtEnd();

  void WriteText(std::string_view s);
  // New window buffer of min(n, available memory) bytes; the window reloads.
  void SetBufferSize(int32_t n);

  // Exclusive lock on a byte range, never waiting: false when another
  // process holds it. NOTE: on POSIX (fcntl) closing ANY descriptor of a
  // file drops all of this process's locks on that file, so never open a
  // locked file a second time.
  bool LockRange(int64_t offset, int64_t length);
  void UnlockRange(int64_t offset, int64_t length);

  bool IsOpen() const { return !closed_; }
  const std::string& Name() const { return name_; }
  uint16_t OpenMode() const { return openMode_; }
  uint16_t OpenKind() const { return openKind_; }
  int32_t BufferSize() const { return bufferSize_; }

 protected:
  // Throws FatalError(kFileNotOpen) when the file is not open.
  void RequireOpen(const char* what) const;
  // Drops buffer and handle without writing anything back.
  void Release();
  int64_t WindowStart() const { return filePos_ - bufferPos_; }

  uint16_t openKind_ = kOpenNoFile;
  uint16_t openMode_ = 0;
  int32_t bufferSize_ = 0;
  bool closed_ = true;
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t filled_ = 0;      // window bytes that hold file data (or written data)
  int64_t bufferPos_ = 0;   // current offset in the window
  int64_t dirtyLow_ = 0;    // window range written since the last write-back
  int64_t dirtyHigh_ = 0;
  int64_t filePos_ = 0;     // current byte position in the file
  int64_t fileSize_ = 0;    // file size as the object knows it
  bool reloadNeeded_ = false;
  bool dirty_ = false;
  bool canRead_ = false;
  std::string name_;
  int32_t elementSize_ = 1;
  fs::Handle handle_ = fs::kNoHandle;
};

// A buffered file that also reads text lines.
class LineFile : public BufferedFile {
 public:
  static constexpr size_t kMaxLineLength = 254;

  // Reads the next line without its line end: LF, CR LF or a lone CR end a
  // line; after 254 characters the line ends at once and the rest follows as
  // the next line. At the end of the file the line is empty.
  virtual void ReadLine(std::string& out);
  // True when the last ReadLine stopped at 254 characters, not at a line end.
  bool LongLine() const { return longLine_; }

 protected:
  bool longLine_ = false;
};

// Copies count elements from source to dest through a transfer buffer of
// min(bufferSize, available memory) bytes; stops early when source runs out.
void CopyBytes(BufferedFile& source, BufferedFile& dest, int64_t count, int32_t bufferSize);

}  // namespace qm
