// system_services_posix_test.cpp -- SIGINT and SIGTERM count as Escape; the
// processors a process may use follow its affinity.
#include <gtest/gtest.h>

#include <sched.h>

#include <csignal>

#include "support/system_services.h"

namespace qm {
namespace {

TEST(SystemServicesTest, ProcessorsFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(ProcessorsAvailable(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(ProcessorsAvailable(), 1);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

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
