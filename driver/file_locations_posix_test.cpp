// file_locations_posix_test.cpp -- the base directory check against a
// directory of /proc, where not even root can create a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/file_locations.h"

namespace qm {
namespace {

TEST(FileLocations, BaseDirectoryNobodyCanWriteIn) {
  if (!std::filesystem::exists("/proc/self")) GTEST_SKIP() << "no /proc on this system";
  FileLocations locations;
  locations.baseDirectory = "/proc/self/";
  EXPECT_FALSE(BaseDirectoryWritable(locations));
}

}  // namespace
}  // namespace qm
