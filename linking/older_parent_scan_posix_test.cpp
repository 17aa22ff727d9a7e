// older_parent_scan_posix_test.cpp -- the second thread of a split scan of
// older messages keeps the run's signals off: SIGINT, SIGTERM and SIGHUP
// reach only the run's thread, which reads the Escape flag.
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>

#include "linking/older_parent_table.h"
#include "support/system_services.h"
#include "testing/link_fixture.h"

namespace qm {
namespace {

bool Blocked(int signal) {
  sigset_t current;
  sigemptyset(&current);
  ::pthread_sigmask(SIG_SETMASK, nullptr, &current);
  return sigismember(&current, signal) == 1;
}

TEST(OlderParentScan, SecondThreadBlocksTheRunSignals) {
  if (ProcessorsAvailable() < 2) GTEST_SKIP() << "one processor: the scan is not split";
  testing::LinkRun run;
  LinkContext context = run.Context("TEST.AREA");
  context.parallelScanEntries = 2;
  OlderParentTable table;
  std::atomic<int> watchedScans{0};
  std::atomic<int> helperScans{0};
  std::atomic<bool> helperBlocks{false};
  const OlderScan scan = [&](int64_t, int64_t, OlderParentTable::Finds&, std::stop_token,
                             bool watched) {
    if (watched) {
      ++watchedScans;
      EXPECT_FALSE(Blocked(SIGINT));   // the run's thread takes them
      EXPECT_FALSE(Blocked(SIGTERM));
    } else {
      ++helperScans;
      helperBlocks = Blocked(SIGINT) && Blocked(SIGTERM) && Blocked(SIGHUP);
    }
    return LinkOutcome::kDone;
  };
  EXPECT_EQ(ScanOlderMessages(context, 100, table, scan), LinkOutcome::kDone);
  EXPECT_EQ(watchedScans, 1);
  ASSERT_EQ(helperScans, 1);
  EXPECT_TRUE(helperBlocks);
  EXPECT_FALSE(Blocked(SIGINT));
}

}  // namespace
}  // namespace qm
