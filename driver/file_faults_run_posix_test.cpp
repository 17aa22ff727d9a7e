// file_faults_run_posix_test.cpp -- a JAM write-back on a failing disk: every
// open, read, write, size query, lock and close of a run over a named base
// made to fail in turn (with an error, or after moving only some bytes),
// through the same entry the program takes (the linking asks no file size:
// the windows keep it). For each: the run ends as the
// program would report it, nothing but reply fields and ModCounter change,
// no 4-byte field is torn, and a rerun on a healthy disk leaves the base as
// an uninterrupted run does. The errors planned here and the fatal lines
// they give are this system's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/area_index.h"
#include "config/catalogue.h"
#include "driver/run_log.h"
#include "config/settings.h"
#include "driver/named_bases.h"
#include "driver/run_state.h"
#include "formats/jam/jam_format.h"
#include "support/command_line.h"
#include "support/endian.h"
#include "support/fatal_error.h"
#include "support/file_faults.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/file_checks.h"
#include "testing/program_runner.h"
#include "testing/run_state_reset.h"
#include "testing/write_back_checks.h"

namespace qm {
namespace {

using fs::FileFault;
using fs::FileOp;

constexpr int kNotLinked = 4;

uint32_t ModCounterOf(const std::string& headerFile) {
  return GetU32LE(reinterpret_cast<const uint8_t*>(headerFile.data()) + kJamBaseModCounterOffset);
}

std::string WithoutModCounter(std::string headerFile) {
  headerFile.replace(kJamBaseModCounterOffset, 4, 4, '\0');
  return headerFile;
}

// The parameter: linked by subject ("/SBN") rather than by reply identifiers.
class FileFaultsRunTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::vector<testing::CatalogueEntry> entries;
    for (int32_t n = 1; n <= 60; ++n) entries.push_back({n, "<" + std::to_string(n) + ">"});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("test.lng"), entries));
    const uint32_t date = static_cast<uint32_t>(SecondsNow());
    testing::WriteJamBase(Base(), testing::UnlinkedJamThreads(120, date));
    before_ = testing::ReadJamFileBytes(Base() + ".jhr");
    index_ = testing::ReadJamFileBytes(Base() + ".jdx");
    EXPECT_EQ(Run(), 0);
    linked_ = testing::ReadJamFileBytes(Base() + ".jhr");
    ASSERT_NE(WithoutModCounter(linked_), WithoutModCounter(before_));
    ASSERT_EQ(ModCounterOf(linked_), ModCounterOf(before_) + 1);
  }
  void TearDown() override { Reset(); }

  std::string Base() const { return dir_.File("base"); }
  void RestoreBase() const { ASSERT_TRUE(dir_.WriteFile("base.jhr", before_)); }

  void Reset() { testing::ResetRunState(); }

  // What the calls of the layer met during the linking.
  struct Calls {
    int64_t ofKind[fs::kFileOpKinds] = {};
    int64_t failed = 0;
  };

  // One run over the base as "/BN" names it: small windows, so that the
  // write-back takes many writes; no waiting for a lock. With `calls`, the
  // linking (not the loading of the catalogue or the log) runs under the
  // fault plan. Returns the exit code the program would end with; a fatal
  // end writes its report.
  int Run(const std::vector<FileFault>& faults = {}, Calls* calls = nullptr) {
    Reset();
    EXPECT_TRUE(g_catalogue.Init(dir_.File("test.lng")));
    std::filesystem::remove(dir_.File("run.log"));
    StartLog(dir_.File("run.log"), LOG_INFO | LOG_STAT | LOG_ERROR | LOG_SESSION | LOG_SUMMARY);
    g_settings.HeaderExtension = "jhr";
    g_settings.IndexExtension = "jdx";
    g_settings.ConsoleTitle = false;
    g_settings.HeaderBufferSize = 512;
    g_settings.WriteBufferSize = 256;
    g_settings.IndexBufferSize = 64;
    g_run.LockPatience = std::chrono::milliseconds(0);
    // The fault plan counts the file calls of one thread.
    g_run.ScanThreads = 1;
    AreaRecord spare;
    spare.BaseType = kBaseJam;
    spare.Kind = kKindEchomail;
    g_areaList.push_back(spare);
    AppendEmptyIndexEntry(g_areaIndex);
    (GetParam() ? g_run.JamSubjectBases : g_run.JamBases) = {Base()};
    int code = 0;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
      std::optional<fs::ScopedFileFaults> plan;
      if (calls != nullptr) plan.emplace(faults);
      try {
        LinkNamedBases();
      } catch (...) {
        if (plan) Count(*plan, *calls);
        throw;
      }
      if (plan) Count(*plan, *calls);
      if (g_run.AreasNotLinked > 0) code = kNotLinked;
    } catch (const FatalError& error) {
      code = error.code;
      WriteFatalReport(code);
    }
    console_ = ::testing::internal::GetCapturedStdout();
    errors_ = ::testing::internal::GetCapturedStderr();
    return code;
  }

  static void Count(const fs::ScopedFileFaults& plan, Calls& calls) {
    for (size_t op = 0; op < fs::kFileOpKinds; ++op) {
      calls.ofKind[op] = plan.Calls(static_cast<FileOp>(op));
    }
    calls.failed = plan.Failed();
  }

  testing::ScratchDirectory dir_;
  std::string before_, index_, linked_;
  std::string console_, errors_;
};

