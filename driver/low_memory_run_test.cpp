// low_memory_run_test.cpp -- a whole run, in this process, with too little
// memory to hold an area's messages: the area counts as not linked (exit
// code 4, its tag kept in the import list) whether OnLowMemory links part of
// it or skips it; only ENDRUN ends the run, with its own code 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_flow.h"
#include "driver/run_state.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/file_checks.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"
#include "testing/run_state_reset.h"

namespace qm {
namespace {

using testing::Occurrences;
using testing::ReadWholeFile;

class LowMemoryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
    for (int32_t n : {21, 46, 47, 52}) entries.push_back({n, "<" + std::to_string(n) + ">"});
    entries.push_back({1, " messages,"});
    entries.push_back({2, " links"});
    entries.push_back({5, " areas,"});
    entries.push_back({2000, "<not linked>"});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), entries));
    std::filesystem::create_directories(dir_.File("jam"));
    testing::WriteLines(dir_.File("fido.cfg"),
                        {"EchoArea ONE.AREA " + dir_.File("jam/one") + " -b Jam",
                         "EchoArea TWO.AREA " + dir_.File("jam/two") + " -b Jam"});
  }
  void TearDown() override {
    SetMemoryAvailableForTests(-1);
    testing::ResetRunState();
  }

  // One run with the memory given (-1: the system's) and OnLowMemory as
  // written; returns the exit code, the console in output_.
  int Run(int32_t memory, const std::string& onLowMemory) {
    testing::ResetRunState();
    const auto date = static_cast<uint32_t>(SecondsNow());
    testing::WriteJamBase(dir_.File("jam/one"), testing::UnlinkedJamThread(date));
    testing::WriteJamBase(dir_.File("jam/two"), testing::UnlinkedJamThread(date));
    testing::WriteLines(dir_.File("import.jam"), {"ONE.AREA", "TWO.AREA"});
    testing::WriteLines(dir_.File("quillmar.ini"),
                        {"TosserType T8", "TosserPath " + dir_.File("fido.cfg"),
                         "HeaderExtension JHR", "IndexExtension JDX", "ConsoleTitle F",
                         "OnLowMemory " + onLowMemory});
    SetCommandLine(std::vector<std::string>{"/basedir", dir_.Path()});
    SetMemoryAvailableForTests(memory);
    int code = -1;
    ::testing::internal::CaptureStdout();
    try {
      qm::Run();
    } catch (const RunEnd& end) {
      code = end.exitCode;
    }
    output_ = ::testing::internal::GetCapturedStdout();
    SetMemoryAvailableForTests(-1);
    return code;
  }

  testing::ScratchDirectory dir_;
  std::string output_;
};

TEST_F(LowMemoryRunTest, AreasShortOfMemoryAreNotLinked) {
  struct Case {
    const char* onLowMemory;
    int32_t memory;
    int exitCode;
    const char* importList;
    const char* summary;
  };
  const Case cases[] = {
      // Enough memory: both areas linked, the import list deleted.
      {"GOON", -1, 0, nullptr, "2 areas, 6 messages,"},
      // Nothing fits: going on links what was kept (none), skipping gives
      // the area up; either way the areas are not linked and stay listed.
      // (The test catalogue's words: GOON, SKIP, STOP.)
      {"GOON", 100, 4, "ONE.AREA\r\nTWO.AREA\r\n", "0 areas,"},
      {"SKIP", 100, 4, "ONE.AREA\r\nTWO.AREA\r\n", "0 areas,"},
      // STOP ends the run after the first area, with its own code.
      {"STOP", 100, 2, "ONE.AREA\r\nTWO.AREA\r\n", "0 areas,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.onLowMemory) + " " + std::to_string(c.memory));
    EXPECT_EQ(Run(c.memory, c.onLowMemory), c.exitCode) << output_;
    EXPECT_EQ(Occurrences(output_, c.summary), 1u) << output_;
    if (c.importList == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(dir_.File("import.jam")));
    } else {
      EXPECT_EQ(ReadWholeFile(dir_.File("import.jam")), c.importList);
    }
    EXPECT_EQ(Occurrences(output_, "<not linked>"), c.exitCode == 4 ? 1u : 0u) << output_;
  }
}

}  // namespace
}  // namespace qm
