// area_dispatch_test.cpp -- the decision for each area (messages, keep rule,
// visited), the AreaID pattern weights and ties, collecting the areas to link
// from the import list, "/E" and "@" lists, and the import list afterwards.
#include "driver/area_dispatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/catalogue.h"
#include "driver/run_log.h"
#include "config/settings.h"
#include "driver/run_state.h"
#include "support/command_line.h"
#include "testing/file_checks.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ReadWholeFile;

using testing::ScratchDirectory;
using testing::WriteLines;

// Kind and BaseType are the two fields the decision table varies. Tag is stored exactly as
// written, so a test can give it in mixed case and show that lookup ignores case. Visited keeps
// its default, which makes a fresh record count as not yet decided.
AreaRecord Area(const std::string& tag, uint8_t kind, uint8_t baseType,
                const std::string& path = "") {
  AreaRecord area;
  area.Tag = tag;
  area.Path = path;
  area.Kind = kind;
  area.BaseType = baseType;
  return area;
}

// LinkDepth doubles as a marker. A test gives each block its own depth and reads it back from the
// chosen options to see which block won, for example 30 for the "SubjLink" block against 11 for
// the top level.
LinkOptions Block(std::vector<std::string> patterns, int32_t linkDepth = 7) {
  LinkOptions options;
  options.AreaID = std::move(patterns);
  options.LinkDepth = linkDepth;
  return options;
}

// Every decision message as "<N>", so the console shows which one was given.
class DispatchTest : public ::testing::Test {
 protected:
  // The settings, run state, area list, catalogue and command line are globals shared by all tests
  // of the program, so each test starts by putting them back to defaults. A new decision message
  // needs its number added to the list here before a test can expect it as "<N>".
  void SetUp() override {
    std::vector<testing::CatalogueEntry> entries;
    for (int32_t n : {6, 9, 10, 11, 12, 13, 14, 17, 46, 2247}) {
      entries.push_back({n, "<" + std::to_string(n) + ">"});
    }
    // The file must be written before Init opens it. A failed ASSERT in SetUp makes GoogleTest
    // skip the test body, so no test runs against a missing catalogue.
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("test.lng"), entries));
    ASSERT_TRUE(g_catalogue.Init(dir_.File("test.lng")));
    ResetLog();
    g_settings = Settings{};
    g_run = RunState{};
    g_areaList.clear();
    SetCommandLine(std::vector<std::string>{});
  }
  // GoogleTest calls this before it destroys the fixture's members, so the catalogue is closed
  // while dir_ still exists. The resets also matter to the plain TEST cases below, which use the
  // same globals without this fixture.
  void TearDown() override {
    g_catalogue.Close();
    g_areaList.clear();
    g_run = RunState{};
    g_settings = Settings{};
    SetCommandLine(std::vector<std::string>{});
  }

  // Decides entry with the console captured.
  AreaDecision Decide(const std::string& entry, std::string& console) {
    // Set as the caller of DecideArea would have it: expected messages start with the name as
    // typed, such as "Ru.Linux<6>", while the keep list holds the tag in upper case.
    g_run.CurrentAreaName = entry;
    ::testing::internal::CaptureStdout();
    AreaDecision decision = DecideArea(entry);
    // Ends the capture begun above; GoogleTest allows one stdout capture at a time. The string is
    // replaced, not appended to, so after two calls it holds the output of the second alone.
    console = ::testing::internal::GetCapturedStdout();
    return decision;
  }

  ScratchDirectory dir_;
};

