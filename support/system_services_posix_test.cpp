// system_services_posix_test.cpp -- SIGINT and SIGTERM count as Escape.
// (The affinity mask: system_probes_linux_test.cpp.)
#include <gtest/gtest.h>

#include <csignal>

#include "support/system_services.h"

namespace qm {
namespace {

TEST(SystemServicesTest, InterruptCountsAsEscape) {
  ConsoleStart();
  SetEscapeEndsProgram(false);
  EXPECT_FALSE(KeyPressed());  // the test's stdin is no terminal: no keys
  std::raise(SIGINT);
  EXPECT_TRUE(KeyPressed());
  EXPECT_TRUE(KeyPressed());  // stays pending until read
  EXPECT_EQ(ReadKey(), kEscapeKey);
  EXPECT_FALSE(KeyPressed());
  std::raise(SIGTERM);
  EXPECT_EQ(ReadKey(), kEscapeKey);
  ConsoleRestore();
  SetEscapeEndsProgram(true);
}

}  // namespace
}  // namespace qm
