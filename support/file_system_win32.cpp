// file_system_win32.cpp -- the file calls of the platform layer on Windows:
// CreateFileA with share modes, positioned ReadFile/WriteFile, LockFile,
// FindFirstFileA/FindNextFileA. File names stay bytes in the ANSI code page.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "support/file_faults.h"
#include "support/file_system.h"

namespace qm::fs {

const bool kDriveColon = true;
const char kSeparator = '\\';

namespace {

// Windows reports its own numbers; the ones the program tells apart are the
// same numbers. A refusal by permissions and one by another program's share
// mode or lock are told apart.
int32_t TranslateError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return kErrorNone;
    case ERROR_FILE_NOT_FOUND: return kErrorFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE: return kErrorPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kErrorTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return kErrorAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return kErrorSharingViolation;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return kErrorNotEnoughMemory;
    default: return kErrorOtherBase + static_cast<int32_t>(error);
  }
}

HANDLE Native(Handle handle) { return reinterpret_cast<HANDLE>(handle.native); }

DWORD ShareFlags(Share share) {
  switch (share) {
    case Share::kExclusive: return 0;
    case Share::kDenyWrite: return FILE_SHARE_READ;
    case Share::kDenyRead: return FILE_SHARE_WRITE;
    case Share::kCompatible:
    case Share::kDenyNone: break;
  }
  return FILE_SHARE_READ | FILE_SHARE_WRITE;
}

OVERLAPPED At(int64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return position;
}

// ReadFile and WriteFile take at most a DWORD of bytes per call.
constexpr size_t kMaxTransfer = size_t{1} << 30;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The system error a test's planned fault stands for (file_faults.h plans
// them as C library error numbers).
int32_t FaultError(int error) {
  switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case EMFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    default: return kErrorOtherBase + error;
  }
}

}  // namespace

OpenStatus OpenFile(const std::string& path, Access access, Share share, Creation creation,
                    Handle& handle, int64_t& size) {
  handle = kNoHandle;
  size = 0;
  if (const FileFault* fault = ArmedFault(FileOp::kOpen)) return OpenStatus(FaultError(fault->error));
  DWORD desired = 0;
  switch (access) {
    case Access::kRead: desired = GENERIC_READ; break;
    case Access::kWrite: desired = GENERIC_WRITE; break;
    case Access::kReadWrite: desired = GENERIC_READ | GENERIC_WRITE; break;
  }
  const DWORD disposition = creation == Creation::kCreateAlways ? CREATE_ALWAYS : OPEN_EXISTING;
  // A directory cannot be opened without FILE_FLAG_BACKUP_SEMANTICS: access denied.
  HANDLE file = ::CreateFileA(path.c_str(), desired, ShareFlags(share), nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return OpenStatus(TranslateError(::GetLastError()));
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(file, &length)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    return OpenStatus(TranslateError(error));
  }
  handle.native = reinterpret_cast<intptr_t>(file);
  size = length.QuadPart;
  return OpenStatus();
}

// A pipe, a console or a device is no disk file: refused. CreateFile does
// not wait for a pipe's other end, so the open itself cannot hang.
OpenStatus OpenRegularFile(const std::string& path, Share share, Handle& handle,
                           int64_t& size) {
  const OpenStatus status =
      OpenFile(path, Access::kRead, share, Creation::kOpenExisting, handle, size);
  if (!status.Ok()) return status;
  if (::GetFileType(Native(handle)) != FILE_TYPE_DISK) {
    ::CloseHandle(Native(handle));
    handle = kNoHandle;
    size = 0;
    return OpenStatus(kErrorAccessDenied);
  }
  return status;
}