TEST_F(DispatchTest, DecisionByKindBaseTypeAndSettings) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint8_t baseType;
    // LinkAreaKinds bits: 5 is echomail plus netmail (0x1 + 0x4), 15 is all four kinds, and 1, 4
    // and 8 select echomail, netmail and carbon copies alone.
    uint32_t linkAreaKinds;
    uint32_t importKeep;
    bool linkMsgAreas;
    int32_t mode;  // 0 reply ids, 1 subject, 2 skip
    const char* console;  // after the area name
    bool kept;
    // Stands last with a default so that rows can leave it out; just the two "Squish off" rows set
    // it to false.
    bool linkSquishAreas = true;
  };
  // Linking and keeping are judged separately: a local area skipped with <13> is still kept when
  // its bit is set. Bad mail, duplicates and other kinds stay unlinked even with all four
  // LinkAreaKinds bits. The 0x020 keep bit depends on the outcome: a Squish area is kept when
  // LinkSquishAreas is off, but not when it is on and the area gets linked.
  const Case cases[] = {
      {"echomail JAM", kKindEchomail, kBaseJam, 5, 0, false, 0, "", false},
      {"echomail kept", kKindEchomail, kBaseJam, 5, kKeepEchomail, false, 0, "", true},
      {"netmail linked by default", kKindNetmail, kBaseJam, 5, 0, false, 0, "", false},
      {"netmail not linked", kKindNetmail, kBaseJam, 1, kKeepNetmail, false, 2, "<12>\n", true},
      {"echomail not linked", kKindEchomail, kBaseJam, 4, 0, false, 2, "<11>\n", false},
      {"local skipped by default", kKindLocal, kBaseJam, 5, 0, false, 2, "<13>\n", false},
      {"local kept though skipped", kKindLocal, kBaseJam, 5, kKeepLocal, false, 2, "<13>\n", true},
      {"local with all kinds", kKindLocal, kBaseJam, 15, 0, false, 0, "", false},
      {"carbon copies skipped", kKindCarbonCopies, kBaseJam, 5, 0, false, 2, "<14>\n", false},
      {"carbon copies linked", kKindCarbonCopies, kBaseJam, 8, kKeepCarbonCopies, false, 0, "",
       true},
      {"bad mail never linked", kKindBadMail, kBaseJam, 15, 0, false, 2, "<10>\n", false},
      {"duplicates kept", kKindDuplicates, kBaseJam, 15, kKeepOtherKinds, false, 2, "<10>\n",
       true},
      {"other kind", kKindOther, kBaseJam, 15, kKeepEchomail, false, 2, "<10>\n", false},
      {"*.MSG with LinkMsgAreas off", kKindEchomail, kBaseMsg, 5, 0, false, 2, "<46>\n", false},
      {"*.MSG off and kept", kKindEchomail, kBaseMsg, 5, kKeepUnlinkedBaseType, false, 2,
       "<46>\n", true},
      {"*.MSG with LinkMsgAreas on", kKindEchomail, kBaseMsg, 5, 0, true, 0, "", false},
      {"Squish with LinkSquishAreas off", kKindEchomail, kBaseSquish, 5, 0, true, 2, "<9>\n",
       false, false},
      {"Squish off and kept", kKindEchomail, kBaseSquish, 5, kKeepUnlinkedBaseType, true, 2,
       "<9>\n", true, false},
      {"Squish with LinkSquishAreas on", kKindEchomail, kBaseSquish, 5, 0, false, 0, "", false},
      {"Squish linked is no unlinked base type", kKindEchomail, kBaseSquish, 5,
       kKeepUnlinkedBaseType, false, 0, "", false},
      {"Squish netmail not linked", kKindNetmail, kBaseSquish, 1, kKeepNetmail, false, 2,
       "<12>\n", true},
      {"passthrough", kKindEchomail, kBasePassthrough, 5, 0, false, 2, "<9>\n", false},
      {"board without a base folder, keep all", kKindEchomail, kBaseBoard, 5, kKeepEverything,
       false, 2, "<2247>\n", true},
      {"keep bit of another kind", kKindEchomail, kBaseJam, 5, kKeepLocal | kKeepNetmail, false,
       0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for each row because DecideArea marks the record visited, and a visited area is
    // skipped without a message. The other area comes first so that the expected position 2 proves
    // both the lookup and the counting from 1.
    g_areaList = {Area("Other.Area", kKindEchomail, kBaseJam),
                  Area("Test.Area", c.kind, c.baseType)};
    // A tag kept by an earlier row would otherwise still be here and fail the rows that expect an
    // empty list.
    g_run.KeepList.clear();
    g_settings.LinkAreaKinds = c.linkAreaKinds;
    g_settings.ImportKeep = c.importKeep;
    g_settings.LinkMsgAreas = c.linkMsgAreas;
    g_settings.LinkSquishAreas = c.linkSquishAreas;
    std::string console;
    const AreaDecision decision = Decide("test.area", console);
    EXPECT_EQ(static_cast<int32_t>(decision.mode), c.mode);
    EXPECT_EQ(decision.position, 2);
    EXPECT_TRUE(g_areaList[1].Visited);
    // An empty console column means that nothing at all is printed, not even the area name;
    // otherwise the name appears in the lower case it was passed in.
    EXPECT_EQ(console, c.console[0] ? std::string("test.area") + c.console : "");
    EXPECT_EQ(g_run.KeepList,
              c.kept ? std::vector<std::string>{"TEST.AREA"} : std::vector<std::string>{});
  }
}

