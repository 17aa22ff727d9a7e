// file_system_posix.cpp -- the file calls of the platform layer on POSIX:
// open/pread/pwrite/fstat/fcntl/close/unlink/opendir.
#include "support/file_system.h"
#include "support/file_faults.h"
#include "support/system_figures.h"
#include "support/system_probes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

// Offsets of 64 bits on every build: a JAM header file passes 2 GiB at some
// seven million messages, and 32-bit systems need _FILE_OFFSET_BITS=64 for
// that (CMakeLists.txt).
static_assert(sizeof(off_t) >= 8, "file offsets of 64 bits are needed");

namespace qm::fs {

const bool kDriveColon = false;
const char kSeparator = '/';

namespace {

// Errors without a code of their own are shifted by kErrorOtherBase, so they cannot collide with
// the program's codes: on Linux EIO is 5 and becomes 1005, not kErrorAccessDenied.
int32_t TranslateError(int error) {
  switch (error) {
    case 0:
      return kErrorNone;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case ETXTBSY:
      return kErrorSharingViolation;
    default:
      return kErrorOtherBase + error;
  }
}

// The open functions store a plain int descriptor, so narrowing loses nothing; kNoHandle becomes
// -1, which system calls reject.
int Descriptor(Handle handle) { return static_cast<int>(handle.native); }

}  // namespace

// Linux has no share modes: `share` is not used (see Share).
OpenStatus OpenFile(const std::string& path, Access access, Share /*share*/, Creation creation,
                    Handle& handle, int64_t& size) {
  // Both outputs are reset before anything can fail, so every failing return leaves kNoHandle and
  // size 0.
  handle = kNoHandle;
  size = 0;
  if (ArmedFault(FileOp::kOpen)) return OpenStatus(TranslateError(errno));
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kWrite: flags |= O_WRONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
  }
  // Truncation happens inside open, before the checks below; the later fstat therefore reports
  // size 0 for a file that was emptied.
  if (creation == Creation::kCreateAlways) flags |= O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OpenStatus(TranslateError(errno));
  struct stat info {};
  // POSIX lets a directory be opened for reading, so it has to be recognised afterwards and
  // refused.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // The error is picked before close can change errno. If fstat failed, the zeroed info is no
    // directory and errno is used.
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return OpenStatus(TranslateError(error));
  }
  handle.native = fd;
  size = static_cast<int64_t>(info.st_size);
  return OpenStatus();
}

// O_NONBLOCK only for the open itself: a regular file reads the same with
// or without it, and it is taken off again before the file is used.
OpenStatus OpenRegularFile(const std::string& path, Share /*share*/, Handle& handle,
                           int64_t& size) {
  handle = kNoHandle;
  size = 0;
  if (ArmedFault(FileOp::kOpen)) return OpenStatus(TranslateError(errno));
  int fd;
  do {
    // O_NOCTTY keeps a terminal named by the path from becoming the controlling terminal of the
    // process.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OpenStatus(TranslateError(errno));
  // The type is asked of the open descriptor, not of the path, so the object checked is the one
  // that will be read even if the path is changed meanwhile.
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EACCES;
  } else {
    // The current flags are read first so that only O_NONBLOCK is cleared and the others stay as
    // they are.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    return OpenStatus(TranslateError(error));
  }
  handle.native = fd;
  size = static_cast<int64_t>(info.st_size);
  return OpenStatus();
}