int64_t ReadAt(Handle handle, void* dest, size_t count, int64_t offset) {
  if (auto f = ArmedFault(FileOp::kRead)) return FaultedRead(*f, ReadAt, handle, dest, count, offset);
  auto* out = static_cast<char*>(dest);
  size_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    OVERLAPPED position = At(offset + static_cast<int64_t>(done));
    DWORD got = 0;
    if (!::ReadFile(Native(handle), out + done, chunk, &got, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

bool WriteAt(Handle handle, const void* src, size_t count, int64_t offset) {
  if (auto f = ArmedFault(FileOp::kWrite)) return FaultedWrite(*f, WriteAt, handle, src, count, offset);
  const auto* in = static_cast<const char*>(src);
  size_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    OVERLAPPED position = At(offset + static_cast<int64_t>(done));
    DWORD put = 0;
    if (!::WriteFile(Native(handle), in + done, chunk, &put, &position) || put == 0) return false;
    done += put;
  }
  return true;
}

int64_t SizeOf(Handle handle) {
  if (ArmedFault(FileOp::kSize)) return -1;
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(Native(handle), &length)) return -1;
  return length.QuadPart;
}

bool CloseFile(Handle handle) {
  if (ArmedFault(FileOp::kClose)) {
    ::CloseHandle(Native(handle));
    return false;
  }
  return ::CloseHandle(Native(handle)) != 0;
}

bool DeletePath(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

// LockFile never waits: it fails at once when another handle holds the range.
// A Windows tosser that locks byte 0 of the .jhr and Quillmar keep each other out.
bool LockRange(Handle handle, int64_t offset, int64_t length) {
  if (ArmedFault(FileOp::kLock)) return false;
  const OVERLAPPED from = At(offset);
  const OVERLAPPED span = At(length);
  return ::LockFile(Native(handle), from.Offset, from.OffsetHigh, span.Offset, span.OffsetHigh) != 0;
}

void UnlockRange(Handle handle, int64_t offset, int64_t length) {
  const OVERLAPPED from = At(offset);
  const OVERLAPPED span = At(length);
  ::UnlockFile(Native(handle), from.Offset, from.OffsetHigh, span.Offset, span.OffsetHigh);
}

// Every entry that is not a directory is a file here, whatever its attributes
// (hidden, system, read-only, archive).
bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  std::string pattern = directory.empty() ? std::string(".") : directory;
  if (!IsSeparator(pattern.back()) && pattern.back() != ':') pattern += kSeparator;
  pattern += "*";
  WIN32_FIND_DATAA found{};
  HANDLE scan = ::FindFirstFileA(pattern.c_str(), &found);
  if (scan == INVALID_HANDLE_VALUE) {
    // An empty directory still has "." and "..", except a drive's root.
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
  }
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const bool directoryEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entries.push_back({name, directoryEntry ? EntryKind::kDirectory : EntryKind::kFile});
  } while (::FindNextFileA(scan, &found));
  ::FindClose(scan);
  return true;
}

bool Probe(const std::string& path, EntryKind& kind) {
  const DWORD attributes = ::GetFileAttributesA(path.empty() ? "." : path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kDirectory : EntryKind::kFile;
  return true;
}

bool StatFile(const std::string& path, int64_t& size, int64_t& modified) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  modified = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                  data.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool RenamePath(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool CanWriteDirectory(const std::string& path) {
  const std::string directory = path.empty() ? std::string(".") : path;
  const DWORD attributes = ::GetFileAttributesA(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  // The read-only attribute of a directory does not forbid creating files
  // in it, and access lists are not worth reading: create a file and let
  // the system remove it when it is closed.
  const std::string probe = directory + (IsSeparator(directory.back()) ? "" : "\\") +
                            ".quillmar-write-test." + std::to_string(::GetCurrentProcessId());
  HANDLE file = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

// Windows always names the executable: invokedAs is not needed.
std::string ExecutablePath(std::string_view /*invokedAs*/) {
  std::string buffer(MAX_PATH, '\0');
  while (true) {
    const DWORD length =
        ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= 32768) return std::string();  // longer than any Windows path
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace qm::fs