// With no area record there is no kind to compare, so kKeepEchomail does not keep the tag; it
// takes the bit for unknown tags or the one for everything. The position stays -1.
TEST_F(DispatchTest, UnknownTagIsReportedAndKeptOnRequest) {
  const uint32_t keeps[] = {0, kKeepUnknownTags, kKeepEverything, kKeepEchomail};
  for (uint32_t keep : keeps) {
    SCOPED_TRACE(keep);
    g_areaList = {Area("RU.LINUX", kKindEchomail, kBaseJam)};
    g_settings.ImportKeep = keep;
    g_run.KeepList.clear();
    std::string console;
    const AreaDecision decision = Decide("no.such", console);
    EXPECT_EQ(decision.mode, LinkMode::kSkip);
    EXPECT_EQ(decision.position, -1);
    EXPECT_EQ(console, "no.such<17>\n");
    // Comparing whole values instead of testing bits works here because each entry of keeps holds
    // at most one bit.
    const bool kept = keep == kKeepUnknownTags || keep == kKeepEverything;
    EXPECT_EQ(g_run.KeepList,
              kept ? std::vector<std::string>{"NO.SUCH"} : std::vector<std::string>{});
  }
}

// Such entries do occur: an empty line of the import list is collected as an empty entry. The
// message then has no name in front of it.
TEST_F(DispatchTest, EmptyEntryIsAnUnknownTagWithAnEmptyName) {
  g_areaList = {Area("RU.LINUX", kKindEchomail, kBaseJam)};
  std::string console;
  EXPECT_EQ(Decide("", console).mode, LinkMode::kSkip);
  EXPECT_EQ(console, "<17>\n");
}

// The first call marks the record visited and keeps the tag. The second finds the same record
// despite the different case and returns kSkip with position 1, which tells it apart from an
// unknown tag at -1, and it leaves the keep list with its single entry.
TEST_F(DispatchTest, AreaNamedTwiceIsDecidedOnceAndSilentlySkippedAfter) {
  g_areaList = {Area("ru.linux", kKindEchomail, kBaseJam)};
  g_settings.ImportKeep = kKeepEchomail;
  std::string console;
  EXPECT_EQ(Decide("ru.linux", console).mode, LinkMode::kReplyIds);
  const AreaDecision again = Decide("RU.LINUX", console);
  EXPECT_EQ(again.mode, LinkMode::kSkip);
  EXPECT_EQ(again.position, 1);
  EXPECT_EQ(console, "");
  EXPECT_EQ(g_run.KeepList, std::vector<std::string>{"RU.LINUX"});
}

// The message is written whether or not the tag is kept; kKeepExcluded affects the keep list
// alone. The kind and base type would be linked, so the skip comes from the pattern.
TEST_F(DispatchTest, ExcludedAreaIsReportedAndKeptOnRequest) {
  g_settings.ExcludeLink = {Block({"RU.*"})};
  for (uint32_t keep : {0u, kKeepExcluded}) {
    g_areaList = {Area("RU.LINUX", kKindEchomail, kBaseJam)};
    g_settings.ImportKeep = keep;
    g_run.KeepList.clear();
    std::string console;
    EXPECT_EQ(Decide("Ru.Linux", console).mode, LinkMode::kSkip);
    EXPECT_EQ(console, "Ru.Linux<6>\n");
    EXPECT_EQ(g_run.KeepList.size(), keep ? 1u : 0u);
  }
}

