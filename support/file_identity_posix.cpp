// file_identity_posix.cpp -- file identities on POSIX: stat's device and inode.
#include "support/file_identity.h"

#include <sys/stat.h>

namespace qm::fs {

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace qm::fs
