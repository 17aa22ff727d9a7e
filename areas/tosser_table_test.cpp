// tosser_table_test.cpp -- every tosser type keeps its reader's row, its pair
// of catalogue messages and its path rule, and each kind of tosser finds its
// import list where it always has: in the configured folder, beside a
// CrashMail prefs file, or at a fidoconfig's ImportLog.
#include "areas/tosser_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "config/messages.h"  // the catalogue's names for the numbers in the table
#include "support/file_system.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

TEST(TosserTableTest, EachTosserTypeMapsAsBefore) {
  struct Case {
    int32_t type;
    Message missing;
    Message notUsable;
    bool pathNamesFolder;
  };
  const Case cases[] = {
      {kTosserFastEcho, Message::kFastEchoNotFound, Message::kFastEchoNotUsable, true},
      {kTosserGEcho, Message::kGEchoNotFound, Message::kGEchoNotUsable, true},
      {kTosserAreasBbs, Message::kAreasBbsNotFound, Message::kAreasBbsNotUsable, true},
      {kTosserIMail, Message::kIMailNotFound, Message::kIMailNotUsable, true},
      {kTosserFMail, Message::kFMailNotFound, Message::kFMailNotUsable, true},
      {kTosserWaterGate, Message::kWaterGateNotFound, Message::kWaterGateNotUsable, true},
      {kTosserAltair, Message::kAltairNotFound, Message::kAltairNoAreas, true},
      {kTosserCrashMail, Message::kCrashMailNotUsable, Message::kCrashMailNotUsable, false},
      {kTosserFidoConfig, Message::kFidoconfigNotUsable, Message::kFidoconfigNotUsable, false},
  };
  ASSERT_EQ(TosserKinds().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const TosserKind* kind = FindTosserKind(c.type);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->type, c.type);
    EXPECT_NE(kind->read, nullptr);
    EXPECT_EQ(kind->missingMessage, MessageNumber(c.missing));
    EXPECT_EQ(kind->notUsableMessage, MessageNumber(c.notUsable));
    EXPECT_EQ(kind->pathNamesFolder, c.pathNamesFolder);
  }
  for (int32_t type : {-1, 9, 255}) EXPECT_EQ(FindTosserKind(type), nullptr) << type;
}

TEST(TosserTableTest, WhereEachTosserLeavesItsImportList) {
  testing::ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("tosser/crashmail.prefs", "AREA DEFAULT JAM x\n"));
  const std::string folder = dir.File("tosser");
  // The folder as the run gives it (with the platform's separator) and as
  // the configuration's own path spells it.
  const std::string inFolder = folder + fs::kSeparator + kImportListFileName;
  const std::string inFolderAsSpelt = dir.File("tosser/") + kImportListFileName;
  struct Case {
    const char* name;
    int32_t type;
    std::string tosserPath;
    std::string importLogName;
    std::string expected;
  };
  const Case cases[] = {
      {"folder", kTosserFastEcho, folder, "", inFolder},
      {"folder with separator", kTosserIMail, dir.File("tosser/"), "", inFolderAsSpelt},
      {"CrashMail prefs file", kTosserCrashMail, dir.File("tosser/crashmail.prefs"), "",
       inFolderAsSpelt},
      {"CrashMail folder", kTosserCrashMail, folder, "", inFolder},
      {"CrashMail path that is not there", kTosserCrashMail, dir.File("none"), "",
       dir.File("none") + fs::kSeparator + kImportListFileName},
      {"fidoconfig ImportLog", kTosserFidoConfig, dir.File("tosser/config"), "/spool/import.log",
       "/spool/import.log"},
      {"fidoconfig without one", kTosserFidoConfig, dir.File("tosser/config"), "",
       inFolderAsSpelt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TosserKind* kind = FindTosserKind(c.type);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(ImportListPath(*kind, c.tosserPath, c.importLogName), c.expected);
  }
}

}  // namespace
}  // namespace qm
