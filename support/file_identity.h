// file_identity.h -- which file a path leads to. Two paths name the same file
// when their identities are equal, whatever links, "." or ".." components or
// spellings lead there (the platform layer: *_posix.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm::fs {

// On POSIX the device and the inode number.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the object at a native path (see NativePath), links
// followed; nothing when there is none or it cannot be examined.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

}  // namespace qm::fs
