// buffered_file_posix_test.cpp -- system errors under an open file, made
// with the devices Linux offers for it.
#include <gtest/gtest.h>

#include "support/buffered_file.h"
#include "support/fatal_error.h"

namespace qm {
namespace {

TEST(BufferedFileTest, SystemErrorsAfterOpenAreFatal) {
  // /proc/self/mem opens but cannot be read at offset 0; /dev/full takes no
  // data. Both stand for a disk failing under an open file.
  BufferedFile unreadable;
  if (!unreadable.Open(kOpenRead, "/proc/self/mem", 1, 64).Ok()) {
    GTEST_SKIP() << "no /proc/self/mem";
  }
  char byte;
  try {
    unreadable.Read(&byte, 1);
    FAIL() << "read fault not reported";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, kReadFault);
  }
  unreadable.Close();

  BufferedFile full;
  if (!full.Open(kOpenWrite, "/dev/full", 1, 64).Ok()) GTEST_SKIP() << "no /dev/full";
  full.WriteText("data");
  try {
    full.Close();
    FAIL() << "write fault not reported";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, kWriteFault);
  }
}

}  // namespace
}  // namespace qm
