// base_formats_test.cpp -- the format table as the run reads it: no two rows
// claim one base type, switch or list; every row's switches are switches
// the program knows, each collects its value into its own list, and each
// "--" twin keeps the run going without naming a base; how a Hudson board is
// named on the command line, and whose folder a board area is linked in.
#include "driver/base_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver/area_dispatch.h"
#include "driver/run_state.h"
#include "support/command_line.h"
#include "support/paths.h"
#include "support/text.h"
#include "testing/run_state_reset.h"

namespace qm {
namespace {

// Checks the format table and the command line and folder rules that read it. The tests work on
// the global g_run, so the fixture resets it before and after each one, and the switch test resets
// it again between the runs inside its loop. The first two tests walk BaseFormats() instead of
// naming rows, so a new row is checked without edits here; the other two run fixed cases through
// ParseNamedBoard and SettleHudsonFolders.
class BaseFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetRunState(); }
  void TearDown() override { testing::ResetRunState(); }
};

TEST_F(BaseFormatsTest, RowsShareNoBaseTypeSwitchOrList) {
  // These sets live outside the loop so that a clash between two rows is caught as well as one
  // within a row; insert() reports a duplicate through a false second.
  std::set<uint8_t> types;
  std::set<std::string> switches;
  std::set<const std::vector<std::string>*> lists;
  for (const BaseFormat& format : BaseFormats()) {
    SCOPED_TRACE(format.name);
    EXPECT_TRUE(types.insert(format.baseType).second);
    EXPECT_EQ(FindBaseFormat(format.baseType), &format);
    EXPECT_NE(format.link, nullptr);
    for (const BaseSwitch& named : format.switches) {
      // Upper-cased first, so two switches that differ only in case count as the same one.
      EXPECT_TRUE(switches.insert(UpperCase(named.name)).second) << named.name;
      EXPECT_TRUE(switches.insert(UpperCase(named.keepGoing)).second) << named.keepGoing;
      // The member pointer is resolved against g_run and the address is stored, so two switches
      // fail here when they name the same list, whatever the lists contain.
      EXPECT_TRUE(lists.insert(&(g_run.*named.paths)).second) << named.name;
    }
  }
  EXPECT_NE(FindBaseFormat(kBaseBoard), nullptr);
  EXPECT_EQ(FindBaseFormat(kBasePassthrough), nullptr);
}

TEST_F(BaseFormatsTest, EachSwitchIsKnownAndCollectsIntoItsOwnList) {
  const std::vector<std::string_view> known = KnownSwitchTexts();
  const auto isKnown = [&](std::string_view text) {
    return std::find(known.begin(), known.end(), text) != known.end();
  };
  for (const BaseFormat& format : BaseFormats()) {
    for (const BaseSwitch& named : format.switches) {
      SCOPED_TRACE(named.name);
      EXPECT_TRUE(isKnown(named.name));
      EXPECT_TRUE(isKnown(named.keepGoing));

      testing::ResetRunState();
      SetCommandLine(std::vector<std::string>{named.name, "some-base"});
      EXPECT_EQ(UnknownArgument(), "");
      EXPECT_TRUE(BaseSwitchPresent());
      EXPECT_TRUE(BaseOrKeepGoingSwitchPresent());
      EXPECT_TRUE(AreaSwitchesPresent());
      ASSERT_TRUE(CollectAreas());
      // Naming a base must not also queue areas: the value belongs in the format's own list and
      // the area list stays empty.
      EXPECT_TRUE(g_run.AreasToLink.empty());
      // Looks at every list, not just the expected one, so a value that lands in a second list
      // fails too. For "/BN" only JamBases may hold "some-base".
      for (const BaseFormat& other : BaseFormats()) {
        for (const BaseSwitch& list : other.switches) {
          // Equal member pointers mean the same RunState list, which picks out the switch under
          // test.
          const std::vector<std::string> expected =
              list.paths == named.paths ? std::vector<std::string>{"some-base"}
                                        : std::vector<std::string>{};
          EXPECT_EQ(g_run.*list.paths, expected) << list.name;
        }
      }

      // The twin takes no value and names nothing: the import list is read.
      testing::ResetRunState();
      SetCommandLine(std::vector<std::string>{named.keepGoing});
      EXPECT_EQ(UnknownArgument(), "");
      EXPECT_FALSE(BaseSwitchPresent());
      EXPECT_TRUE(BaseOrKeepGoingSwitchPresent());
      EXPECT_FALSE(AreaSwitchesPresent());
    }
  }
}

