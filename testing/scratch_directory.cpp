// scratch_directory.cpp -- what scratch directories do alike on every
// system; creating one is the platform's (program_runner_<system>.cpp).
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/program_runner.h"

namespace qm::testing {

ScratchDirectory::~ScratchDirectory() {
  // The overload with an error code does not throw for a failed removal, which a destructor must
  // not do; leftovers simply stay.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool ScratchDirectory::WriteFile(const std::string& name, const std::string& bytes) const {
  std::filesystem::path target(path_ + name);
  std::error_code ignored;
  // A name such as "a/b.txt" gets its directory first. A failure here shows up when the file is
  // opened.
  std::filesystem::create_directories(target.parent_path(), ignored);
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so a late write error still reaches the result.
  file.close();
  return static_cast<bool>(file);
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string ScratchDirectory::ReadFile(const std::string& name) const {
  std::ifstream file(path_ + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool ScratchDirectory::Exists(const std::string& name) const {
  return std::filesystem::exists(path_ + name);
}

}  // namespace qm::testing
