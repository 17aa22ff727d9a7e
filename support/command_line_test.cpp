// command_line_test.cpp -- switches per argument: the longest known switch
// text wins, values from the rest of the argument or from the next one.
#include "support/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void TearDown() override { SetCommandLine(std::vector<std::string>{}); }
};

TEST_F(CommandLineTest, NoArgumentsMeansNoSwitches) {
  SetCommandLine(std::vector<std::string>{});
  EXPECT_FALSE(HaveArguments());
  EXPECT_FALSE(SwitchPresent("/cfg"));
  EXPECT_EQ(SwitchNumber("memavail"), 0);
  EXPECT_EQ(SwitchText("/cfg"), "");
  EXPECT_EQ(CommandLineText(), "");
}

TEST_F(CommandLineTest, ArgvSkipsTheProgram) {
  char program[] = "/usr/E/quillmar";  // "/E" in the program path is no switch
  char arg[] = "/NOEXCL";
  char* argv[] = {program, arg, nullptr};
  SetCommandLine(2, argv);
  EXPECT_TRUE(HaveArguments());
  EXPECT_TRUE(SwitchPresent("/noexcl"));
  EXPECT_FALSE(SwitchPresent("/E"));
  EXPECT_EQ(CommandLineText(), "/NOEXCL");
}

TEST_F(CommandLineTest, ValuesAndPresence) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    bool present;
    const char* text;
  } cases[] = {
      // Value glued to the switch, case of the value kept.
      {{"/CFGD:\\cfg\\a.ini"}, "/cfg", true, "D:\\cfg\\a.ini"},
      // Value in the next argument, which is then not a switch.
      {{"/cfg", "/etc/fido/quillmar.ini"}, "/cfg", true, "/etc/fido/quillmar.ini"},
      {{"/cfg", "/etc/fido/quillmar.ini"}, "/E", false, ""},
      {{"-cfg", "/Etc/x.ini", "/E", "FIDO.*"}, "/E", true, "FIDO.*"},
      // Without a value the switch is present with an empty value.
      {{"/cfg"}, "/cfg", true, ""},
      // A longer known switch wins over the one it begins with.
      {{"/SBN/base/a"}, "/SBN", true, "/base/a"},
      {{"--BN"}, "/BN", false, ""},
      {{"--BN"}, "--BN", true, ""},
      {{"--help"}, "-help", false, ""},
      {{"--help"}, "--help", true, ""},
      {{"-NOEXCL"}, "-NOEXCL", true, ""},
      {{"/msgtolink", "100"}, "/MSGTOLINK", true, "100"},
      // The first occurrence gives the value.
      {{"/BN", "one", "/BN", "two"}, "/BN", true, "one"},
      // A value that holds a blank stays whole.
      {{"/BN/my bases/a"}, "/BN", true, "/my bases/a"},
      // Not a switch argument at all.
      {{"plain"}, "/E", false, ""},
      // Names the program does not know (configuration macros).
      {{"NODE", "2:5020/1"}, "node", true, "2:5020/1"},
      {{"NODE=x"}, "NODE", true, "=x"},
      {{"/BNX"}, "/B", false, ""},  // the argument is "/BN", not "/B"
      {{"/BNX"}, "/BNX", true, ""},
  };
  for (const Case& c : cases) {
    SetCommandLine(c.args);
    EXPECT_EQ(SwitchPresent(c.name), c.present) << c.name << " in " << CommandLineText();
    EXPECT_EQ(SwitchText(c.name), c.text) << c.name << " in " << CommandLineText();
  }
}

TEST_F(CommandLineTest, Numbers) {
  struct Case {
    std::vector<std::string> args;
    int32_t memavail;
  } cases[] = {
      {{"memavail", "123abc"}, 123},
      {{"memavail", "abc"}, 0},
      {{"memavail", "-1"}, -1},
      {{"MEMAVAIL1000000"}, 1000000},
      {{"memavail"}, 0},
      {{"/basedir", "x"}, 0},
  };
  for (const Case& c : cases) {
    SetCommandLine(c.args);
    EXPECT_EQ(SwitchNumber("memavail"), c.memavail) << CommandLineText();
  }
  // "memavail" takes the next argument only when it is a number.
  SetCommandLine({"memavail", "/E", "RU.*"});
  EXPECT_TRUE(SwitchPresent("/E"));
  EXPECT_EQ(SwitchText("/E"), "RU.*");
  SetCommandLine({"memavail", "5", "/msgtolink7"});
  EXPECT_EQ(SwitchNumber("memavail"), 5);
  EXPECT_EQ(SwitchNumber("/msgtolink"), 7);
}

TEST_F(CommandLineTest, SwitchTextsGivesEveryOccurrence) {
  const struct Case {
    std::vector<std::string> args;
    std::vector<std::string> bn;
  } cases[] = {
      {{}, {}},
      {{"/BN", "a"}, {"a"}},
      {{"/BN", "a", "/BN", "b"}, {"a", "b"}},
      {{"/BNa", "/SBN", "x", "/bn", "b", "/E", "/BN"}, {"a", "b"}},  // a value is no switch
      {{"/cfg", "/BN", "/BN", "c"}, {"c"}},
      {{"/BN"}, {""}},
  };
  for (const Case& c : cases) {
    SetCommandLine(c.args);
    EXPECT_EQ(SwitchTexts("/BN"), c.bn) << CommandLineText();
    EXPECT_EQ(SwitchText("/BN"), c.bn.empty() ? "" : c.bn.front());
  }
}

TEST_F(CommandLineTest, CommandLineTextQuotesBlanks) {
  SetCommandLine({"/BN", "my base", "/E"});
  EXPECT_EQ(CommandLineText(), "/BN \"my base\" /E");
}

// A value switch with no value at all is reported; a value glued on, in the
// next argument, or a switch that takes none is not.
TEST_F(CommandLineTest, SwitchWithoutValue) {
  struct Case {
    std::vector<std::string> args;
    const char* missing;
  } cases[] = {
      {{"/E"}, "/E"},
      {{"/cfg"}, "/cfg"},
      {{"/NOEXCL", "/BN"}, "/BN"},
      {{"/E", ""}, "/E"},     // "/E $AREA" with an empty variable
      {{"/E", "  "}, "/E"},
      {{"-basedir", "", "/E", "A"}, "-basedir"},
      {{"/E", "FIDO.*"}, ""},
      {{"/EFIDO.*"}, ""},
      {{"/cfg", "/noexcl"}, ""},  // the next word is the value
      {{"/NOEXCL", "--BN", "memavail"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SetCommandLine(c.args);
    EXPECT_EQ(SwitchWithoutValue(), c.missing) << CommandLineText();
  }
}

}  // namespace
}  // namespace qm
