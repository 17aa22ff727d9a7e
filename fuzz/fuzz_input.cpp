// fuzz_input.cpp -- the scratch folder and input splitting of the fuzz
// harnesses.
#include "fuzz/fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qm::fuzz {

// Gives the harnesses a folder of their own per process, named with the process id and created on
// first use, where an input can be stored for code that reads files. SplitParts and TakeWord cut
// one input into fields; JoinParts undoes SplitParts.
const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                       "/quillmar-fuzz-" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

std::string WriteScratchFile(const std::string& name, std::string_view bytes) {
  const std::string path = ScratchFolder() + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Closing flushes the buffer, so testing the stream afterwards also catches a late write
  // failure.
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

void ClearScratchFolder() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder(), error)) {
    std::filesystem::remove_all(entry.path(), error);
  }
}

std::vector<std::string> SplitParts(const uint8_t* data, size_t size, size_t parts) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> out;
  size_t from = 0;
  // Stops one short of the count, so the last part keeps further separators: three pieces split
  // into two parts give the first piece, then the other two still joined.
  while (out.size() + 1 < parts) {
    const size_t at = input.find(kPartSeparator, from);
    if (at == std::string_view::npos) break;
    out.emplace_back(input.substr(from, at - from));
    from = at + kPartSeparator.size();
  }
  out.emplace_back(input.substr(std::min(from, input.size())));
  // Missing parts become empty strings, so callers can index each requested part.
  out.resize(parts);
  return out;
}

std::string JoinParts(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kPartSeparator;
    out += parts[i];
  }
  return out;
}

// Lowest byte first, moving the caller's data and size along; bytes 01 02 alone give 0x0201.
uint32_t TakeWord(const uint8_t*& data, size_t& size) {
  uint32_t word = 0;
  for (int i = 0; i < 4 && size > 0; ++i) {
    word |= static_cast<uint32_t>(*data) << (8 * i);
    ++data;
    --size;
  }
  return word;
}

}  // namespace qm::fuzz
