// config_reader_test.cpp -- the configuration reader over small files:
// conditions, symbols and macros, includes, echo and exit, application and
// section lines, and the collected error lines.
#include "config/config_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_items.h"
#include "support/command_line.h"
#include "support/paths.h"
#include "support/platform.h"
#include "testing/config_fixture.h"

namespace qm {
namespace {

// Thrown by the fixture's ExitProgram, so that "#EXIT" unwinds out of Run instead of ending the
// test process; the exit code travels with it.
struct ExitCalled {
  int code;
};

// A reader over a few items: "L" collects the lines it is given (so a test
// sees which lines were processed), plus a number, a string and an on/off.
class ConfigReaderTest : public ::testing::Test {
 protected:
  // The items are bound to the addresses of the fixture's own variables, so a test runs the reader
  // and then looks at list_, number_, text_ and flag_.
  ConfigReaderTest() {
    AddStringList(&items_, "L", &list_);
    AddNumber(&items_, "Num", &number_);
    AddString(&items_, "Str", &text_);
    AddBool(&items_, "Flag", &flag_);
    reader_.ExitProgram = [](int code) { throw ExitCalled{code}; };
  }
  // The command line set by a test outlives the fixture object. Emptying it here keeps switches
  // such as "-Debug" from answering "#IFDEF" or "${-NAME}" in a later test.
  ~ConfigReaderTest() override { SetCommandLine(std::vector<std::string>{}); }

  // Returns the path of the file, which tests use in "#INCLUDE" lines and in the error texts they
  // expect.
  std::string Write(const std::string& name, const std::vector<std::string>& lines) {
    return testing::WriteLines(dir_.File(name), lines);
  }

  // Runs the reader over a file of these lines.
  uint8_t RunLines(const std::vector<std::string>& lines) {
    // Calls within one test write the same main.ini and go through the same reader_ and list_, so
    // a test that loops must clear what it compares.
    return RunFile(Write("main.ini", lines));
  }

  uint8_t RunFile(const std::string& path) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failed open Run still ends, since AtEnd is true when no file is
    // open.
    EXPECT_TRUE(file_.Open(path).Ok());
    const uint8_t result = reader_.Run(file_, items_);
    file_.Close();
    return result;
  }