// Repeats pread until count bytes are in or the file ends, so a short result means end of file:
// asking for 100 bytes with 40 left gives 40. After an error the result is -1 even if part of dest
// is already filled. The descriptor's own file position is neither used nor moved.
int64_t ReadAt(Handle handle, void* dest, size_t count, int64_t offset) {
  if (auto f = ArmedFault(FileOp::kRead)) return FaultedRead(*f, ReadAt, handle, dest, count, offset);
  auto* out = static_cast<char*>(dest);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(Descriptor(handle), out + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

// Continues after partial writes until everything is out. On false, some leading bytes may already
// be in the file.
bool WriteAt(Handle handle, const void* src, size_t count, int64_t offset) {
  if (auto f = ArmedFault(FileOp::kWrite)) return FaultedWrite(*f, WriteAt, handle, src, count, offset);
  const auto* in = static_cast<const char*>(src);
  size_t done = 0;
  while (done < count) {
    const ssize_t put = ::pwrite(Descriptor(handle), in + done, count - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without progress the loop would never end, so a write of nothing counts as a failure.
    if (put == 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

int64_t SizeOf(Handle handle) {
  if (ArmedFault(FileOp::kSize)) return -1;
  struct stat info {};
  if (::fstat(Descriptor(handle), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool CloseFile(Handle handle) {
  // The descriptor is closed even when a failure is asked for, so a test plan does not leak it.
  if (ArmedFault(FileOp::kClose)) { ::close(Descriptor(handle)); return false; }
  // An interrupted close counts as done and is not repeated: Linux has already released the
  // descriptor, and its number may belong to another open by then.
  return ::close(Descriptor(handle)) == 0 || errno == EINTR;
}

bool DeletePath(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {

// These locks belong to the process, not the handle: a second lock from the same process does not
// conflict, and closing any descriptor of the file drops them all. A length of 0 reaches to the
// end of the file, however far it grows.
bool SetLock(Handle handle, short type, int64_t offset, int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  int result;
  do {
    result = ::fcntl(Descriptor(handle), F_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

bool LockRange(Handle handle, int64_t offset, int64_t length) {
  if (ArmedFault(FileOp::kLock)) return false;
  return SetLock(handle, F_WRLCK, offset, length);
}

// Not passed through the fault hook, so unlocking is neither counted nor made to fail by a plan.
void UnlockRange(Handle handle, int64_t offset, int64_t length) {
  SetLock(handle, F_UNLCK, offset, length);
}

bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Symbolic links, and entries whose file system gives no type, stay kUnknown; Probe follows
    // the link and can settle them.
    EntryKind kind = EntryKind::kUnknown;
    if (entry->d_type == DT_DIR) {
      kind = EntryKind::kDirectory;
    } else if (entry->d_type == DT_REG) {
      kind = EntryKind::kFile;
    }
    entries.push_back({name, kind});
  }
  ::closedir(dir);
  return true;
}

bool Probe(const std::string& path, EntryKind& kind) {
  struct stat info {};
  if (::stat(path.empty() ? "." : path.c_str(), &info) != 0) return false;
  // Whatever is not a directory is reported as kFile, devices and FIFOs included.
  kind = S_ISDIR(info.st_mode) ? EntryKind::kDirectory : EntryKind::kFile;
  return true;
}

bool StatFile(const std::string& path, int64_t& size, int64_t& modified) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  size = static_cast<int64_t>(info.st_size);
  // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. The seconds are widened before the
  // multiplication, which would overflow 32 bits.
  modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

bool RenamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool CanWriteDirectory(const std::string& path) {
  const std::string directory = path.empty() ? std::string(".") : path;
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // Permission bits do not tell for root or a read-only file system: create
  // a file and remove it again.
  const std::string probe = directory + (directory.back() == '/' ? "" : "/") +
                            ".quillmar-write-test." + std::to_string(::getpid());
  // O_EXCL makes the open fail if the name exists, so no existing file is touched or later
  // unlinked; the process number in the name keeps concurrent programs apart.
  const int handle = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (handle < 0) return false;
  ::close(handle);
  ::unlink(probe.c_str());
  return true;
}

std::string ExecutablePath(std::string_view invokedAs) {
  std::string path = probes::RunningExecutable();
  if (!path.empty()) return path;
  const char* const pathVariable = std::getenv("PATH");
  char current[PATH_MAX + 1];
  // If the current directory cannot be found, the search is given an empty string for it.
  if (::getcwd(current, sizeof current) == nullptr) current[0] = '\0';
  path = SearchProgram(invokedAs, pathVariable != nullptr ? pathVariable : "/bin:/usr/bin", current,
                       [](const std::string& candidate) {
                         struct stat info {};
                         // Directories usually carry the execute bit too, so access alone would
                         // accept them.
                         return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                                ::access(candidate.c_str(), X_OK) == 0;
                       });
  if (path.empty()) return path;
  char resolved[PATH_MAX + 1];
  // If the links cannot be resolved, the path found by the search is returned as it is.
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace qm::fs
