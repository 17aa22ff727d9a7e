// user_folders_win32.cpp -- the user and his folders on Windows, where the
// program's folder is the only place of its files: nothing asks for them
// there, and the answers are the plain ones.
#include "support/user_folders.h"

#include <windows.h>

namespace qm {

const bool kInstalledLayout = false;

bool RunsAsSuperuser() { return false; }

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  // Each parent in turn; a drive (C:) or one that exists is left as it is.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && (!isSeparator(path[i]) || path[i - 1] == ':' || isSeparator(path[i - 1]))) {
      continue;
    }
    const std::string part = path.substr(0, i);
    if (!::CreateDirectoryA(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace qm