  testing::ScratchDirectory dir_;
  std::ostringstream console_;
  // Must stay declared below console_: the reader keeps a reference to that stream, and members
  // are built in order of declaration and destroyed in reverse.
  ConfigReader reader_{"Quillmar", console_};
  ConfigFile file_;
  ItemSet items_;
  std::vector<std::string> list_;
  int32_t number_ = 0;
  std::string text_;
  bool flag_ = false;
};

TEST_F(ConfigReaderTest, KeyLinesSetTheirItems) {
  // A key ends at a blank or at "=", its case does not count, and the blanks and "=" signs before
  // the value are dropped: "L==b" gives "b". Blanks inside a value stay. The result 1 is
  // kRunReachedEnd.
  EXPECT_EQ(RunLines({"Num=5", "  str   =  two words  ", "FLAG Yes", "L a", "L==b", ""}), 1);
  EXPECT_EQ(number_, 5);
  EXPECT_EQ(text_, "two words");
  EXPECT_TRUE(flag_);
  EXPECT_EQ(list_, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(reader_.ErrorMessages.empty());
}

TEST_F(ConfigReaderTest, ErrorsNameTheFileAndLineAndKeepTheRawLine) {
  const std::string path = Write("main.ini", {"; comment", "Unknown=1", "", "Num=abc ; bad",
                                              "[Section]", "Section", "[L]", "Num=7"});
  RunFile(path);
  EXPECT_EQ(number_, 7);
  EXPECT_EQ(reader_.ErrorMessages,
            (std::vector<std::string>{"Error in " + path + ", line 2: unknown key Unknown",
                                      "Error in " + path + ", line 4: bad value for Num",
                                      "Error in " + path + ", line 6: unknown key Section"}));
  // The second entry still has the "; bad" that preprocessing strips, because the line is kept as
  // it stood in the file.
  EXPECT_EQ(reader_.ErrorLines,
            (std::vector<std::string>{"Unknown=1", "Num=abc ; bad", "Section"}));
}

TEST_F(ConfigReaderTest, LineEndsOfEveryKindCount) {
  const std::string path = dir_.File("mixed.ini");
  testing::WriteLines(path, {"L=a\r\nBad1\nL=b\rBad2"}, "");
  RunFile(path);
  EXPECT_EQ(list_, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reader_.ErrorMessages,
            (std::vector<std::string>{"Error in " + path + ", line 2: unknown key Bad1",
                                      "Error in " + path + ", line 4: unknown key Bad2"}));
}

TEST_F(ConfigReaderTest, ApplicationLinesApplyOnlyToThisProgram) {
  // The text after the program name is handled as a line of its own, so it may be a key line or a
  // directive such as "#DEFINE". Lines for another program are dropped before their key is looked
  // up, which is why "Junk" gives no error.
  RunLines({"APPLICATION Quillmar L=a", "application QUILLMAR L b", "APPLICATION Other L=c",
            "APPLICATION Other Junk", "APPLICATION Quillmar #DEFINE X=1", "L=${X}"});
  EXPECT_EQ(list_, (std::vector<std::string>{"a", "b", "1"}));
  EXPECT_TRUE(reader_.ErrorMessages.empty());
}

// One file and the values "L" must have collected from it, in order. Each branch adds a different
// letter, so the list shows which branches ran.
struct ConditionCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> processed;
};

// The first "#ELSE" runs if no earlier branch of its block did, and further ones flip the state.
// In "false, elseif true, else, else", b runs, the first "#ELSE" skips c and the second turns
// processing on again for d. Inside a skipped block nothing turns processing on.
TEST_F(ConfigReaderTest, ConditionalBlocks) {
  // "#IF" compares the texts on both sides of "==" as they stand after macros are replaced, so
  // case and blanks count. A line without "==" is false, also after NOT. "#IFDEF" asks the items
  // and not the symbols: Foo from "#DEFINE" counts as undefined.
  const std::vector<ConditionCase> cases = {
      {"equal texts without blanks", {"#IF ${OS}==" + std::string(kOsSymbol), "L=a", "#ELSE", "L=b", "#ENDIF"}, {"a"}},
      {"blanks around == count", {"#IF ${OS} == " + std::string(kOsSymbol), "L=a", "#ELSE", "L=b", "#ENDIF"}, {"b"}},
      {"NOT with different texts", {"#IF NOT A==B", "L=a", "#ENDIF"}, {"a"}},
      {"NOT with equal texts", {"#if not A==A", "L=a", "#else", "L=b", "#endif"}, {"b"}},
      {"NOT without ==", {"#IF NOT A", "L=a", "#ELSE", "L=b", "#ENDIF"}, {"b"}},
      {"no ==", {"#IF A", "L=a", "#ELSE", "L=b", "#ENDIF"}, {"b"}},
      {"empty #IF", {"#IF", "L=a", "#ENDIF", "L=b"}, {"b"}},
      {"case counts", {"#IF a==A", "L=a", "#ENDIF"}, {}},
      {"outside any block",
       {"#ELSE", "L=a", "#ELSEIF A==B", "L=b", "#ENDIF", "L=c"},
       {"a", "b", "c"}},
      {"true, else", {"#IF A==A", "L=a", "#ELSE", "L=b", "#ENDIF", "L=c"}, {"a", "c"}},
      {"false, else", {"#IF A==B", "L=a", "#ELSE", "L=b", "#ENDIF", "L=c"}, {"b", "c"}},
      {"false, elseif true, else",
       {"#IF A==B", "L=a", "#ELSEIF A==A", "L=b", "#ELSE", "L=c", "#ENDIF"},
       {"b"}},
      {"true, elseif true, else",
       {"#IF A==A", "L=a", "#ELSEIF A==A", "L=b", "#ELSE", "L=c", "#ENDIF"},
       {"a"}},
      {"true, elseif false, else",
       {"#IF A==A", "L=a", "#ELSEIF A==B", "L=b", "#ELSE", "L=c", "#ENDIF"},
       {"a"}},
      {"false, elseif false, else",
       {"#IF A==B", "L=a", "#ELSEIF A==B", "L=b", "#ELSE", "L=c", "#ENDIF"},
       {"c"}},
      {"second elseif taken",
       {"#IF 1==2", "L=a", "#ELSEIF 1==3", "L=b", "#ELSEIF 1==1", "L=c", "#ELSEIF 1==1", "L=d",
        "#ELSE", "L=e", "#ENDIF"},
       {"c"}},
      {"false, else, else: the second else flips back",
       {"#IF A==B", "L=a", "#ELSE", "L=b", "#ELSE", "L=c", "#ENDIF", "L=d"},
       {"b", "d"}},
      {"true, else, else: the second else flips back",
       {"#IF A==A", "L=a", "#ELSE", "L=b", "#ELSE", "L=c", "#ENDIF", "L=d"},
       {"a", "c", "d"}},
      {"each further else flips again",
       {"#IF A==A", "L=a", "#ELSE", "L=b", "#ELSE", "L=c", "#ELSE", "L=d", "#ENDIF"},
       {"a", "c"}},
      {"false, elseif true, else, else",
       {"#IF A==B", "L=a", "#ELSEIF A==A", "L=b", "#ELSE", "L=c", "#ELSE", "L=d", "#ENDIF"},
       {"b", "d"}},
      {"true, elseif true, else, else",
       {"#IF A==A", "L=a", "#ELSEIF A==A", "L=b", "#ELSE", "L=c", "#ELSE", "L=d", "#ENDIF"},
       {"a", "d"}},
      {"true, else, elseif true: the elseif does not run",
       {"#IF A==A", "L=a", "#ELSE", "L=b", "#ELSEIF A==A", "L=c", "#ENDIF"},
       {"a"}},
      {"true, elseif false, elseif true: the second elseif does not run",
       {"#IF A==A", "L=a", "#ELSEIF A==B", "L=b", "#ELSEIF A==A", "L=c", "#ENDIF"},
       {"a"}},
      {"false, elseif true, elseif true: only the first elseif runs",
       {"#IF A==B", "L=a", "#ELSEIF A==A", "L=b", "#ELSEIF A==A", "L=c", "#ENDIF"},
       {"b"}},
      {"second else inside a skipped block stays skipped",
       {"#IF A==B", "#IF A==A", "L=a", "#ELSE", "L=b", "#ELSE", "L=c", "#ENDIF", "#ENDIF",
        "L=d"},
       {"d"}},
      {"nested in a skipped block",
       {"#IF A==B", "#IF A==A", "L=a", "#ELSE", "L=b", "#ENDIF", "L=c", "#ELSE", "L=d", "#ENDIF"},
       {"d"}},
      {"nested in a processed block",
       {"#IF A==A", "#IF A==B", "L=a", "#ELSEIF A==A", "L=b", "#ENDIF", "L=c", "#ENDIF", "L=d"},
       {"b", "c", "d"}},
      {"elseif of a skipped enclosing block",
       {"#IF A==B", "#IF A==B", "L=a", "#ELSEIF A==A", "L=b", "#ELSE", "L=c", "#ENDIF", "#ENDIF"},
       {}},
      {"ifdef of an item that is set", {"Str=x", "#IFDEF Str", "L=a", "#ENDIF"}, {"a"}},
      {"ifdef of an empty string item", {"#IFDEF STR", "L=a", "#ELSE", "L=b", "#ENDIF"}, {"b"}},
      {"ifdef of a number item", {"#IFDEF num", "L=a", "#ENDIF"}, {"a"}},
      {"ifdef of an on/off item", {"#IFDEF Flag", "L=a", "#ENDIF"}, {"a"}},
      {"ifndef of a number item", {"#IFNDEF Num", "L=a", "#ELSE", "L=b", "#ENDIF"}, {"b"}},
      {"ifdef of a defined symbol", {"#DEFINE Foo", "#IFDEF Foo", "L=a", "#ELSE", "L=b", "#ENDIF"},
       {"b"}},
      {"ifndef of an unknown name", {"#IFNDEF Nothing", "L=a", "#ENDIF"}, {"a"}},
      {"ifdef without a name", {"#IFDEF", "L=a", "#ELSE", "L=b", "#ENDIF"}, {"b"}},
      {"directives in skipped blocks do nothing",
       {"#IF A==B", "#DEFINE X=1", "#INCLUDE nowhere.ini", "#EOF", "#ECHO hidden", "#ENDIF",
        "L=${X}"},
       {""}},
      {"unclosed block", {"#IF A==B", "L=a"}, {}},
  };
  // Every case gets its own reader, items and console. Symbols, or the block that "unclosed block"
  // leaves open, would otherwise reach into the next case.
  for (const ConditionCase& c : cases) {
    std::vector<std::string> list;
    ItemSet items;
    AddStringList(&items, "L", &list);
    std::string str;
    // Num stays 0 and Flag false in all cases, yet both count as defined for "#IFDEF". The empty
    // Str does not, until a line such as "Str=x" fills it.
    int32_t num = 0;
    bool flag = false;
    AddString(&items, "Str", &str);
    AddNumber(&items, "Num", &num);
    AddBool(&items, "Flag", &flag);
    std::ostringstream console;
    ConfigReader reader("Quillmar", console);
    ConfigFile file;
    ASSERT_TRUE(file.Open(Write("cond.ini", c.lines)).Ok());
    reader.Run(file, items);
    file.Close();
    EXPECT_EQ(list, c.processed) << c.name;
    EXPECT_TRUE(reader.ErrorMessages.empty()) << c.name;
    // An empty console also proves the skipped directives inert: "#ECHO hidden" would have printed
    // its text, and "#INCLUDE nowhere.ini" its failure.
    EXPECT_EQ(console.str(), "") << c.name;
  }
}

TEST_F(ConfigReaderTest, ConditionsNestBeyond255Levels) {
  for (const bool outerTrue : {true, false}) {
    std::vector<std::string> lines;
    lines.push_back(outerTrue ? "#IF A==A" : "#IF A==B");
    for (int i = 0; i < 300; ++i) lines.push_back("#IF A==A");
    lines.push_back("L=inner");
    for (int i = 0; i < 300; ++i) lines.push_back("#ENDIF");
    lines.push_back("L=outer");
    lines.push_back("#ENDIF");
    lines.push_back("L=after");
    // list_ still holds the lines of the first pass.
    list_.clear();
    RunLines(lines);
    const std::vector<std::string> expected =
        outerTrue ? std::vector<std::string>{"inner", "outer", "after"}
                  : std::vector<std::string>{"after"};
    EXPECT_EQ(list_, expected);
    // Depth 0 shows that the "#IF" and "#ENDIF" lines of skipped blocks are paired as well;
    // otherwise an inner "#ENDIF" would close the outer block.
    EXPECT_EQ(reader_.ConditionDepth(), 0u);
  }
}

TEST_F(ConfigReaderTest, IfDefSeesTheCommandLine) {
  // "#IFDEF" also finds a switch of the command line, in any case of letters: "-debug" matches
  // "-Debug". Other stays undefined, because a "#DEFINE" symbol is not consulted.
  SetCommandLine(std::vector<std::string>{"/SBN", "base", "-Debug"});
  RunLines({"#IFDEF -debug", "L=a", "#ENDIF", "#IFNDEF -DEBUG", "L=b", "#ENDIF", "#DEFINE Other",
            "#IFDEF Other", "L=c", "#ENDIF"});
  EXPECT_EQ(list_, (std::vector<std::string>{"a"}));
}

TEST_F(ConfigReaderTest, PreprocessCommentsQuotesAndMacros) {
  // Must come before the local reader is built, since the constructor takes the environment into
  // the symbol table. The fixture's reader_ already exists and would not know the variable.
  testing::SetVariable("QM_READER_TEST_ENV", "from-env");
  std::ostringstream console;
  ConfigReader reader("Quillmar", console);
  reader.DoDefine("NAME=value");
  reader.DoDefine("SEMI a;b");
  // The value is a single opening quote and an x, so that a quote brought in by a macro can be
  // tested.
  reader.DoDefine("QUOTE=\"x");
  reader.DoDefine("CHAIN=<${NAME}>");
  reader.DoDefine("BLANK   =  spaced out");
  struct Case {
    const char* line;
    std::string expected;
  };
  // Inserted text is scanned like the rest of the line. "${SEMI}c" becomes "a;bc" and is cut at
  // the ";" to "a", while the quote from QUOTE shields both the ";" and the "${NAME}" after it. An
  // unknown name gives nothing, but "${}" and an unclosed "${NAME" stay as written. Braces nest:
  // in "${A{B}C}" the name runs to the last brace, so no "C}" is left over.
  const Case cases[] = {
      {"  Key = a  ; comment", "Key = a"},
      {"; whole line", ""},
      {"Key=\"a;b\" ; c", "Key=\"a;b\""},
      {"Key=\"unclosed ; not a comment", "Key=\"unclosed ; not a comment"},
      {"Key=${NAME}", "Key=value"},
      {"Key=${name}!", "Key=value!"},
      {"Key=${UNKNOWN_THING}x", "Key=x"},
      {"Key=\"${NAME}\" ${NAME}", "Key=\"${NAME}\" value"},
      {"Key=${}", "Key=${}"},
      {"Key=${}x", "Key=${}x"},
      {"Key=$NAME", "Key=$NAME"},
      {"Key=${NAME", "Key=${NAME"},
      {"Key=${N}", "Key="},
      {"Key=$", "Key=$"},
      {"Key=${SEMI}c", "Key=a"},
      {"Key=${QUOTE};${NAME}", "Key=\"x;${NAME}"},
      {"Key=${CHAIN}", "Key=<value>"},
      {"Key=${BLANK}", "Key=spaced out"},
      {"Key=${qm_reader_test_env}", "Key=from-env"},
      {"Key=${OS}", std::string("Key=") + kOsSymbol},
      {"Key=${APPLICATION}", "Key=QUILLMAR"},
      {"Key=${A{B}C}", "Key="},
      {"Key=   ${UNKNOWN}   ", "Key="},
  };
  for (const Case& c : cases) EXPECT_EQ(reader.Preprocess(c.line), c.expected) << c.line;
  EXPECT_EQ(reader.Preprocess("${RUNFROM}"), ProgramDirectory());
  // The environment belongs to the whole process, so the variable would show up in readers built
  // by later tests.
  testing::UnsetVariable("QM_READER_TEST_ENV");
}

TEST_F(ConfigReaderTest, SelfNamingSymbolsStop) {
  // The expected texts follow from the limit of 256 substitutions. SELF is replaced by itself each
  // time. PING and PONG take turns, and as 256 is even the line ends on "${PING}" again; an odd
  // limit would leave "${PONG}".
  reader_.DoDefine("SELF=${SELF}");
  reader_.DoDefine("GROW=a${GROW}");
  reader_.DoDefine("PING=${PONG}");
  reader_.DoDefine("PONG=${PING}");
  EXPECT_EQ(reader_.Preprocess("x${SELF}y"), "x${SELF}y");
  EXPECT_EQ(reader_.Preprocess("${PING}"), "${PING}");
  const std::string grown = reader_.Preprocess("${GROW}");
  // GROW adds one "a" per substitution, so the count alone would allow 256 of them plus the macro.
  // The line must stay within 255 characters; the next check looks at the first 200 and leaves
  // open where exactly the growth ends.
  EXPECT_LE(grown.size(), 255u);
  EXPECT_EQ(grown.substr(0, 200), std::string(200, 'a'));
}

TEST_F(ConfigReaderTest, MacrosFromTheCommandLine) {
  // The value of "${-NAME}" is the argument that follows the switch. One with a blank in it comes
  // back in quotes, and an absent switch gives the empty text, which "L" still adds as an entry.
  SetCommandLine(std::vector<std::string>{"-Tag", "FIDO.TEST", "-Title", "two words"});
  RunLines({"Str=${-TAG}", "L=${-title}", "L=${-absent}"});
  EXPECT_EQ(text_, "FIDO.TEST");
  EXPECT_EQ(list_, (std::vector<std::string>{"\"two words\"", ""}));
}

TEST_F(ConfigReaderTest, MacrosOfSettings) {
  // The symbol of an item is its name with a leading dot, and "${NUM}" finds it too. It goes
  // before a plain symbol: after "#DEFINE Num=9" the value is still 42. Defining ".NUM" replaces
  // the text with 8, until the key line "Num=3" sets it anew.
  RunLines({"Num=42", "Str=${.NUM}", "L=${num}", "Flag=yes", "L=${.Flag}", "#DEFINE Num=9",
            "L=${NUM}", "#DEFINE .NUM=8", "L=${NUM}", "Num=3", "L=${Num}"});
  EXPECT_EQ(text_, "42");
  EXPECT_EQ(list_, (std::vector<std::string>{"42", "ON", "42", "8", "3"}));
}

TEST_F(ConfigReaderTest, ItemSymbolsGoWhenTheRunEnds) {
  RunLines({"Num=4"});
  // Run removes the symbols it made for its items, so their values are not left for a later run
  // with other items. Predefined symbols such as OS remain.
  EXPECT_EQ(reader_.FindSymbol(".NUM"), -1);
  EXPECT_EQ(reader_.FindSymbol("NUM"), -1);
  EXPECT_GE(reader_.FindSymbol("OS"), 0);
}

TEST_F(ConfigReaderTest, DefineAndUndef) {
  // Symbol names ignore case, so "#define x" replaces the value of X. Blanks and "=" signs before
  // the value are skipped: "Y = = 3" gives "3". A symbol without a value is empty, and undefining
  // an unknown name is no error.
  RunLines({"#DEFINE X=1", "L=${X}", "#define x   2", "L=${X}", "#DEFINE Y = = 3", "L=${Y}",
            "#UNDEF x", "L=${X}", "#UNDEF Nothing", "#DEFINE Z", "L=[${Z}]"});
  EXPECT_EQ(list_, (std::vector<std::string>{"1", "2", "3", "", "[]"}));
}

TEST_F(ConfigReaderTest, UnknownAndInertDirectivesAreIgnored) {
  // Unlike an unknown key, an unknown directive records no error, not even a lone "#", and reading
  // goes on to "L=a".
  EXPECT_EQ(RunLines({"#", "#FOO bar", "#OUTPUT x", "#USEDLL a", "#FREEDLL a", "#CALLDLL a",
                      "#SET a", "#MACRO a", "#DELMACRO a", "L=a"}),
            1);
  EXPECT_EQ(list_, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(reader_.ErrorMessages.empty());
}

TEST_F(ConfigReaderTest, EchoWritesItsTextWithEscapes) {
  struct Case {
    std::vector<std::string> lines;
    std::string output;
  };
  // Doubled backslashes are C++ escapes; the file holds "\n", "\+" and so on. "\+" drops the rest
  // of its line and goes on with the next one as it stands: its ";" and "${NAME}" are printed, not
  // interpreted. No line end is added unless the text asks for one. An unknown escape and a
  // backslash at the end stay.
  const std::vector<Case> cases = {
      {{"#ECHO Hello\\nWorld\\N"}, "Hello\nWorld\n"},
      {{"#ECHO a\\\\b \\x \\"}, "a\\b \\x \\"},
      {{"#ECHO   spaced   out  "}, "spaced   out"},
      {{"#ECHO one\\+", "two ; ${NAME}\\n", "L=a"}, "onetwo ; ${NAME}\n"},
      {{"#ECHO a\\+ ignored", "\\+", "b"}, "ab"},
      {{"#ECHO end\\+"}, "end"},
      {{"#ECHO"}, ""},
  };
  for (const Case& c : cases) {
    // The stream is shared by the passes of the loop, so it is emptied before each run.
    console_.str("");
    RunLines(c.lines);
    EXPECT_EQ(console_.str(), c.output) << c.lines[0];
  }
}

TEST_F(ConfigReaderTest, EchoContinuationLinesAreCounted) {
  const std::string path = Write("main.ini", {"#ECHO x\\+", "Bad1 ; not read as a key", "Bad2"});
  RunFile(path);
  EXPECT_EQ(reader_.ErrorMessages,
            (std::vector<std::string>{"Error in " + path + ", line 3: unknown key Bad2"}));
}

TEST_F(ConfigReaderTest, ExitEndsWithItsCodeOrEchoesAndEndsWithZero) {
  struct Case {
    std::vector<std::string> lines;
    int code;
    std::string output;
  };
  // A text that is a number as a whole is the exit code, with "$" for hexadecimal: "$10" gives 16.
  // Other text is echoed with the escapes of "#ECHO" and the code is 0; "3x" is such a text, not
  // the code 3.
  const std::vector<Case> cases = {
      {{"L=a", "#EXIT 3", "L=b"}, 3, ""},
      {{"#EXIT $10"}, 16, ""},
      {{"#EXIT -1"}, -1, ""},
      {{"#EXIT Bye\\n"}, 0, "Bye\n"},
      {{"#EXIT"}, 0, ""},
      {{"#EXIT 3x"}, 0, "3x"},
  };
  for (const Case& c : cases) {
    console_.str("");
    // A value no case expects, so a run that returns without calling ExitProgram fails the
    // comparison.
    int code = -1000;
    try {
      RunLines(c.lines);
    } catch (const ExitCalled& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, c.code) << c.lines[0];
    EXPECT_EQ(console_.str(), c.output) << c.lines[0];
  }
}

TEST_F(ConfigReaderTest, EofStopsReading) {
  EXPECT_EQ(RunLines({"L=a", "#EOF", "L=b"}), 2);
  EXPECT_EQ(list_, (std::vector<std::string>{"a"}));
}

TEST_F(ConfigReaderTest, IncludedFilesReportTheirOwnNamesAndLines) {
  const std::string inner = Write("inner.ini", {"L=inner", "BadInner"});
  const std::string middle =
      Write("middle.ini", {"L=middle1", "#INCLUDE " + inner, "BadMiddle", "L=middle2"});
  const std::string main =
      Write("main.ini", {"L=main1", "", "#INCLUDE " + middle, "BadMain", "L=main2"});
  EXPECT_EQ(RunFile(main), 1);
  EXPECT_EQ(list_,
            (std::vector<std::string>{"main1", "middle1", "inner", "middle2", "main2"}));
  EXPECT_EQ(reader_.ErrorMessages,
            (std::vector<std::string>{"Error in " + inner + ", line 2: unknown key BadInner",
                                      "Error in " + middle + ", line 3: unknown key BadMiddle",
                                      "Error in " + main + ", line 4: unknown key BadMain"}));
  EXPECT_EQ(reader_.ErrorLines, (std::vector<std::string>{"BadInner", "BadMiddle", "BadMain"}));
  // Each suspended file was taken off the include lists when reading returned to it.
  EXPECT_TRUE(reader_.IncludeNames.empty());
}

TEST_F(ConfigReaderTest, IncludeNameMayComeFromAMacro) {
  Write("inc.ini", {"L=included"});
  // Macros are replaced before the directive is carried out. The file name can follow "${DIR}"
  // directly, because the directory path ends in a separator.
  RunLines({"#DEFINE DIR=" + dir_.Path(), "#INCLUDE ${DIR}inc.ini", "L=after"});
  EXPECT_EQ(list_, (std::vector<std::string>{"included", "after"}));
}

TEST_F(ConfigReaderTest, EofInAnIncludedFileEndsEverything) {
  const std::string inc = Write("inc.ini", {"L=b", "#EOF", "L=x"});
  // The end of an included file leads back to the including one, but "#EOF" stops the whole run
  // with 2, so "L=c" is not read.
  EXPECT_EQ(RunLines({"L=a", "#INCLUDE " + inc, "L=c"}), 2);
  EXPECT_EQ(list_, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ConfigReaderTest, MissingIncludeIsReportedAndReadingGoesOn) {
  const std::string missing = dir_.File("nosuch.ini");
  const std::string path = Write("main.ini", {"L=a", "#INCLUDE " + missing, "Bad", "L=b"});
  EXPECT_EQ(RunFile(path), 1);
  EXPECT_EQ(console_.str(), "Can't open include file:" + missing + "\n");
  EXPECT_EQ(list_, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reader_.ErrorMessages,
            (std::vector<std::string>{"Error in " + path + ", line 3: unknown key Bad"}));
  EXPECT_TRUE(reader_.IncludeNames.empty());
}

TEST_F(ConfigReaderTest, IncludeOfADirectoryFails) {
  RunLines({"#INCLUDE " + dir_.Path(), "L=a"});
  EXPECT_EQ(console_.str(), "Can't open include file:" + dir_.Path() + "\n");
  EXPECT_EQ(list_, (std::vector<std::string>{"a"}));
}

// A file open in the include chain is refused, however its name is written;
// reading goes on after the refused line, with the line numbers kept.
TEST_F(ConfigReaderTest, FilesOpenInTheIncludeChainAreRefused) {
  const std::string main = dir_.File("main.ini");
  const std::string other = dir_.File("other.ini");
  const std::string link = dir_.File("link.ini");
  // Another name of the same file (a hard link: Windows makes those without
  // the privilege symbolic links need).
  testing::WriteLines(main, {});
  // The cases need both names to go on meaning one file, so Write has to refill main.ini in place;
  // putting a new file under that name would part it from the link.
  std::filesystem::create_hard_link(main, link);
  struct Case {
    const char* name;
    std::vector<std::string> mainLines;
    std::vector<std::string> otherLines;
    std::vector<std::string> processed;
    std::vector<std::string> refused;
  };
  const std::vector<Case> cases = {
      {"itself, twice",
       {"L=a", "#INCLUDE " + main, "#INCLUDE " + main, "L=b", "Bad"},
       {},
       {"a", "b"},
       {main, main}},
      {"itself through another spelling",
       {"L=a", "#INCLUDE " + dir_.Path() + "./main.ini", "#INCLUDE " + dir_.Path() + "MAIN.INI",
        "L=b", "Bad"},
       {},
       {"a", "b"},
       {dir_.Path() + "./main.ini", dir_.Path() + "MAIN.INI"}},
      {"itself through a link",
       {"L=a", "#INCLUDE " + link, "L=b", "", "Bad"},
       {},
       {"a", "b"},
       {link}},
      {"A includes B includes A",
       {"L=a", "#INCLUDE " + other, "L=b", "", "Bad"},
       {"L=o1", "#INCLUDE " + link, "#INCLUDE " + other, "L=o2"},
       {"a", "o1", "o2", "b"},
       {link, other}},
      {"one file twice in a row is no loop",
       {"#INCLUDE " + other, "#INCLUDE " + other, "", "", "Bad"},
       {"L=o"},
       {"o", "o"},
       {}},
  };
  for (const Case& c : cases) {
    Write("main.ini", c.mainLines);
    Write("other.ini", c.otherLines);
    std::vector<std::string> list;
    ItemSet items;
    AddStringList(&items, "L", &list);
    std::ostringstream console;
    ConfigReader reader("Quillmar", console);
    ConfigFile file;
    ASSERT_TRUE(file.Open(main).Ok());
    EXPECT_EQ(reader.Run(file, items), 1) << c.name;
    file.Close();
    EXPECT_EQ(list, c.processed) << c.name;
    std::string refused;
    for (const std::string& name : c.refused) refused += "Can't open include file:" + name + "\n";
    EXPECT_EQ(console.str(), refused) << c.name;
    EXPECT_EQ(reader.ErrorMessages,
              (std::vector<std::string>{"Error in " + main + ", line 5: unknown key Bad"}))
        << c.name;
    EXPECT_TRUE(reader.IncludeNames.empty()) << c.name;
  }
}

// Files that each include the next one twice would be read 2^depth times;
// a reading includes at most kMaxIncludes files in all.
TEST_F(ConfigReaderTest, TheIncludesOfOneReadingAreBounded) {
  // Without a bound 2^20 - 1 files would be read, over a million. Twenty levels stay below
  // kMaxIncludeDepth, so the total count is the limit at work here.
  constexpr int kLevels = 20;
  for (int level = 0; level < kLevels; ++level) {
    const std::string next = dir_.File("level" + std::to_string(level + 1) + ".ini");
    std::vector<std::string> lines = {"L=x"};
    // The last level includes nothing, so no refusal comes from a missing file.
    if (level + 1 < kLevels) lines.insert(lines.end(), {"#INCLUDE " + next, "#INCLUDE " + next});
    Write("level" + std::to_string(level) + ".ini", lines);
  }
  EXPECT_EQ(RunFile(dir_.File("level0.ini")), 1);
  // Every file opened adds one "x": the 1024 includes allowed and the outermost file, 1025 in all.
  // Refused includes do not stop the run, which still ends with 1.
  EXPECT_EQ(list_.size(), static_cast<size_t>(ConfigReader::kMaxIncludes) + 1);
  EXPECT_NE(console_.str().find("Can't open include file:"), std::string::npos);
  EXPECT_TRUE(reader_.IncludeNames.empty());
}

TEST_F(ConfigReaderTest, ConditionsMayCrossIncludeBoundaries) {
  // The block is opened in inc.ini and not closed there. Conditions belong to the reader and not
  // to a file, so main.ini goes on skipped: "L=b" is passed over until its own "#ELSE" and
  // "#ENDIF" take effect.
  const std::string inc = Write("inc.ini", {"#IF A==B", "L=a"});
  RunLines({"#INCLUDE " + inc, "L=b", "#ELSE", "L=c", "#ENDIF", "L=d"});
  EXPECT_EQ(list_, (std::vector<std::string>{"c", "d"}));
}

TEST_F(ConfigReaderTest, StopResultOfAnItemEndsTheRun) {
  // A set of its own with just the end item, used in place of items_. "L" is therefore an unknown
  // key here, which does not end the run; the line "end" does, and Run passes the stop on as 2.
  ItemSet stopSet;
  stopSet.Append(std::make_unique<EndItem>());
  const std::string path = Write("main.ini", {"L=a", "end", "L=b"});
  ASSERT_TRUE(file_.Open(path).Ok());
  EXPECT_EQ(reader_.Run(file_, stopSet), 2);
  file_.Close();
}

}  // namespace
}  // namespace qm
