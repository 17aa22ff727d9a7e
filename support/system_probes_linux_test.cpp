// system_probes_linux_test.cpp -- the Linux probes answer from /proc and the
// affinity mask; the processors a process may use follow its affinity.
#include "support/system_probes.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>

#include "support/system_services.h"

namespace qm {
namespace {

TEST(SystemProbesTest, ProcessorsFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(ProcessorsAvailable(), CPU_COUNT(&all));
  EXPECT_EQ(probes::AffinityProcessors(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(ProcessorsAvailable(), 1);
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(SystemProbesTest, ProcAnswers) {
  if (!std::filesystem::exists("/proc/self/exe")) GTEST_SKIP() << "no /proc";
  EXPECT_EQ(std::filesystem::path(probes::RunningExecutable()).filename(), "support_tests");
  const std::optional<int64_t> memory = probes::SystemMemoryAvailable();
  ASSERT_TRUE(memory.has_value());
  EXPECT_GT(*memory, 0);
}

}  // namespace
}  // namespace qm