// The same keep bit does keep an ordinary *.MSG area in the table above, so the tag is what makes
// the difference here.
TEST_F(DispatchTest, PrimaryBaseIsNeverKeptForItsBaseType) {
  g_areaList = {Area(kPrimaryBaseTag, kKindNetmail, kBaseMsg, "/mail/netmail")};
  g_settings.ImportKeep = kKeepUnlinkedBaseType;
  std::string console;
  EXPECT_EQ(Decide(kPrimaryBaseTag, console).mode, LinkMode::kSkip);
  EXPECT_EQ(console, std::string(kPrimaryBaseTag) + "<46>\n");
  EXPECT_TRUE(g_run.KeepList.empty());
}

// With ConsoleOutput 1 the message is preceded by a carriage return, 79 blanks and another return,
// so it starts at the left edge of an emptied line. A local area is used because it is skipped
// with a message under the default settings.
TEST_F(DispatchTest, OneProgressLineIsClearedFirst) {
  g_areaList = {Area("RU.LINUX", kKindLocal, kBaseJam)};
  g_settings.ConsoleOutput = 1;
  std::string console;
  Decide("ru.linux", console);
  EXPECT_EQ(console, "\r" + std::string(79, ' ') + "\rru.linux<13>\n");
}

// "RU.*" hits the first tag, which takes its mode and depth 30 from the block. The second tag
// misses and falls back to reply ids with the top-level depth 11.
TEST_F(DispatchTest, DecisionCarriesTheChosenOptions) {
  g_areaList = {Area("RU.LINUX", kKindEchomail, kBaseJam),
                Area("FIDO.TEST", kKindEchomail, kBaseJam)};
  g_settings.TopLevel.LinkDepth = 11;
  g_settings.SubjLink = {Block({"RU.*"}, 30)};
  std::string console;
  const AreaDecision bySubject = Decide("ru.linux", console);
  EXPECT_EQ(bySubject.mode, LinkMode::kSubject);
  EXPECT_EQ(bySubject.options.LinkDepth, 30);
  const AreaDecision plain = Decide("fido.test", console);
  EXPECT_EQ(plain.mode, LinkMode::kReplyIds);
  EXPECT_EQ(plain.options.LinkDepth, 11);
}

// Tags stay in the order they were first added, the order in which FinishImportList writes them
// back. Because the comparison is exact, callers must pass upper case for spellings of one tag to
// merge.
TEST_F(DispatchTest, KeepListHoldsEachTagOnce) {
  KeepTag("RU.LINUX");
  KeepTag("FIDO");
  KeepTag("RU.LINUX");
  KeepTag("ru.linux");  // compared exactly
  EXPECT_EQ(g_run.KeepList, (std::vector<std::string>{"RU.LINUX", "FIDO", "ru.linux"}));
}

TEST(PatternWeightTest, MatchingTextAndWeight) {
  struct Case {
    const char* tag;
    const char* pattern;
    int32_t weight;
  };
  // Wildcards do not count, so "R?.L*" weighs 3 for "R", "." and "L". In "RU.,LINUX,FIDO" the
  // leading word ending in a dot is put before each later word, giving RU.LINUX (8) and RU.FIDO
  // (7); plain LINUX therefore misses. A miss is -1 and not 0, since "*" is a real hit of weight
  // 0.
  const Case cases[] = {
      {"RU.LINUX", "RU.LINUX", 8},
      {"RU.LINUX", "ru.linux", 8},
      {"RU.LINUX", "RU.*", 3},
      {"RU.LINUX", "*", 0},
      {"RU.LINUX", "R?.L*", 3},
      {"RU.LINUX", "FIDO.*", -1},
      {"RU.LINUX", "RU.,LINUX,FIDO", 8},
      {"RU.FIDO", "RU.,LINUX,FIDO", 7},
      {"LINUX", "RU.,LINUX,FIDO", -1},
      {"RU.", "RU.,LINUX,FIDO", -1},  // the prefix is no candidate itself
      {"RU.LINUX", "RU. LINUX\tFIDO", 8},
      {"FIDO", "LINUX, FIDO", 4},       // no prefix: every word is a candidate
      {"RU.LINUX", "RU.*, RU.LINUX", 3},  // the first candidate that matches
      {"RU.LINUX", "RU.,L*", 4},
      {"RU.LINUX", " RU.LINUX ", 10},   // one word: the pattern as written
      {"RU.LINUX", "", -1},
      {"RU.LINUX", " , \t", -1},
      {"", "*", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " / " + c.pattern);
    EXPECT_EQ(PatternWeight(c.tag, c.pattern), c.weight);
  }
}

