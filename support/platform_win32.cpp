// platform_win32.cpp -- the names of the Windows build.
#include "support/platform.h"

namespace qm {

const char kBannerSystem[] = "Win32";
const char kOsSymbol[] = "WIN32";
const char kNullDevice[] = "NUL";

}  // namespace qm
