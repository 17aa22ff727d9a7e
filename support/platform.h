// platform.h -- the names by which the builds for different systems tell
// themselves apart (support/platform_<system>.cpp).
#pragma once

namespace qm {

// The system's word in the banner, "Linux" or "Win32".
extern const char kBannerSystem[];
// Value of the predefined configuration symbol "OS": "LINUX" or "WIN32".
extern const char kOsSymbol[];
// The device that swallows output: "/dev/null" or "NUL".
extern const char kNullDevice[];

}  // namespace qm
