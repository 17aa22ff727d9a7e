// file_checks.h -- small helpers for tests that look at files and outputs.
#pragma once

#include <cstddef>
#include <string>

namespace qm::testing {

// The whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// How often `what` occurs in `text` (overlapping occurrences count).
size_t Occurrences(const std::string& text, const std::string& what);

}  // namespace qm::testing