TEST(SelectLinkOptionsTest, HeaviestHitWinsWithTies) {
  struct Case {
    const char* name;
    std::vector<std::string> exclude, kludge, subject;
    int32_t mode;  // 0 reply ids, 1 subject, 2 skip
    int32_t linkDepth;  // 1 exclude, 2 kludge, 3 subject block; 7 top level
  };
  // Worked weights: "RU.*" is 3 and "RU.LINUX" 8, so the kludge block beats the lighter exclusion.
  // "RU.LINU?" and "RU.L?NUX" both weigh 7, and the tie goes to kludge. "RU.,LINUX" combines to 8
  // and beats 3 and 0.
  const Case cases[] = {
      {"no lists", {}, {}, {}, 0, 7},
      {"no pattern matches", {"FIDO.*"}, {"X"}, {"Y*"}, 0, 7},
      {"exclude lighter than kludge", {"RU.*"}, {"RU.LINUX"}, {}, 0, 2},
      {"equal weights exclude", {"RU.LINUX"}, {"RU.LINUX"}, {"RU.LINUX"}, 2, 1},
      {"kludge before subject", {}, {"RU.LINU?"}, {"RU.L?NUX"}, 0, 2},
      {"subject heaviest", {"RU.*"}, {"RU.L*"}, {"RU.LINUX"}, 1, 3},
      {"exclude heaviest", {"RU.,LINUX"}, {"RU.*"}, {"*"}, 2, 1},
      {"weight zero still hits", {}, {}, {"*"}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_settings = Settings{};
    if (!c.exclude.empty()) g_settings.ExcludeLink = {Block(c.exclude, 1)};
    if (!c.kludge.empty()) g_settings.KludgeLink = {Block(c.kludge, 2)};
    if (!c.subject.empty()) g_settings.SubjLink = {Block(c.subject, 3)};
    const LinkChoice choice = SelectLinkOptions("RU.LINUX");
    EXPECT_EQ(static_cast<int32_t>(choice.mode), c.mode);
    EXPECT_EQ(choice.options.LinkDepth, c.linkDepth);
  }
  g_settings = Settings{};
}

TEST(SelectLinkOptionsTest, FirstMatchingPatternOfAListDecidesItsHit) {
  g_settings = Settings{};
  // The first record's "*" (weight 0) is the list's hit, though a later record
  // would weigh more; the exclusion then wins with RU.* (weight 3).
  g_settings.KludgeLink = {Block({"NO.MATCH", "*"}, 21), Block({"RU.LINUX"}, 22)};
  g_settings.ExcludeLink = {Block({"RU.*"}, 23)};
  LinkChoice choice = SelectLinkOptions("RU.LINUX");
  EXPECT_EQ(choice.mode, LinkMode::kSkip);
  EXPECT_EQ(choice.options.LinkDepth, 23);

  // Without the exclusion, the weight 0 hit is still enough to beat the top-level options. Depth
  // 21, not 22, shows that the search of the list stopped at its first matching record.
  g_settings.ExcludeLink.clear();
  choice = SelectLinkOptions("RU.LINUX");
  EXPECT_EQ(choice.mode, LinkMode::kReplyIds);
  EXPECT_EQ(choice.options.LinkDepth, 21);
  // The chosen options are the whole record, including the pattern that missed.
  EXPECT_EQ(choice.options.AreaID, (std::vector<std::string>{"NO.MATCH", "*"}));
  g_settings = Settings{};
}

// ---- Collecting the areas to link ---------------------------------------

TEST_F(DispatchTest, ImportListGivesFirstWordsInUpperCaseEmptyLinesIncluded) {
  // Text after the first word is dropped and a leading tab is skipped. Repeated tags stay in the
  // list; DecideArea skips the second one through its visited mark.
  g_run.ImportListPath = WriteLines(dir_.File("import.jam"),
                                    {"ru.linux 2 new", "RU.LINUX", "", "\tFido.Test"});
  ASSERT_TRUE(CollectAreas());
  EXPECT_EQ(g_run.AreasToLink,
            (std::vector<std::string>{"RU.LINUX", "RU.LINUX", "", "FIDO.TEST"}));
}

TEST_F(DispatchTest, NoImportListAndNoSwitchIsNothingToLink) {
  g_run.ImportListPath = dir_.File("import.jam");
  EXPECT_FALSE(CollectAreas());
  SetCommandLine(std::vector<std::string>{"--BN"});  // names no bases
  EXPECT_FALSE(CollectAreas());
  EXPECT_TRUE(g_run.AreasToLink.empty());
}

TEST_F(DispatchTest, AreaSwitchValuesExpand) {
  g_areaList = {Area("RU.LINUX", kKindEchomail, kBaseJam), Area("FIDO.TEST", kKindEchomail, kBaseJam),
                Area("ru.fido", kKindEchomail, kBaseJam), Area("RUS.X", kKindEchomail, kBaseJam)};
  WriteLines(dir_.File("areas.lst"), {"fido.test and more", "", "RU.*", "   "});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  // In the list file "RU.*" expands to RU.LINUX and ru.fido but not RUS.X, as the dot is literal.
  // The empty line adds nothing, while the line of blanks adds the empty entry at the end.
  const std::vector<Case> cases = {
      {"pattern in area-list order, case kept", {"/E", "ru.*"}, {"RU.LINUX", "ru.fido"}},
      {"value joined to the switch", {"/Eru.?ido"}, {"ru.fido"}},
      {"plain word as it is", {"/E", "no.such"}, {"no.such"}},
      {"list file", {"/E", "@" + dir_.File("areas.lst")},
       {"fido.test", "RU.LINUX", "ru.fido", ""}},
      {"list file that does not open", {"/E", "@" + dir_.File("none.lst")}, {}},
      {"pattern matching nothing", {"/E", "XX*"}, {}},
      {"every occurrence adds", {"/E", "fido.test", "/Eru.?ido", "/E", "@" + dir_.File("areas.lst")},
       {"fido.test", "ru.fido", "fido.test", "RU.LINUX", "ru.fido", ""}},
  };
  g_run.ImportListPath = WriteLines(dir_.File("import.jam"), {"IGNORED"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_run.AreasToLink.clear();
    SetCommandLine(c.args);
    // The presence of "/E" is enough for true, even in the rows whose list file does not open or
    // whose pattern matches nothing and which leave the list empty.
    ASSERT_TRUE(CollectAreas());
    EXPECT_EQ(g_run.AreasToLink, c.expected);
  }
}

TEST_F(DispatchTest, PathSwitchValuesExpandAgainstTheDirectory) {
  const std::string bases = dir_.File("bases/");
  std::filesystem::create_directories(bases + "dir.jhr");  // never returned
  for (const char* name : {"b.JHR", "a.jhr", "a.jdx", "c.txt"}) WriteLines(bases + name, {""});
  WriteLines(dir_.File("paths.lst"), {bases + "*.jhr", bases + "c.txt extra"});

  // Each switch fills its own list. Wildcards match names without regard to case and the results
  // come sorted, a.jhr before b.JHR, while a value without wildcards, such as the "/MP" folder, is
  // taken as written.
  SetCommandLine(std::vector<std::string>{"/BN", bases + "*.JHR", "/SBN", "@" + dir_.File("paths.lst"),
                                          "/MP", bases, "/SMP", bases + "*.none"});
  ASSERT_TRUE(CollectAreas());
  EXPECT_EQ(g_run.JamBases, (std::vector<std::string>{bases + "a.jhr", bases + "b.JHR"}));
  EXPECT_EQ(g_run.JamSubjectBases,
            (std::vector<std::string>{bases + "a.jhr", bases + "b.JHR", bases + "c.txt"}));
  EXPECT_EQ(g_run.MsgBases, std::vector<std::string>{bases});
  EXPECT_TRUE(g_run.MsgSubjectBases.empty());

  // Every occurrence adds its value; *.MSG patterns name directories, JAM
  // patterns files.
  std::filesystem::create_directories(bases + "net.mail");
  g_run.JamBases.clear();
  g_run.JamSubjectBases.clear();
  g_run.MsgBases.clear();
  // "B.jhr" keeps its spelling although the file is b.JHR, because it has no wildcard. For "/MP"
  // the pattern "*" yields the two directories and none of the files beside them.
  SetCommandLine(std::vector<std::string>{"/BN", bases + "a.jhr", "/BN", bases + "B.jhr", "/MP",
                                          bases + "*", "/MP", dir_.Path(), "/SMP", bases + "*.MAIL"});
  ASSERT_TRUE(CollectAreas());
  EXPECT_EQ(g_run.JamBases, (std::vector<std::string>{bases + "a.jhr", bases + "B.jhr"}));
  EXPECT_EQ(g_run.MsgBases,
            (std::vector<std::string>{bases + "dir.jhr", bases + "net.mail", dir_.Path()}));
  EXPECT_EQ(g_run.MsgSubjectBases, std::vector<std::string>{bases + "net.mail"});
  EXPECT_TRUE(g_run.AreasToLink.empty());
}

// ---- The import list after the loop ------------------------------------

TEST_F(DispatchTest, ImportListIsDeletedRewrittenOrLeft) {
  struct Case {
    const char* name;
    uint32_t importKeep;
    std::vector<std::string> args;
    std::vector<std::string> keepList;
    bool exists;
    std::string content;  // when it exists
  };
  const std::string original = "RU.LINUX\r\nFIDO\r\n";
  // The keep list decides between the two changes: empty deletes the file, otherwise its tags
  // replace the content, even with ImportKeep 0. The 0x200 bit and the switches "/E" and "/BN" are
  // the cases that leave the file alone.
  const std::vector<Case> cases = {
      {"ImportKeep 0 deletes", 0, {}, {}, false, ""},
      {"ImportKeep 0 writes back what could not be linked", 0, {}, {"RU.LINUX"}, true,
       "RU.LINUX\r\n"},
      {"kept tags are written back", kKeepEchomail, {}, {"A.ONE", "B.TWO", "C.THREE"}, true,
       "A.ONE\r\nB.TWO\r\nC.THREE\r\n"},
      {"nothing kept deletes", kKeepEchomail, {}, {}, false, ""},
      {"0x200 leaves it", kKeepEverything, {}, {"A.ONE"}, true, original},
      {"/E leaves it", 0, {"/E", "X"}, {}, true, original},
      {"/BN leaves it", kKeepEchomail, {"/BN", "x"}, {"A.ONE"}, true, original},
      {"--BN does not", kKeepEchomail, {"--BN"}, {"A.ONE"}, true, "A.ONE\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_run.ImportListPath = dir_.File("import.jam");
    // Written anew for each row because the previous one may have deleted or rewritten it.
    // Checking the bytes first ensures that a row expecting the original content really compares
    // against an untouched file.
    ASSERT_EQ(ReadWholeFile(WriteLines(g_run.ImportListPath, {"RU.LINUX", "FIDO"})), original);
    g_settings.ImportKeep = c.importKeep;
    g_run.KeepList = c.keepList;
    SetCommandLine(c.args);
    FinishImportList();
    // An ASSERT, so that the content is not read from a file that should exist but does not.
    ASSERT_EQ(std::filesystem::exists(g_run.ImportListPath), c.exists);
    if (c.exists) {
      EXPECT_EQ(ReadWholeFile(g_run.ImportListPath), c.content);
    }
  }
}

}  // namespace
}  // namespace qm
