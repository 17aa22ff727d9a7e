// area_dispatch_linux_test.cpp -- an import list that cannot be rewritten is
// handed over; on Linux the file of a running program is such a file.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "driver/area_dispatch.h"
#include "driver/run_state.h"
#include "testing/config_fixture.h"
#include "testing/file_checks.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ReadWholeFile;
using testing::WriteLines;

class ImportListHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    g_settings = Settings{};
    g_run = RunState{};
  }

  testing::ScratchDirectory dir_;
};

// The file of a running program cannot be opened for writing (ETXTBSY), not
// even by root: an import list that is such a file cannot be rewritten.
class BusyFile {
 public:
  explicit BusyFile(const std::string& path) {
    std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // Wait until the program runs from the file.
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      std::error_code error;
      if (std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) == path) break;
      usleep(10000);
    }
  }
  ~BusyFile() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST_F(ImportListHandOverTest, ImportListThatCannotBeRewrittenIsHandedOver) {
  const std::string listPath = dir_.File("import.jam");
  const std::string handOver = dir_.File("handover.jam");
  struct Case {
    const char* name;
    uint32_t bits;
    bool setHandOver;
    bool oldHandOver;  // the hand-over file exists before, holding "OLD"
    bool appended;     // the list is appended to "OLD"
    bool listRemains;
  };
  const std::vector<Case> cases = {
      {"no hand-over file: left as it was", 0, false, false, false, true},
      {"created anew", 0, true, true, false, true},
      {"appended", kHandOverAppends, true, true, true, true},
      {"deleted after", kDeleteAfterHandOver, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BusyFile busy(listPath);
    ASSERT_TRUE(busy.Running());
    const std::string list = ReadWholeFile(listPath);
    std::filesystem::remove(handOver);
    if (c.oldHandOver) WriteLines(handOver, {"OLD"});
    g_run.ImportListPath = listPath;
    g_settings.ImportKeep = kKeepEchomail | c.bits;
    g_settings.ImportHandOver = c.setHandOver ? handOver : "";
    g_run.KeepList = {"RU.LINUX"};
    FinishImportList();
    EXPECT_EQ(std::filesystem::exists(listPath), c.listRemains);
    if (c.listRemains) {
      EXPECT_TRUE(ReadWholeFile(listPath) == list) << "the import list changed";
    }
    if (c.setHandOver) {
      EXPECT_TRUE(ReadWholeFile(handOver) == (c.appended ? "OLD\r\n" + list : list));
    } else {
      EXPECT_FALSE(std::filesystem::exists(handOver));
    }
  }
}

}  // namespace
}  // namespace qm
