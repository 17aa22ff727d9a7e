// altair_run_posix_test.cpp -- Altair keeps its areas in the Windows
// registry: on this platform its configuration never opens (message 34,
// exit 1) and the import list stays as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/tosser_areas.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/file_checks.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

TEST(AltairRunTest, ConfigurationNeverOpensOnThisPlatform) {
  testing::ScratchDirectory dir;
  std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
  entries.push_back({34, "[m34]"});
  entries.push_back({35, "[m35]"});
  ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), entries));
  ASSERT_TRUE(dir.WriteFile("tosser/import.jam", "ECHO.JAM\r\n"));
  testing::WriteLines(dir.File("quillmar.ini"),
                      {"TosserType T" + std::to_string(kTosserAltair),
                       "TosserPath " + dir.File("tosser"), "ConsoleTitle no"});
  const testing::ProgramResult run = testing::RunQuillmar({"/basedir", dir.Path()}, dir.Path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(testing::Occurrences(run.output, "[m34]\n"), 1u) << run.output;
  EXPECT_EQ(testing::Occurrences(run.output, "[m35]"), 0u) << run.output;
  EXPECT_EQ(dir.ReadFile("tosser/import.jam"), "ECHO.JAM\r\n");
}

}  // namespace
}  // namespace qm
