// base_formats_test.cpp -- the format table as the run reads it: no two rows
// claim one base type, switch or list; every row's switches are switches
// the program knows, each collects its value into its own list, and each
// "--" twin keeps the run going without naming a base.
#include "driver/base_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver/area_dispatch.h"
#include "driver/run_state.h"
#include "support/command_line.h"
#include "support/text.h"
#include "testing/run_state_reset.h"

namespace qm {
namespace {

class BaseFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetRunState(); }
  void TearDown() override { testing::ResetRunState(); }
};

TEST_F(BaseFormatsTest, RowsShareNoBaseTypeSwitchOrList) {
  std::set<uint8_t> types;
  std::set<std::string> switches;
  std::set<const std::vector<std::string>*> lists;
  for (const BaseFormat& format : BaseFormats()) {
    SCOPED_TRACE(format.name);
    EXPECT_TRUE(types.insert(format.baseType).second);
    EXPECT_EQ(FindBaseFormat(format.baseType), &format);
    EXPECT_NE(format.link, nullptr);
    for (const BaseSwitch& named : format.switches) {
      EXPECT_TRUE(switches.insert(UpperCase(named.name)).second) << named.name;
      EXPECT_TRUE(switches.insert(UpperCase(named.keepGoing)).second) << named.keepGoing;
      EXPECT_TRUE(lists.insert(&(g_run.*named.paths)).second) << named.name;
    }
  }
  // Hudson boards are linked from the area list only: no row, no switches.
  const BaseFormat* boards = FindBaseFormat(kBaseBoard);
  ASSERT_NE(boards, nullptr);
  EXPECT_NE(boards->link, nullptr);
  EXPECT_EQ(std::find_if(BaseFormats().begin(), BaseFormats().end(),
                         [](const BaseFormat& f) { return f.baseType == kBaseBoard; }),
            BaseFormats().end());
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
      EXPECT_TRUE(g_run.AreasToLink.empty());
      for (const BaseFormat& other : BaseFormats()) {
        for (const BaseSwitch& list : other.switches) {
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

}  // namespace
}  // namespace qm
