// user_folders_posix.cpp -- the user and his folders on POSIX: geteuid, mkdir.
#include "support/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

const bool kInstalledLayout = true;

bool RunsAsSuperuser() { return ::geteuid() == 0; }

bool CreateDirectories(const std::string& path) {
  struct stat info {};
  if (path.empty()) return false;
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  // Each parent in turn, from the root down; one that exists is left as it is.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace qm
