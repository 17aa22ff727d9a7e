// read_settings_test.cpp -- reading quillmar.ini into the settings with a
// catalogue made by the test: keys by catalogue name, catalogue defaults, the
// link-option blocks, the printed errors, the log start and the corrections.
#include "config/read_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/log.h"
#include "config/settings.h"
#include "support/file_system.h"
#include "support/text.h"
#include "testing/config_fixture.h"

namespace qm {
namespace {

// Calls ReadSettings directly, with a catalogue and a configuration written to a scratch
// directory, and checks the return code, the console text and the resulting fields. The fixture's
// SetUp loads the test keys, UseCatalogueWith swaps one message to see how the catalogue shapes
// the keys, and Read writes quillmar.ini and hands back result and output together. The settings
// object is kept between the reads of a test, so the table tests rely on ReadSettings restoring
// the defaults each time. The last test does without the fixture and reads the shipped example
// with the shipped catalogue.
struct ReadResult {
  int result;
  std::string output;
};

// GoogleTest builds a new fixture object for each test, so nothing carries over from test to test;
// within one test, catalogue_ and settings_ keep their state from read to read.
class ReadSettingsTest : public ::testing::Test {
 protected:
  // A fatal failure in here, such as a catalogue that cannot be written, keeps the test body from
  // running.
  void SetUp() override { UseCatalogue(testing::TestKeyMessages()); }

  // May be called again within a test: it writes over the same test.lng and initialises the same
  // Catalogue object, and the messages of the earlier call must then be gone.
  void UseCatalogue(const std::vector<testing::CatalogueEntry>& entries) {
    const std::string path = dir_.File("test.lng");
    ASSERT_TRUE(testing::WriteCatalogue(path, entries));
    ASSERT_TRUE(catalogue_.Init(path));
  }

  // A catalogue of the test keys with one message replaced (or dropped when
  // text is empty).
  void UseCatalogueWith(int32_t number, const std::string& text) {
    // The old entry is left out before the new one is added, so the number does not occur twice in
    // the catalogue.
    std::vector<testing::CatalogueEntry> entries;
    for (const auto& entry : testing::TestKeyMessages()) {
      if (entry.number != number) entries.push_back(entry);
    }
    if (!text.empty()) entries.push_back({number, text});
    UseCatalogue(entries);
  }

  // Replaces quillmar.ini with the given lines and reads it into settings_. No errorsToLog is
  // passed, so error reports show up in the captured output alone. An empty list of lines gives a
  // file that opens but sets nothing, which is how the tests look at pure defaults.
  ReadResult Read(const std::vector<std::string>& lines) {
    const std::string path = testing::WriteLines(dir_.File("quillmar.ini"), lines);
    ::testing::internal::CaptureStdout();
    const int result = ReadSettings(settings_, catalogue_, dir_.Path(), path);
    return {result, ::testing::internal::GetCapturedStdout()};
  }

