// file_system.h -- the thin layer of operating-system file calls under the
// buffered files and the path helpers. Each platform implements it in its own
// file (file_system_posix.cpp, file_system_win32.cpp). Paths given here are
// native paths (see NativePath). Open errors come back as an OpenStatus the
// caller must look at; the callers decide what is fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::fs {

// An open file as the system knows it: a file descriptor on POSIX, a HANDLE
// on Windows. -1 is "no file" on both (INVALID_HANDLE_VALUE is -1).
struct Handle {
  intptr_t native = -1;

  constexpr bool IsOpen() const { return native != -1; }
  friend constexpr bool operator==(Handle, Handle) = default;
};
inline constexpr Handle kNoHandle{};

// Platform error codes as the program reports them. The system's own error
// numbers are translated to these where they have one.
constexpr int32_t kErrorNone = 0;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorPathNotFound = 3;
constexpr int32_t kErrorTooManyOpenFiles = 4;
constexpr int32_t kErrorAccessDenied = 5;     // refused by permissions (or a directory)
constexpr int32_t kErrorSharingViolation = 32; // another program holds the file
constexpr int32_t kErrorNotEnoughMemory = 8;   // no buffer for the file
constexpr int32_t kErrorInvalidRequest = 87;   // bad element or buffer size
// Any other system error: kErrorOtherBase + the system's error number.
constexpr int32_t kErrorOtherBase = 1000;

// What an open came to. Every open returns one and the caller has to look.
class [[nodiscard]] OpenStatus {
 public:
  constexpr OpenStatus() = default;
  constexpr explicit OpenStatus(int32_t error) : error_(error) {}

  constexpr int32_t Error() const { return error_; }
  constexpr bool Ok() const { return error_ == kErrorNone; }
  // The file, or a directory on its way, does not exist.
  constexpr bool NotFound() const {
    return error_ == kErrorFileNotFound || error_ == kErrorPathNotFound;
  }
  // The system refused: permissions, a directory, or another program's
  // share mode or lock.
  constexpr bool AccessDenied() const {
    return error_ == kErrorAccessDenied || error_ == kErrorSharingViolation;
  }
  // Refused for lack of permission (not because another program holds it):
  // the sysop has to change the file's owner or mode.
  constexpr bool PermissionDenied() const { return error_ == kErrorAccessDenied; }
  constexpr bool TooManyFiles() const { return error_ == kErrorTooManyOpenFiles; }

  friend constexpr bool operator==(OpenStatus, OpenStatus) = default;

 private:
  int32_t error_ = kErrorNone;
};

// True when ":" separates a drive from the rest of a path on this platform.
extern const bool kDriveColon;
// The separator of path parts the system prefers: '/' on POSIX, '\' on
// Windows. Both are accepted in every path the program is given.
extern const char kSeparator;

enum class Access : uint8_t { kRead, kWrite, kReadWrite };

// What other programs may do with a file while it is open here (the sharing
// byte of an open mode). Windows maps it to FILE_SHARE_* flags. POSIX has no
// share modes and ignores it: there programs keep each other out only through
// LockRange (the JAM write lock is an fcntl lock on byte 0 of the .jhr).
enum class Share : uint8_t {
  kCompatible,  // as deny none
  kExclusive,   // others may do nothing
  kDenyWrite,   // others may read
  kDenyRead,    // others may write
  kDenyNone,    // others may read and write
};

enum class Creation : uint8_t {
  kOpenExisting,  // the file must exist
  kCreateAlways,  // created, or truncated when it exists
};

// Opens a file. A directory is refused (AccessDenied). On success `handle` is
// open and `size` is the file's size; on failure `handle` is kNoHandle.
OpenStatus OpenFile(const std::string& path, Access access, Share share, Creation creation,
                    Handle& handle, int64_t& size);
// Opens an existing file for reading only when it is a regular file. The
// open never waits (a FIFO without a writer would hold an ordinary open for
// ever); a FIFO, a device, a socket or a directory is refused
// (AccessDenied). For files that come from configurations.
OpenStatus OpenRegularFile(const std::string& path, Share share, Handle& handle, int64_t& size);
// Reads up to count bytes at offset; -1 on a system error.
int64_t ReadAt(Handle handle, void* dest, size_t count, int64_t offset);
// Writes all count bytes at offset; false on a system error.
bool WriteAt(Handle handle, const void* src, size_t count, int64_t offset);
// Size of the open file; -1 on a system error.
int64_t SizeOf(Handle handle);
bool CloseFile(Handle handle);
bool DeletePath(const std::string& path);

// Exclusive lock on a byte range (POSIX: fcntl F_SETLK; Windows: LockFileEx),
// never waiting: false when another process holds a conflicting lock.
bool LockRange(Handle handle, int64_t offset, int64_t length);
void UnlockRange(Handle handle, int64_t offset, int64_t length);

enum class EntryKind : uint8_t { kFile, kDirectory, kUnknown };
struct DirectoryEntry {
  std::string name;
  EntryKind kind;
};
// Entries of a directory except "." and ".."; false when it cannot be read.
bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries);
// Kind of the object at path (links followed); false when nothing is there.
bool Probe(const std::string& path, EntryKind& kind);

// Size and last modification time of the file at path (links followed);
// false when there is none or it cannot be asked. The time is in the
// system's finest unit and is meant to be compared for equality only.
bool StatFile(const std::string& path, int64_t& size, int64_t& modified);
// Renames from to to, replacing a file that is there (one step on the
// same volume: readers see the old file or the new one, never a mix).
bool RenamePath(const std::string& from, const std::string& to);

// True when path is a directory this process may create files in.
bool CanWriteDirectory(const std::string& path);

// Full path of the running executable, links resolved; empty when unknown.
// Where the system cannot name it, the program's argv[0] (invokedAs) is
// looked for on PATH as a shell would have found it.
std::string ExecutablePath(std::string_view invokedAs);

}  // namespace qm::fs
