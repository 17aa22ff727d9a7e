// file_system.h -- the thin layer of operating-system file calls under the
// buffered files and the path helpers. Paths given here are native paths
// (see NativePath). Errors come back as platform error codes; the callers
// decide what is fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::fs {

using Handle = int;
constexpr Handle kNoHandle = -1;

// Platform error codes as the program reports them (LastOpenError).
constexpr int32_t kErrorNone = 0;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorPathNotFound = 3;
constexpr int32_t kErrorTooManyOpenFiles = 4;
constexpr int32_t kErrorAccessDenied = 5;
// Any other system error: kErrorOtherBase + the system's error number.
constexpr int32_t kErrorOtherBase = 1000;

// True when ":" separates a drive from the rest of a path on this platform.
extern const bool kDriveColon;

enum class Access { kRead, kWrite, kReadWrite };

// Opens an existing file (create false) or creates/truncates one (create
// true). A directory is refused (kErrorAccessDenied). Returns an error code;
// on success `size` is the file's size.
int32_t OpenFile(const std::string& path, Access access, bool create, Handle& handle,
                 int64_t& size);
// Reads up to count bytes at offset; -1 on a system error.
int64_t ReadAt(Handle handle, void* dest, size_t count, int64_t offset);
// Writes all count bytes at offset; false on a system error.
bool WriteAt(Handle handle, const void* src, size_t count, int64_t offset);
// Size of the open file; -1 on a system error.
int64_t SizeOf(Handle handle);
bool CloseFile(Handle handle);
bool DeletePath(const std::string& path);

// Exclusive advisory lock on a byte range (fcntl F_SETLK, never waits):
// false when another process holds a conflicting lock.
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

// True when path is a directory this process may create files in.
bool CanWriteDirectory(const std::string& path);

// Full path of the running executable, links resolved; empty when unknown.
std::string ExecutablePath();

}  // namespace qm::fs
