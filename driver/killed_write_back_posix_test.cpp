// killed_write_back_posix_test.cpp -- the program killed (SIGKILL) at many
// moments of a JAM write-back: whatever the moment, nothing but reply fields
// and ModCounter changed, no 4-byte field is torn, and a rerun leaves the
// base as a run that was never interrupted does.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/jam/jam_format.h"
#include "support/endian.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"
#include "testing/write_back_checks.h"

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;

uint32_t ModCounterOf(const std::string& headerFile) {
  return GetU32LE(reinterpret_cast<const uint8_t*>(headerFile.data()) + kJamBaseModCounterOffset);
}

std::string WithoutModCounter(std::string headerFile) {
  headerFile.replace(kJamBaseModCounterOffset, 4, 4, '\0');
  return headerFile;
}

// Watches a header file while the program runs: the write-back has begun
// when ModCounter is raised (it is, before the first header is written),
// and is taken as done when the last bytes a whole run changes (in file
// order) hold their new value.
class WriteBackWatch {
 public:
  WriteBackWatch(const std::string& headerFile, uint32_t modCounter, size_t lastOffset,
                 std::string lastBytes)
      : fd_(::open(headerFile.c_str(), O_RDONLY | O_CLOEXEC)),
        modCounter_(modCounter),
        lastOffset_(lastOffset),
        lastBytes_(std::move(lastBytes)) {}
  ~WriteBackWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriteBackWatch(const WriteBackWatch&) = delete;
  WriteBackWatch& operator=(const WriteBackWatch&) = delete;

  void Look() {
    const auto now = Clock::now();
    if (!began_) {
      uint8_t counter[4];
      if (::pread(fd_, counter, 4, kJamBaseModCounterOffset) != 4 ||
          GetU32LE(counter) == modCounter_) {
        return;
      }
      began_ = now;
    }
    if (!done_) {
      std::string bytes(lastBytes_.size(), '\0');
      if (::pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(lastOffset_)) ==
              static_cast<ssize_t>(bytes.size()) &&
          bytes == lastBytes_) {
        done_ = now;
      }
    }
  }
  // True once `delay` has passed since the write-back began.
  bool Passed(Clock::duration delay) {
    Look();
    return began_ && Clock::now() - *began_ >= delay;
  }
  std::optional<Clock::time_point> Began() const { return began_; }
  std::optional<Clock::time_point> Done() const { return done_; }

 private:
  int fd_;
  uint32_t modCounter_;
  size_t lastOffset_;
  std::string lastBytes_;
  std::optional<Clock::time_point> began_;
  std::optional<Clock::time_point> done_;
};

// The parameter: linked by subject ("/SBN") rather than by reply identifiers.
class KilledWriteBackTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
    entries.push_back({1, " messages,"});
    entries.push_back({2, " links"});
    entries.push_back({5, " areas,"});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), entries));
    // A window of a few headers: the write-back is thousands of writes.
    testing::WriteLines(dir_.File("quillmar.ini"),
                        {"HeaderExtension JHR", "IndexExtension JDX", "ConsoleTitle F",
                         "WriteBufferSize 512"});
    testing::WriteJamBase(Base(), testing::UnlinkedJamThreads(
                                      2000, static_cast<uint32_t>(SecondsNow())));
    before_ = Header();
    index_ = testing::ReadJamFileBytes(Base() + ".jdx");
  }

  std::string Base() const { return dir_.File("base"); }
  std::string Header() const { return testing::ReadJamFileBytes(Base() + ".jhr"); }

  // Links the base; with `killNow`, kills the program when it says so.
  int Run(const std::function<bool()>& killNow = nullptr) {
    const std::vector<std::string> args = {"/basedir", dir_.Path(), GetParam() ? "/SBN" : "/BN",
                                           Base()};
    return testing::RunProgramKilled(testing::QuillmarBinary(), args, dir_.Path(), killNow)
        .exitCode;
  }

  testing::ScratchDirectory dir_;
  std::string before_, index_;
};

TEST_P(KilledWriteBackTest, AKillAtAnyMomentLeavesABaseTheRerunCompletes) {
  // The uninterrupted run, and again, watched: how long its write-back takes.
  ASSERT_EQ(Run(), 0);
  const std::string linked = Header();
  ASSERT_NE(WithoutModCounter(linked), WithoutModCounter(before_));
  size_t last = linked.size() - 1;
  while (linked[last] == before_[last]) --last;
  const size_t lastOffset = last - 3;
  const std::string lastBytes = linked.substr(lastOffset, 4);
  Clock::duration writeBack;
  {
    ASSERT_TRUE(dir_.WriteFile("base.jhr", before_));
    WriteBackWatch watch(Base() + ".jhr", ModCounterOf(before_), lastOffset, lastBytes);
    ASSERT_EQ(Run([&watch] { return watch.Passed(Clock::duration::max()); }), 0);
    ASSERT_TRUE(watch.Began());
    writeBack = watch.Done().value_or(Clock::now()) - *watch.Began();
  }

  // Kills at moments spread over the write-back, from the raised ModCounter on.
  constexpr int kKills = 12;
  int partly = 0;
  for (int i = 0; i < kKills; ++i) {
    const Clock::duration delay = writeBack * i / kKills;
    SCOPED_TRACE("killed " + std::to_string(i) + "/" + std::to_string(kKills) +
                 " into the write-back");
    ASSERT_TRUE(dir_.WriteFile("base.jhr", before_));
    int code;
    {
      WriteBackWatch watch(Base() + ".jhr", ModCounterOf(before_), lastOffset, lastBytes);
      code = Run([&watch, delay] { return watch.Passed(delay); });
    }
    EXPECT_TRUE(code == 0 || code == 128 + 9) << code;
    const std::string now = Header();
    EXPECT_EQ(testing::ReadJamFileBytes(Base() + ".jdx"), index_);
    EXPECT_EQ(testing::InterruptedWriteBackFault(before_, index_, linked, now), "");
    // ModCounter was raised before the first header was written; the rerun
    // finishes the links, and raises it again only when it writes.
    EXPECT_EQ(ModCounterOf(now), ModCounterOf(before_) + 1);
    const bool whole = WithoutModCounter(now) == WithoutModCounter(linked);
    if (!whole) ++partly;
    EXPECT_EQ(Run(), 0);
    const std::string rerun = Header();
    EXPECT_EQ(WithoutModCounter(rerun), WithoutModCounter(linked));
    EXPECT_EQ(ModCounterOf(rerun), ModCounterOf(before_) + (whole ? 1u : 2u));
    if (HasFailure()) return;
  }
  // Kills land inside the write-back, the first one at the latest.
  EXPECT_GE(partly, 1);
  RecordProperty("KillsInsideTheWriteBack", partly);
}

INSTANTIATE_TEST_SUITE_P(Modes, KilledWriteBackTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "BySubject" : "ByReplyIds";
                         });

}  // namespace
}  // namespace qm