  testing::ScratchDirectory dir_;
  Catalogue catalogue_;
  Settings settings_;
};

TEST_F(ReadSettingsTest, MissingConfigurationKeepsDefaultsAndStartsNoLog) {
  // A value that is not the default, so that the 7 expected below proves that the defaults are
  // written even when no file opens.
  settings_.TopLevel.LinkDepth = 99;
  ::testing::internal::CaptureStdout();
  // A quillmar.ini of the base directory that is not there is not mentioned.
  EXPECT_EQ(ReadSettings(settings_, catalogue_, dir_.Path(), dir_.File("quillmar.ini")), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Options and LinkDepth come from the built-in defaults; no key message supplies them.
  EXPECT_EQ(settings_.TopLevel.Options, 9u);
  EXPECT_EQ(settings_.TopLevel.LinkDepth, 7);
  EXPECT_EQ(settings_.TosserType, 0);
  // The path is joined without adding a separator, as dir_.Path() already ends with one.
  EXPECT_EQ(settings_.LogFile, dir_.Path() + "quillmar.log");
  EXPECT_EQ(settings_.HeaderExtension, "HDR");  // the catalogue's default
  EXPECT_EQ(settings_.IndexExtension, "IDX");
  // The session class is added only after a file was read, so the mask is still 0 here.
  EXPECT_EQ(settings_.LogClasses, 0u);
}

// Reads one line per case and checks the one field it should change. Since settings_ is shared by
// the cases, a value left over from an earlier line would spoil later ones that expect a default,
// such as the last, which wants TosserType back at 0.
TEST_F(ReadSettingsTest, EveryKeySetsItsSetting) {
  struct Case {
    std::string line;
    std::function<bool()> check;
  };
  // The checks capture these references, not copies, so each sees the values of the read that has
  // just taken place.
  const Settings& s = settings_;
  const LinkOptions& top = settings_.TopLevel;
  // Several lines show a notation as well as a key: M30 stands for -30, $100 is hexadecimal for
  // 256, and t7 shows that case does not matter. LogClasses=STAT gives 0xA because the session bit
  // 0x8 joins 0x2. ImportKeep=B0,B5 is 0x1 + 0x20 = 0x21 and passes the corrections unchanged, as
  // neither bit 8 nor bit 9 is set.
  const std::vector<Case> cases = {
      {"TosserPath=/etc/fido", [&] { return s.TosserPath == "/etc/fido"; }},
      {"LogFile=/var/log/q.log", [&] { return s.LogFile == "/var/log/q.log"; }},
      {"CharPairs=aAbB", [&] { return top.CharPairs == "aAbB"; }},
      {"UseAreaIndex=no", [&] { return !s.UseAreaIndex; }},
      {"ConsoleTitle=off", [&] { return !s.ConsoleTitle; }},
      {"EscapeAction=RUN", [&] { return s.EscapeAction == 2; }},
      {"Reserved=no", [&] { return !s.Accepted1006; }},
      {"Relink=yes", [&] { return top.Relink; }},
      {"TosserType=t7", [&] { return s.TosserType == 7; }},
      {"OnLowMemory=SKIP", [&] { return s.OnLowMemory == 1; }},
      {"ConsoleOutput=QUIET", [&] { return s.ConsoleOutput == 2; }},
      {"JamShareMode=WRITE", [&] { return s.JamShareMode == 1; }},
      {"LogClasses=STAT", [&] { return s.LogClasses == 0xA; }},
      {"ImportKeep=B0,B5", [&] { return s.ImportKeep == 0x21; }},
      {"LinkAreaKinds=B1", [&] { return s.LinkAreaKinds == 2; }},
      {"CmdLineSubjectFlags=B2 B3", [&] { return s.CmdLineSubjectFlags == 0xC; }},
      {"CmdLineLinkFlags=B0+", [&] { return s.CmdLineLinkFlags == 9; }},
      {"LinkDepth=M30", [&] { return top.LinkDepth == -30; }},
      {"FastLookupThreshold=$100", [&] { return s.FastLookupThreshold == 256; }},
      {"EscapeCheckEvery=3", [&] { return s.EscapeCheckEvery == 3; }},
      {"PrimaryMsgBase=/fido/netmail",
       [&] { return s.PrimaryMsgBase == std::string("/fido/netmail") + fs::kSeparator; }},
      {"LinkMsgAreas=yes", [&] { return s.LinkMsgAreas; }},
      {"IndexBufferSize=4096", [&] { return s.IndexBufferSize == 4096; }},
      {"SubjectIndexBufferSize=2048", [&] { return s.SubjectIndexBufferSize == 2048; }},
      {"HeaderBufferSize=65536", [&] { return s.HeaderBufferSize == 65536; }},
      {"WriteBufferSize=8192", [&] { return s.WriteBufferSize == 8192; }},
      {"ReplaceUnlinked=no", [&] { return !top.ReplaceUnlinked; }},
      {"EnvOpenMark=$(", [&] { return s.EnvOpenMark == "$("; }},
      {"EnvCloseMark=)", [&] { return s.EnvCloseMark == ")"; }},
      {"HeaderExtension=jhr", [&] { return s.HeaderExtension == "jhr"; }},
      {"IndexExtension=jdx", [&] { return s.IndexExtension == "jdx"; }},
      {"ImportHandOver=/tmp/hand.over", [&] { return s.ImportHandOver == "/tmp/hand.over"; }},
      {"DropKeyTableOnLowMemory=on", [&] { return s.DropKeyTableOnLowMemory; }},
      {"LinkOlderParents=on", [&] { return s.LinkOlderParents; }},
      {"LinkHudsonAreas=off", [&] { return !s.LinkHudsonAreas; }},
      {"HudsonFolder=/fido/hmb",
       [&] { return s.HudsonFolder == std::string("/fido/hmb") + fs::kSeparator; }},
      {"SoftMsgId=128", [&] { return top.SoftMsgIdMask == 0x83; }},
      {"APPLICATION Quillmar TosserType=T3", [&] { return s.TosserType == 3; }},
      {"APPLICATION Other TosserType=T3", [&] { return s.TosserType == 0; }},
  };
  for (const Case& c : cases) {
    // A correct line must also leave the console silent, so result and output are checked before
    // the field.
    const ReadResult r = Read({c.line});
    EXPECT_EQ(r.result, 0) << c.line;
    EXPECT_EQ(r.output, "") << c.line;
    EXPECT_TRUE(c.check()) << c.line;
  }
}

// Covers the rule in KeyRegistrar::Bool: a single T in either case means on, any other text after
// the comma means off.
TEST_F(ReadSettingsTest, OnOffDefaultsComeFromTheCatalogue) {
  struct Case {
    std::string message;
    bool on;
  };
  const Case cases[] = {
      {"LinkMsgAreas,T", true}, {"LinkMsgAreas,t", true},    {"LinkMsgAreas,F", false},
      {"LinkMsgAreas,Y", false}, {"LinkMsgAreas,TRUE", false},
  };
  for (const Case& c : cases) {
    // Starts from the opposite value, so that a pass shows the reading has set the field and not
    // merely left it alone.
    settings_.LinkMsgAreas = !c.on;
    UseCatalogueWith(1030, c.message);
    Read({});
    EXPECT_EQ(settings_.LinkMsgAreas, c.on) << c.message;
  }
  // Without a rest the built-in default stays.
  UseCatalogueWith(1003, "UseAreaIndex");
  // The file is empty, so the value can come only from the built-in defaults or the catalogue.
  Read({});
  EXPECT_TRUE(settings_.UseAreaIndex);
}

// The same key message sets both the name and the default: the first catalogue renames the key to
// Tosser and gives it a path, the second keeps the name but drops the path, which brings the
// built-in "./" back.
TEST_F(ReadSettingsTest, StringDefaultsComeFromTheCatalogue) {
  UseCatalogueWith(1000, "Tosser,/etc/crashmail/");
  Read({});
  EXPECT_EQ(settings_.TosserPath, "/etc/crashmail/");
  UseCatalogueWith(1000, "Tosser");
  Read({});
  EXPECT_EQ(settings_.TosserPath, "./");
  const ReadResult r = Read({"TosserPath=x"});  // the catalogue names the key now
  // With the key renamed, TosserPath is an unknown key and the read reports an error.
  EXPECT_EQ(r.result, 2);
}

// An empty text makes UseCatalogueWith drop message 1008, so no item is made and the line is an
// unknown key. TosserType still ends at 0, because the marker set before reading is replaced
// whether or not the key exists.
TEST_F(ReadSettingsTest, KeyWithoutCatalogueMessageDoesNotExist) {
  UseCatalogueWith(1008, "");
  const ReadResult r = Read({"TosserType=T1"});
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(settings_.TosserType, 0);
}

TEST_F(ReadSettingsTest, ErrorsArePrintedTwoLinesEachAfterReading) {
  const std::string path = dir_.File("quillmar.ini");
  const ReadResult r = Read({"TosserType=NOSUCH", "LinkDepth=7", "Garbage here", "AreaID=x",
                             "LogClasses=INFO,BOGUS"});
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(r.output,
            "Error in " + path + ", line 1: bad value for TosserType\nTosserType=NOSUCH\n" +
                "Error in " + path + ", line 3: unknown key Garbage\nGarbage here\n" +
                "Error in " + path + ", line 4: unknown key AreaID\nAreaID=x\n" +
                "Error in " + path + ", line 5: bad value for LogClasses\nLogClasses=INFO,BOGUS\n");
  // Reading went on, and the known word of the faulty flag set took effect.
  EXPECT_EQ(settings_.LogClasses, 0x9u);
}

// ERR,SUM is 0x4 + 0x10 = 0x14, and the session bit 0x8 makes it 0x1C. An empty value stays 0, so
// asking for no classes does not switch the log on through the added bit, and SES alone is
// unchanged by it.
TEST_F(ReadSettingsTest, LogStartsWithTheSessionClassAdded) {
  struct Case {
    std::string line;
    uint32_t mask;
  };
  const Case cases[] = {
      {"LogClasses=INFO", 0x9},
      {"LogClasses=ERR,SUM", 0x1C},
      {"LogClasses=", 0x0},
      {"LogClasses=SES", 0x8},
  };
  for (const Case& c : cases) {
    Read({c.line});
    EXPECT_EQ(settings_.LogClasses, c.mask) << c.line;
  }
}

// Tries each size just inside and just outside both limits.
TEST_F(ReadSettingsTest, BufferSizesOutOfRangeFallBack) {
  struct Case {
    std::string key;
    // A pointer to member lets one loop check four different fields.
    int32_t Settings::*size;
    int32_t fallback;
  };
  const Case keys[] = {
      {"IndexBufferSize", &Settings::IndexBufferSize, 32768},
      {"SubjectIndexBufferSize", &Settings::SubjectIndexBufferSize, 32768},
      {"HeaderBufferSize", &Settings::HeaderBufferSize, 49152},
      {"WriteBufferSize", &Settings::WriteBufferSize, 16384},
  };
  struct Value {
    int32_t given;
    bool kept;
  };
  const Value values[] = {{1000, false}, {1023, false}, {1024, true}, {524288, true},
                          {524289, false}, {-1, false},  {0, false}};
  for (const Case& key : keys) {
    for (const Value& value : values) {
      // Only the final size is checked: for -1 the test does not say whether the reader reports
      // the line, just that the fallback is in place afterwards.
      Read({key.key + "=" + std::to_string(value.given)});
      EXPECT_EQ(settings_.*key.size, value.kept ? value.given : key.fallback)
          << key.key << " " << value.given;
    }
  }
}

// The first case sets neither bit 8 nor bit 9 and keeps its value: 0x1 + 0x10 + 0x40 = 0x51. With
// B8,B9 the mask 0x300 is cut to 0x200, so bit 8 has no effect. With bit 8 alone the low four bits
// are the complement of LinkAreaKinds: 5 gives 0xA, all four kinds give 0, none gives 0xF, each on
// top of 0x1F0.
TEST_F(ReadSettingsTest, ImportKeepCorrections) {
  struct Case {
    std::vector<std::string> lines;
    uint32_t importKeep;
  };
  const std::vector<Case> cases = {
      {{"ImportKeep=B0,B4,B6"}, 0x51},
      {{"ImportKeep=B8,B9"}, 0x200},
      {{"ImportKeep=B0,B4,B9,B10,B11"}, 0xE00},
      {{"ImportKeep=B8"}, 0x1FA},  // LinkAreaKinds 5 by default
      {{"LinkAreaKinds=B0,B2", "ImportKeep=B8,B1"}, 0x1FA},
      {{"LinkAreaKinds=B0,B1,B2,B3", "ImportKeep=B8"}, 0x1F0},
      {{"LinkAreaKinds=", "ImportKeep=B8"}, 0x1FF},
  };
  for (const Case& c : cases) {
    Read(c.lines);
    EXPECT_EQ(settings_.ImportKeep, c.importKeep) << c.lines.back();
  }
}

// A value that already ends in either kind of slash is kept as it is, whatever the system's own
// separator, and an empty one stays empty.
TEST_F(ReadSettingsTest, PrimaryMsgBaseEndsWithASeparator) {
  struct Case {
    std::string value;
    std::string result;
  };
  const Case cases[] = {
      {"/fido/msg", std::string("/fido/msg") + fs::kSeparator},  // the system's separator
      {"/fido/msg/", "/fido/msg/"},
      {"C:\\FIDO\\MSG\\", "C:\\FIDO\\MSG\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    Read({"PrimaryMsgBase=" + c.value});
    EXPECT_EQ(settings_.PrimaryMsgBase, c.result) << c.value;
  }
}

// Besides the inheritance, the lines show what the syntax allows: leading blanks, a blank in place
// of "=", text after the block's name, and END in any case.
TEST_F(ReadSettingsTest, BlocksStartFromTheOutermostValuesOfTheirMoment) {
  const ReadResult r = Read({
      "ExcludeLink",
      "  AreaID=BEFORE.*",
      "END",
      "LinkDepth=3",
      "Relink=yes",
      "SoftMsgId=1",
      "ExcludeLink this text is ignored",
      "  AreaID FIRST.*",
      "  AreaID SECOND.*",
      "  LinkDepth=M2",
      "  Relink=no",
      "  SoftMsgId=23",
      "end",
      "ExcludeLink",
      "  AreaID THIRD",
      "End",
  });
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.output, "");
  const auto& blocks = settings_.ExcludeLink;
  // Fatal, because the checks below index the list.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].AreaID, (std::vector<std::string>{"BEFORE.*"}));
  // LinkDepth=3 comes after this block, so the record still has the default 7.
  EXPECT_EQ(blocks[0].LinkDepth, 7);
  EXPECT_FALSE(blocks[0].Relink);
  EXPECT_EQ(blocks[1].AreaID, (std::vector<std::string>{"FIRST.*", "SECOND.*"}));
  // The block's own M2 wins over the outer 3 it started from.
  EXPECT_EQ(blocks[1].LinkDepth, -2);
  EXPECT_FALSE(blocks[1].Relink);
  EXPECT_EQ(blocks[1].SoftMsgIdMask, 0x0Cu);
  // The third block starts from the outermost values, not from the second's.
  EXPECT_EQ(blocks[2].AreaID, (std::vector<std::string>{"THIRD"}));
  // Both values below were set outside before the block began; the second block had changed them
  // to -2 and off for itself alone.
  EXPECT_EQ(blocks[2].LinkDepth, 3);
  EXPECT_TRUE(blocks[2].Relink);
  EXPECT_EQ(blocks[2].SoftMsgIdMask, 0x02u);
  // The outermost record is untouched by the blocks.
  EXPECT_EQ(settings_.TopLevel.LinkDepth, 3);
  EXPECT_TRUE(settings_.TopLevel.AreaID.empty());
  EXPECT_EQ(settings_.TopLevel.SoftMsgIdMask, 0x02u);
  EXPECT_TRUE(settings_.KludgeLink.empty());
  EXPECT_TRUE(settings_.SubjLink.empty());
}

// Sets each field to something other than its default, so that a key bound to the wrong member
// shows up.
TEST_F(ReadSettingsTest, EveryBlockKeyFillsTheBlockRecord) {
  // The value "@file x" stands for one entry per line of the file, each with " x" put after it;
  // the plain value that follows adds a single entry to the same list.
  const std::string gates = testing::WriteLines(dir_.File("gates.lst"), {"2:5020/1", "2:5020/2"});
  Read({
      "KludgeLink",
      "AreaID=NET.*",
      "GatesList=@" + gates + " x",
      "GatesList=1:1/1",
      "Options=B3,B5",
      "LinkDepth=10",
      "Spare=M4",
      "Relink=on",
      "ReplaceUnlinked=off",
      "CharPairs=xy",
      "SoftMsgId=8",
      "END",
      "SubjLink",
      "AreaID=A",
      "AreaID=B",
      "END",
  });
  ASSERT_EQ(settings_.KludgeLink.size(), 1u);
  const LinkOptions& k = settings_.KludgeLink[0];
  EXPECT_EQ(k.AreaID, (std::vector<std::string>{"NET.*"}));
  EXPECT_EQ(k.GatesList, (std::vector<std::string>{"2:5020/1 x", "2:5020/2 x", "1:1/1"}));
  // B3 and B5 are 0x8 + 0x20 = 0x28.
  EXPECT_EQ(k.Options, 0x28u);
  EXPECT_EQ(k.LinkDepth, 10);
  EXPECT_EQ(k.Spare, -4);
  EXPECT_TRUE(k.Relink);
  EXPECT_FALSE(k.ReplaceUnlinked);
  EXPECT_EQ(k.CharPairs, "xy");
  EXPECT_EQ(k.SoftMsgIdMask, 0x80u);
  ASSERT_EQ(settings_.SubjLink.size(), 1u);
  EXPECT_EQ(settings_.SubjLink[0].AreaID, (std::vector<std::string>{"A", "B"}));
  // The 9 is the top-level default: what the KludgeLink block set does not pass to the SubjLink
  // block after it.
  EXPECT_EQ(settings_.SubjLink[0].Options, 9u);
  EXPECT_TRUE(settings_.SubjLink[0].GatesList.empty());
  EXPECT_TRUE(settings_.TopLevel.GatesList.empty());
  EXPECT_EQ(settings_.TopLevel.Options, 9u);
}

// A block accepts only block keys, and another block's name is not one of them. KludgeLink is
// therefore refused inside SubjLink and opens nothing: AreaID=INSIDE still goes to the SubjLink
// record, the first END closes that record, and the second END has no block left to close.
TEST_F(ReadSettingsTest, KeysOfTheOtherLevelAreErrors) {
  const std::string path = dir_.File("quillmar.ini");
  const ReadResult r = Read({
      "AreaID=OUTSIDE",       // 1: block key outside
      "Options=B1",           // 2
      "GatesList=1:1/1",      // 3
      "SubjLink",             // 4
      "TosserType=T2",        // 5: outer key inside
      "KludgeLink",           // 6: no nesting
      "AreaID=INSIDE",        // 7
      "END",                  // 8
      "END",                  // 9: END outside a block
  });
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(r.output, "Error in " + path + ", line 1: unknown key AreaID\nAreaID=OUTSIDE\n" +
                          "Error in " + path + ", line 2: unknown key Options\nOptions=B1\n" +
                          "Error in " + path + ", line 3: unknown key GatesList\nGatesList=1:1/1\n" +
                          "Error in " + path + ", line 5: unknown key TosserType\nTosserType=T2\n" +
                          "Error in " + path + ", line 6: unknown key KludgeLink\nKludgeLink\n" +
                          "Error in " + path + ", line 9: unknown key END\nEND\n");
  EXPECT_EQ(settings_.TosserType, 0);
  ASSERT_EQ(settings_.SubjLink.size(), 1u);
  EXPECT_EQ(settings_.SubjLink[0].AreaID, (std::vector<std::string>{"INSIDE"}));
  EXPECT_TRUE(settings_.KludgeLink.empty());
}

// The missing END does not lose the record. TosserType=T1 is read as a line of the block, where
// the key does not exist, so the setting stays 0.
TEST_F(ReadSettingsTest, BlockWithoutEndRunsToTheEndOfTheConfiguration) {
  Read({"SubjLink", "AreaID=A", "LinkDepth=1", "TosserType=T1"});
  ASSERT_EQ(settings_.SubjLink.size(), 1u);
  EXPECT_EQ(settings_.SubjLink[0].AreaID, (std::vector<std::string>{"A"}));
  EXPECT_EQ(settings_.SubjLink[0].LinkDepth, 1);
  EXPECT_EQ(settings_.TosserType, 0);
}

// After #EOF the reader is back outside the block: AreaID=B no longer reaches the record, while
// TosserType=T4 is accepted again as an outer key.
TEST_F(ReadSettingsTest, EofInsideABlockEndsOnlyTheBlock) {
  Read({"SubjLink", "AreaID=A", "#EOF", "AreaID=B", "TosserType=T4"});
  ASSERT_EQ(settings_.SubjLink.size(), 1u);
  EXPECT_EQ(settings_.SubjLink[0].AreaID, (std::vector<std::string>{"A"}));
  EXPECT_EQ(settings_.TosserType, 4);
}

// Macros are replaced as each line is read, so the order counts: CharPairs takes the inherited 3
// because the block's LinkDepth=5 comes later. A leading dot starts from the outermost level, from
// where an open block is reached by its name.
TEST_F(ReadSettingsTest, MacrosSeeTheSettingsOfTheirLevel) {
  Read({
      "LinkDepth=3",
      "TosserPath=${LinkDepth}",
      "ExcludeLink",
      "CharPairs=${LinkDepth}",       // the block's own value, copied from outside
      "LinkDepth=5",
      "AreaID=${LinkDepth}",          // the block's value
      "AreaID=${.LinkDepth}",         // the outermost value
      "AreaID=${.ExcludeLink.LinkDepth}",
      "END",
      "LogFile=${.ExcludeLink.LinkDepth}|${CharPairs}",
  });
  EXPECT_EQ(settings_.TosserPath, "3");
  ASSERT_EQ(settings_.ExcludeLink.size(), 1u);
  EXPECT_EQ(settings_.ExcludeLink[0].CharPairs, "3");
  // In order: the block's own value, the outermost one, and the block's value by its full path.
  EXPECT_EQ(settings_.ExcludeLink[0].AreaID, (std::vector<std::string>{"5", "3", "5"}));
  // The block's symbols are gone after its END.
  EXPECT_EQ(settings_.LogFile, "|");
}

// Before the first SubjLink block the name is not defined; once a block has been read it is, so
// the second condition holds and T2 is taken.
TEST_F(ReadSettingsTest, IfDefOfBlocks) {
  Read({"#IFDEF SubjLink", "TosserType=T1", "#ENDIF", "SubjLink", "AreaID=A", "END",
        "#IFDEF SubjLink", "TosserType=T2", "#ENDIF"});
  EXPECT_EQ(settings_.TosserType, 2);
}

TEST_F(ReadSettingsTest, ABlockKeyNamedEndByTheCatalogueDoesNotEndTheBlock) {
  // Message 1016 names the block's CharPairs key. Inside a block, a key of that name is matched
  // ahead of the block's end.
  UseCatalogueWith(1016, "End");
  const ReadResult r = Read({"SubjLink", "AreaID=A", "END", "SubjLink", "AreaID=B"});
  // "END" sets CharPairs now, so the block runs on: its second key line is
  // an error inside it, and the record holds both patterns.
  EXPECT_EQ(r.result, 2);
  ASSERT_EQ(settings_.SubjLink.size(), 1u);
  EXPECT_EQ(settings_.SubjLink[0].AreaID, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(settings_.SubjLink[0].CharPairs, "");
}

// Every setting as text, to compare two readings.
std::string SettingsText(const Settings& s) {
  // Settings are compared through this text, so a mismatch prints both sides in full. A new
  // setting has to be added by hand, as a field that is left out here is not compared.
  auto options = [](const LinkOptions& o) {
    std::string text = std::to_string(o.Options) + "/" + std::to_string(o.LinkDepth) + "/" +
                       std::to_string(o.Spare) + "/" + std::to_string(o.SoftMsgIdMask) + "/" +
                       std::to_string(o.Relink) + std::to_string(o.ReplaceUnlinked) + "/" +
                       o.CharPairs + "/";
    for (const auto& id : o.AreaID) text += id + ",";
    for (const auto& gate : o.GatesList) text += gate + ",";
    return text;
  };
  std::string text = options(s.TopLevel) + "|";
  // Each list is closed with "|", even when empty, so that the same block in two different lists
  // gives different texts.
  for (const auto* list : {&s.ExcludeLink, &s.KludgeLink, &s.SubjLink}) {
    for (const auto& block : *list) text += options(block) + ";";
    text += "|";
  }
  const std::vector<std::string> strings = {s.TosserPath,   s.LogFile,         s.PrimaryMsgBase,
                                            s.EnvOpenMark,  s.EnvCloseMark,    s.HeaderExtension,
                                            s.IndexExtension, s.ImportHandOver, s.HudsonFolder};
  for (const auto& value : strings) text += value + "|";
  // The 64-bit element type holds switches, signed numbers and unsigned masks alike without
  // narrowing.
  const std::vector<int64_t> numbers = {
      s.UseAreaIndex,        s.ConsoleTitle,          s.EscapeAction,
      s.Accepted1006,        s.TosserType,            s.OnLowMemory,
      s.ConsoleOutput,       s.JamShareMode,          s.LogClasses,
      s.ImportKeep,          s.LinkAreaKinds,         s.CmdLineSubjectFlags,
      s.CmdLineLinkFlags,    s.FastLookupThreshold,   s.EscapeCheckEvery,
      s.LinkMsgAreas,        s.IndexBufferSize,       s.SubjectIndexBufferSize,
      s.HeaderBufferSize,    s.WriteBufferSize,       s.DropKeyTableOnLowMemory,
      s.LinkOlderParents,    s.LinkHudsonAreas};
  for (const auto value : numbers) text += std::to_string(value) + "|";
  return text;
}

// The shipped example configuration reads without errors with the shipped
// catalogue, shows every outermost key, and changes no setting but one: it
// logs the result line of each area, errors and the summary (with the
// session banner that comes with any log), and turns LinkOlderParents on.
TEST(ShippedExampleTest, ReadsWithoutErrorsAndKeepsTheBuiltInValues) {
  // The slash is needed because ReadSettings and the lines below join file names straight to the
  // directory.
  const std::string baseDirectory = std::string(QM_BINARY_DIR) + "/";
  const std::string example = std::string(QM_SOURCE_DIR) + "/share/quillmar.ini";
  Catalogue catalogue;
  ASSERT_TRUE(catalogue.Init(baseDirectory + "quillmar.lng"));

  // The reference side: the file does not exist, so these settings hold the built-in values and
  // the shipped catalogue's defaults, nothing else. As the name is not quillmar.ini, the failure
  // must be reported on the console.
  Settings withoutFile;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ReadSettings(withoutFile, catalogue, baseDirectory,
                         baseDirectory + "no-such-quillmar.ini"),
            1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            catalogue.GetMessage(Message::kConfigUnreadable) + " " + baseDirectory +
                "no-such-quillmar.ini\n");

  Settings settings;
  ::testing::internal::CaptureStdout();
  const int result = ReadSettings(settings, catalogue, baseDirectory, example);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(withoutFile.LogClasses, 0u);
  EXPECT_EQ(settings.LogClasses, uint32_t{LOG_INFO | LOG_ERROR | LOG_SUMMARY | LOG_SESSION});
  // The two differences the example is meant to have are checked first and then evened out, so
  // that the comparison below catches any other.
  withoutFile.LogClasses = settings.LogClasses;
  EXPECT_FALSE(withoutFile.LinkOlderParents);
  EXPECT_TRUE(settings.LinkOlderParents);
  settings.LinkOlderParents = false;
  // Only the settings read from the file went through the corrections, so this also requires that
  // the corrections leave the default values as they are.
  EXPECT_EQ(SettingsText(settings), SettingsText(withoutFile));
  EXPECT_EQ(settings.HeaderExtension, "JHR");
  EXPECT_EQ(settings.IndexExtension, "JDX");

  // Every outermost key of the catalogue has its line (LogFile as a comment:
  // its built-in value depends on the base directory).
  std::string ini;
  {
    // Binary mode keeps the bytes as they are, so the search works on the file's real line ends.
    std::ifstream in(example, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    // The added newline lets a key on the very first line match the pattern used below, a newline
    // followed by the key and "=".
    ini = "\n" + all.str();
  }
  const int32_t outerKeys[] = {1000, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010,
                               1011, 1012, 1013, 1014, 1018, 1021, 1022, 1027, 1028, 1029,
                               1030, 10001, 10002, 10003, 10004, 10005, 10009, 10010, 10011,
                               10012, 10013, 10014, 10015, 10016, 10019};
  for (const int32_t number : outerKeys) {
    const std::string key = WordAt(catalogue.GetMessage(number), ",", 1);
    // An empty name would turn the search into one for a bare "=" at the start of a line, which
    // says nothing about the key.
    ASSERT_FALSE(key.empty()) << number;
    EXPECT_NE(ini.find("\n" + key + "="), std::string::npos) << key;
  }
  // Searched without the newline in front, since this line is commented out and the key does not
  // stand at its start.
  EXPECT_NE(ini.find(WordAt(catalogue.GetMessage(1001), ",", 1) + "="), std::string::npos);
}

}  // namespace
}  // namespace qm
