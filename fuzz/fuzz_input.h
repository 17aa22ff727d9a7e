// fuzz_input.h -- what the fuzz harnesses share: a private scratch folder per
// process, files written into it, and the input split into its parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::fuzz {

// Between the parts of an input that stands for several files.
inline constexpr std::string_view kPartSeparator = "\n--8<--\n";

// A folder of this process, made at the first call, ending with "/".
const std::string& ScratchFolder();

// Writes bytes to ScratchFolder() + name and returns the path; aborts when
// the file cannot be written (the harness could test nothing).
std::string WriteScratchFile(const std::string& name, std::string_view bytes);

// Removes every file of the scratch folder (not the folder).
void ClearScratchFolder();

// The input cut at every kPartSeparator; always at least `parts` parts
// (missing ones empty), the surplus joined to the last.
std::vector<std::string> SplitParts(const uint8_t* data, size_t size, size_t parts);

// Joins parts with kPartSeparator (for the seed writer).
std::string JoinParts(const std::vector<std::string>& parts);

// Takes the first bytes of an input as a small number (little-endian, as
// many as there are up to four), leaving the rest.
uint32_t TakeWord(const uint8_t*& data, size_t& size);

}  // namespace qm::fuzz
