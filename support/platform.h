// platform.h -- the names by which the builds for different systems tell
// themselves apart (support/platform_<system>.cpp).
#pragma once

namespace qm {

// The system's word in the banner: "Linux", "Win32"; "POSIX" on a POSIX
// system without words of its own.
extern const char kBannerSystem[];
// Value of the predefined configuration symbol "OS": "LINUX", "WIN32"; or
// "POSIX".
extern const char kOsSymbol[];
// The device that swallows output: "/dev/null" or "NUL".
extern const char kNullDevice[];

}  // namespace qm