TEST_P(FileFaultsRunTest, EveryFailingCallLeavesABaseTheRerunCompletes) {
  struct Variant {
    const char* name;
    FileOp op;
    int error;
    int64_t shortCount;
  };
  const Variant variants[] = {
      {"open", FileOp::kOpen, EACCES, -1},
      {"read", FileOp::kRead, EIO, -1},
      {"short read", FileOp::kRead, EIO, 5},
      {"write", FileOp::kWrite, ENOSPC, -1},
      // A header is written from its start: cut after its ReplyTo.
      {"write cut after a field", FileOp::kWrite, ENOSPC,
       static_cast<int64_t>(kJamReplyToOffset) + 4},
      {"lock", FileOp::kLock, EAGAIN, -1},
      {"close", FileOp::kClose, EIO, -1},
  };
  // The calls of each kind in a whole run.
  RestoreBase();
  Calls whole;
  EXPECT_EQ(Run({}, &whole), 0);
  EXPECT_EQ(testing::ReadJamFileBytes(Base() + ".jhr"), linked_);
  EXPECT_GE(whole.ofKind[static_cast<size_t>(FileOp::kWrite)], 50) << "a write-back of many writes";

  for (const Variant& v : variants) {
    const int64_t total = whole.ofKind[static_cast<size_t>(v.op)];
    // Every call, or about a hundred spread over them.
    const int64_t step = std::max<int64_t>(1, total / 100);
    for (int64_t nth = 1; nth <= total; nth += step) {
      SCOPED_TRACE(std::string(v.name) + " #" + std::to_string(nth) + " of " +
                   std::to_string(total));
      RestoreBase();
      Calls calls;
      const int code = Run({FileFault{v.op, nth, v.error, v.shortCount}}, &calls);
      ASSERT_EQ(calls.failed, 1);
      const std::string log = testing::ReadWholeFile(dir_.File("run.log"));
      // How the program ends: a fatal report (exit code = its number, the
      // same line in the log and on standard error), the base reported as
      // not linked, or a whole run when the short read or the failed close
      // came where nothing depends on it.
      if (code >= kReadFault) {
        EXPECT_TRUE(code == kReadFault || code == kWriteFault) << code;
        const std::string line = " - Run-time error " + std::to_string(code) + ", block ";
        EXPECT_EQ(testing::Occurrences(log, line), 1u) << log;
        EXPECT_EQ(testing::Occurrences(errors_, line), 1u) << errors_;
      } else if (code == kNotLinked) {
        EXPECT_TRUE(v.op == FileOp::kOpen || v.op == FileOp::kLock || v.op == FileOp::kRead ||
                    v.op == FileOp::kSize)
            << console_;
        EXPECT_NE(log.find(g_run.CurrentAreaName + "<"), std::string::npos) << log;
      } else {
        EXPECT_EQ(code, 0);
      }
      const std::string now = testing::ReadJamFileBytes(Base() + ".jhr");
      EXPECT_EQ(testing::ReadJamFileBytes(Base() + ".jdx"), index_);
      EXPECT_EQ(testing::InterruptedWriteBackFault(before_, index_, linked_, now), "");
      // A healthy rerun finishes the links; ModCounter is raised by each run
      // that wrote, at least once in all.
      EXPECT_EQ(Run(), 0) << console_;
      const std::string rerun = testing::ReadJamFileBytes(Base() + ".jhr");
      EXPECT_EQ(WithoutModCounter(rerun), WithoutModCounter(linked_));
      const uint32_t raised = ModCounterOf(rerun) - ModCounterOf(before_);
      const bool firstRaised = ModCounterOf(now) != ModCounterOf(before_);
      EXPECT_TRUE(raised == 1 || (firstRaised && raised == 2)) << raised;
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FileFaultsRunTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "BySubject" : "ByReplyIds";
                         });

}  // namespace
}  // namespace qm