TEST_F(BaseFormatsTest, AHudsonBoardIsNamedByItsNumberAndFolder) {
  struct Case {
    const char* value;
    int32_t board;  // -1: names no board
    const char* folder;
  };
  // The refused values fail at different checks. 501 is one past the highest board, 65539 would
  // become the valid board 3 if it were narrowed before the range check, and 123456 has its comma
  // at index 6, beyond the limit of 5, so its digits are never read.
  const Case cases[] = {
      {"3,/var/spool/fido/hmb", 3, "/var/spool/fido/hmb"},
      {"500,C:\\FIDO\\HMB\\", 500, "C:\\FIDO\\HMB\\"},
      {"007,hmb", 7, "hmb"},
      {"201,a,b", 201, "a,b"},  // the first comma ends the number
      {"12:C:\\HMB", -1, ""},
      {"/var/spool/fido/hmb", -1, ""},
      {"0,hmb", -1, ""},
      {"501,hmb", -1, ""},
      {"65539,hmb", -1, ""},   // not taken modulo 65536
      {"123456,hmb", -1, ""},
      {"3,", -1, ""},
      {",hmb", -1, ""},
      {"3 ,hmb", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::optional<NamedBoard> named = ParseNamedBoard(c.value);
    ASSERT_EQ(named.has_value(), c.board >= 0);
    // A refused value has no board or folder to compare.
    if (!named) continue;
    EXPECT_EQ(named->board, c.board);
    EXPECT_EQ(named->folder, c.folder);
  }
}

TEST_F(BaseFormatsTest, HudsonFolderWinsOverTheTossersFolder) {
  const auto area = [](uint8_t baseType, const std::string& folder) {
    AreaRecord record;
    record.BaseType = baseType;
    record.Board = 3;
    record.BaseFolder = folder;
    return record;
  };
  // One round without the sysop's folder and one with it, over the same three areas, so both
  // sources of a board's folder are covered.
  for (const std::string hudsonFolder : {"", "/srv/hmb/"}) {
    SCOPED_TRACE(hudsonFolder);
    Settings settings;
    settings.HudsonFolder = hudsonFolder;
    AreaList areas = {area(kBaseBoard, "C:\\FE\\HMB"), area(kBaseBoard, ""),
                      area(kBaseJam, "")};
    SettleHudsonFolders(areas, settings);
    EXPECT_EQ(areas[0].BaseFolder,
              hudsonFolder.empty() ? WithTrailingSeparator("C:\\FE\\HMB") : hudsonFolder);
    // Holds in both rounds: an area with no folder of its own ends up with exactly what the
    // setting holds, even when that is nothing.
    EXPECT_EQ(areas[1].BaseFolder, hudsonFolder);
    // Only board areas are settled, so the JAM area stays untouched even when the setting names a
    // folder.
    EXPECT_EQ(areas[2].BaseFolder, "");
    const BaseFormat* hudson = FindBaseFormat(kBaseBoard);
    ASSERT_NE(hudson, nullptr);
    EXPECT_EQ(hudson->Refusal(areas[0], settings), Message::kNone);
    EXPECT_EQ(hudson->Refusal(areas[1], settings),
              hudsonFolder.empty() ? Message::kHudsonNoFolder : Message::kNone);
    // areas[0] has a folder and was accepted just above, so the refusal now can only come from the
    // setting, which Refusal tests before it looks at the area.
    settings.LinkHudsonAreas = false;
    EXPECT_EQ(hudson->Refusal(areas[0], settings), Message::kBaseTypeNotLinked);
  }
}

}  // namespace
}  // namespace qm
