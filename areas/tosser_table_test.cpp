// tosser_table_test.cpp -- every tosser type keeps its reader's row, its pair
// of catalogue messages, its path rule and its file's name; the file a
// missing configuration is reported as; and each kind of tosser finds its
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
    const char* fileName;
  };
  const Case cases[] = {
      {kTosserFastEcho, Message::kFastEchoNotFound, Message::kFastEchoNotUsable, true,
       "fastecho.cfg"},
      {kTosserGEcho, Message::kGEchoNotFound, Message::kGEchoNotUsable, true, "areafile.ge"},
      {kTosserAreasBbs, Message::kAreasBbsNotFound, Message::kAreasBbsNotUsable, true,
       "areas.bbs"},
      {kTosserIMail, Message::kIMailNotFound, Message::kIMailNotUsable, true, "imail.ar"},
      {kTosserFMail, Message::kFMailNotFound, Message::kFMailNotUsable, true, "fmail.ar"},
      {kTosserWaterGate, Message::kWaterGateNotFound, Message::kWaterGateNotUsable, true,
       "areabase.tdb"},
      {kTosserAltair, Message::kAltairNotFound, Message::kAltairNoAreas, true, nullptr},
      {kTosserCrashMail, Message::kCrashMailNotUsable, Message::kCrashMailNotUsable, false,
       "crashmail.prefs"},
      {kTosserFidoConfig, Message::kFidoconfigNotUsable, Message::kFidoconfigNotUsable, false,
       nullptr},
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
    EXPECT_STREQ(kind->fileName, c.fileName);
  }
  for (int32_t type : {-1, 9, 255}) EXPECT_EQ(FindTosserKind(type), nullptr) << type;
}

// A missing configuration is reported as the file the reader looked for:
// the path itself when it is a file, else the tosser's file in the folder;
// fidoconfig's path is always its file, the registry none.
TEST(TosserTableTest, TheFileLookedForNamesTheTossersFile) {
  testing::ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("tosser/mine.cfg", "x"));
  const std::string folder = dir.File("tosser");
  const std::string file = dir.File("tosser/mine.cfg");
  const std::string inFolder = folder + fs::kSeparator;
  for (const TosserKind& kind : TosserKinds()) {
    SCOPED_TRACE(kind.name);
    if (kind.fileName != nullptr) {
      EXPECT_EQ(TosserFileLookedFor(kind.type, folder), inFolder + kind.fileName);
      EXPECT_EQ(TosserFileLookedFor(kind.type, file), file);
    }
  }
  EXPECT_EQ(TosserFileLookedFor(kTosserFidoConfig, folder), folder);
  EXPECT_EQ(TosserFileLookedFor(kTosserAltair, folder), "");
  EXPECT_EQ(TosserFileLookedFor(-1, folder), "");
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
