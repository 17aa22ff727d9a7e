// run_flow.h -- one run of the program, from the switches to the exit code.
#pragma once

#include <string>

#include "support/platform.h"

namespace qm {

inline const std::string kBanner = std::string("Quillmar 1.1/") + kBannerSystem;
inline constexpr const char* kCatalogueMissingLine = "Quillmar.Lng does not exist or invalid!";
constexpr int kExitCatalogueMissing = 128;

// Runs the whole run flow. Every end is an exception: RunEnd (run_state.h)
// for the orderly ends with their exit codes, FatalError for a fatal failure.
[[noreturn]] void Run();

// Pieces of the run, for tests.
// "memavail": prints "MemAvail = N"; with a value prints the three capacity
// lines and ends the run (RunEnd 0); with none returns.
void MemoryReport();
// The help screen from the range in catalogue message 499; ends the run.
[[noreturn]] void HelpScreen();
// Base directory and configuration path from the program directory and the
// "/basedir", "-basedir", "/cfg", "-cfg" switches.
std::string SettleBaseDirectory();
std::string SettleConfigPath(const std::string& baseDirectory);
// "--version": "Quillmar VERSION (SYSTEM MACHINE)", needs no catalogue.
std::string VersionLine();

}  // namespace qm
