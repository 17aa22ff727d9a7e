// crashmail_interop_posix_test.cpp -- the CrashMail reader against CrashMail II
// itself: the example preferences Debian ships read into the expected areas,
// and a preferences file of ours is accepted by crashmail, which creates its
// JAM bases exactly where the reader says the areas lie.
#include <gtest/gtest.h>

#include <unistd.h>

#include "areas/tosser_areas.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using Lines = std::vector<std::string>;

constexpr char kCrashMail[] = "/usr/bin/crashmail";
constexpr char kExamplePrefs[] = "/usr/share/doc/crashmail/example.prefs.gz";
constexpr char kGzip[] = "/usr/bin/gzip";

bool Executable(const char* path) { return ::access(path, X_OK) == 0; }

TEST(CrashMailInterop, ExamplePreferencesGiveTheirAreas) {
  if (::access(kExamplePrefs, R_OK) != 0 || !Executable(kGzip)) {
    GTEST_SKIP() << kExamplePrefs << " or " << kGzip << " is missing (install crashmail and gzip)";
  }
  testing::ScratchDirectory dir;
  const testing::ProgramResult gunzip = testing::RunProgram(kGzip, {"-dc", kExamplePrefs}, dir.Path());
  ASSERT_EQ(gunzip.exitCode, 0) << gunzip.errors;
  ASSERT_TRUE(dir.WriteFile("crashmail.prefs", gunzip.output));

  // By the folder (the default name) and by the file itself.
  for (const std::string& path : {dir.Path(), dir.File("crashmail.prefs")}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(LoadTosserAreas(kTosserCrashMail, path), kAreasRead);
    // The DEFAULT_A template is no area; the two echoes are exported to a
    // node and so are echomail; BAD is bad mail although it is an AREA.
    EXPECT_EQ(testing::DescribeAreas(g_areaList), (Lines{
                                                      "NETMAIL|/var/spool/ftn/msg/NETMAIL|A|1|3|1024|-1",
                                                      "BAD|/var/spool/ftn/msg/BAD|A|3|3|1024|-1",
                                                      "R20_INTRESSE|/var/spool/ftn/msg/R20_INTRESSE|A|0|3|1024|-1",
                                                      "R20_TRASHCAN|/var/spool/ftn/msg/R20_TRASHCAN|A|0|3|1024|-1",
                                                  }));
  }
}

TEST(CrashMailInterop, CrashMailAcceptsOurPreferencesAndUsesTheSamePaths) {
  if (!Executable(kCrashMail)) GTEST_SKIP() << kCrashMail << " is missing (install crashmail)";
  testing::ScratchDirectory dir;
  const std::vector<testing::SetupArea> areas = {
      {"FIDO.TEST", dir.File("jam/fidotest"), kKindEchomail, kBaseJam, 0, 'A'},
      {"LOCAL.CHAT", dir.File("jam/local"), kKindLocal, kBaseJam, 0, 'B'},
      {"NETMAIL", dir.File("msg/netmail/"), kKindNetmail, kBaseMsg, 0, 'A'},
  };
  ASSERT_TRUE(dir.WriteFile("jam/.keep", ""));
  ASSERT_TRUE(dir.WriteFile("msg/netmail/.keep", ""));
  const std::string prefs = testing::WriteTosserConfiguration(kTosserCrashMail, dir.Path(), areas);
  ASSERT_FALSE(prefs.empty());

  const testing::ProgramResult run = testing::RunProgram(kCrashMail, {"SETTINGS", prefs, "SCAN"}, dir.Path());
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(run.output.find("Configuration error"), std::string::npos) << run.output;

  ASSERT_EQ(LoadTosserAreas(kTosserCrashMail, prefs), kAreasRead);
  ASSERT_EQ(g_areaList.size(), 3u);
  for (const AreaRecord& area : g_areaList) {
    if (area.BaseType != kBaseJam) continue;
    SCOPED_TRACE(area.Tag);
    EXPECT_TRUE(::access((area.Path + ".jhr").c_str(), F_OK) == 0) << "crashmail made no base there";
  }
  EXPECT_EQ(g_areaList[0].Kind, kKindEchomail);
  EXPECT_EQ(g_areaList[1].Kind, kKindLocal);
  EXPECT_EQ(g_areaList[1].Group, 'B');
  EXPECT_EQ(g_areaList[2].Kind, kKindNetmail);
  EXPECT_EQ(g_areaList[2].BaseType, kBaseMsg);
}

}  // namespace
}  // namespace qm
