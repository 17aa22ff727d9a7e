// run_flow_posix_test.cpp -- a write fault ends the run with the fault's
// number, made with the Linux device that refuses every write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/catalogue_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ScratchDirectory;

TEST(RunFlow, WriteFaultEndsWithItsErrorNumber) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  ScratchDirectory dir;
  const std::vector<testing::CatalogueEntry> catalogue = {
      {17, " <unknown>"},
      {22, "<tosser 22>"},
      {1001, "LogFile"},
      {1012, "LogClasses,INFO,STAT,ERROR,SESSION,SUMMARY,LOOP"},
  };
  ASSERT_TRUE(testing::WriteCatalogue(dir.File("quillmar.lng"), catalogue));
  dir.WriteFile("quillmar.ini", "LogFile /dev/full\nLogClasses STAT\n");
  const testing::ProgramResult result =
      testing::RunQuillmar({"/basedir", dir.Path(), "/E", "NO.SUCH", "--BN"}, dir.Path());
  EXPECT_EQ(result.exitCode, 101);
  // The event is shown before its log line fails.
  EXPECT_EQ(result.output, "Quillmar 1.1/Linux\n<tosser 22>\nNO.SUCH <unknown>\n");
  EXPECT_FALSE(dir.Exists("quillmar.idx"));  // the run ended before the area index
}

}  // namespace
}  // namespace qm
