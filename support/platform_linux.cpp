// platform_linux.cpp -- the names of the Linux build.
#include "support/platform.h"

namespace qm {

const char kBannerSystem[] = "Linux";
const char kOsSymbol[] = "LINUX";
const char kNullDevice[] = "/dev/null";

}  // namespace qm
