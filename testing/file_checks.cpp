// file_checks.cpp -- small helpers for tests that look at files and outputs.
#include "testing/file_checks.h"

#include <fstream>
#include <iterator>

namespace qm::testing {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  if (what.empty()) return count;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
    ++count;
  }
  return count;
}

}  // namespace qm::testing
