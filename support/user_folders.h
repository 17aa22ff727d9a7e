// user_folders.h -- what the search for an installed program's files asks
// the system about the user running it: whether the system has an installed
// layout at all, whether the user is root, and making his own folders.
#pragma once

#include <string>

namespace qm {

// Whether the program may be installed in the system's folders (an
// installed layout beside the portable one). On Windows the program's
// folder is the only place of its files.
extern const bool kInstalledLayout;

// Whether the program runs with the rights of the superuser (root); never
// on Windows, where nothing depends on it.
bool RunsAsSuperuser();

// Creates the directory and the parents it lacks, each for this user only
// (mode 0700 on POSIX, as the XDG rules ask); true when it exists afterwards.
bool CreateDirectories(const std::string& path);

}  // namespace qm
