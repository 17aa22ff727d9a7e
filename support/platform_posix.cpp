// platform_posix.cpp -- the names of a build for a POSIX system that has no
// file of its own (a port gives its system's words in platform_<system>.cpp,
// as platform_linux.cpp does).
#include "support/platform.h"

namespace qm {

const char kBannerSystem[] = "POSIX";
const char kOsSymbol[] = "POSIX";
const char kNullDevice[] = "/dev/null";

}  // namespace qm
