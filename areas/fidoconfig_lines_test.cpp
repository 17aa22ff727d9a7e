// fidoconfig_lines_test.cpp -- real husky configurations: include files,
// variables, conditions, the comment character, EchoAreaDefaults, bad, dupe
// and passthrough areas, and the import log.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "areas/tosser_areas.h"
#include "support/system_services.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

// What the last reading gave.
TosserAreas g_tosser;

using Lines = std::vector<std::string>;
using testing::DescribeAreas;
using testing::ScratchDirectory;
using testing::TextLines;

Lines Load(const std::string& path) {
  EXPECT_EQ(LoadTosserAreas(kTosserFidoConfig, path, g_tosser).Code(), testing::kAreasRead);
  return DescribeAreas(g_tosser.areas);
}

// A system as hpt's sysop keeps it: the main file sets the folders and
// includes the areas file, which reads the variables.
// The family of this system as husky's [OS] names it: UNIX here, WIN on
// Windows. The configurations below choose their lines by it.
std::string Os() { return SystemFamily(); }
std::string LowerOs() {
  std::string os = Os();
  for (char& c : os) c = static_cast<char>(c - 'A' + 'a');
  return os;
}

TEST(HuskyConfiguration, RealisticSystemGivesItsAreas) {
  ScratchDirectory dir;
  testing::SetVariable("QM_TEST_FIDO_HOME", "/home/fido");
  dir.WriteFile("config", TextLines({
      "# /etc/fido/config -- husky configuration",
      "version 1.9",
      "Name    Test Station",
      "Address 2:5020/9999",
      "set BASE=/var/spool/fido",
      "Set msgbase = [base]/msgbase",
      "set home=[QM_TEST_FIDO_HOME]",
      "LogFileDir   [BASE]/log",
      "ImportLog    [base]/log/import.log",
      "EchoTossLog  [base]/log/echotoss.log",
      "if [module]==hpt",
      "  # only hpt reads these",
      "  EchoArea HPT.ONLY [msgbase]/hptonly -b Jam",
      "endif",
      "if [OS] != " + Os(),
      "  NetmailArea NETMAIL c:\\fido\\netmail",
      "else",
      "  NetmailArea NetMail [msgbase]/netmail -b Msg",
      "endif",
      "BadArea   BadMail   [msgbase]/bad  -b Jam",
      "DupeArea  DupeMail  [msgbase]/dupe -b Squish",
      "include " + dir.File("areas"),
      "LocalArea Private [home]/private -b jam",
  }, "\n"));
  dir.WriteFile("areas", TextLines({
      "EchoAreaDefaults -b Jam -dupeCheck del -dupeHistory 14 -a 2:5020/9999",
      "EchoArea fido.chat   [msgbase]/fido.chat 2:5020/1",
      "ECHOAREA RU.LINUX    [msgbase]/ru.linux  -b Squish 2:5020/1",
      "echoarea su.general  [msgbase]/su.general -d \"General talk\" # a comment",
      "EchoArea   fido.pass   passthrough 2:5020/1",
      "EchoArea   fido.pass2  [msgbase]/pass2 -pass 2:5020/1",
      "ifdef home",
      "  EchoArea home.set [home]/set",
      "endif",
      "ifndef QM_TEST_NOT_SET",
      "  EchoArea not.set [msgbase]/notset -b MSG",
      "endif",
      "EchoAreaDefaults OFF",
      "EchoArea after.off [msgbase]/afteroff 2:5020/1",
      "elseif [module]==quillmar",  // outside a block: changes nothing
      "endif",
      "commentChar %",
      "EchoArea hash#tag [msgbase]/hash % a comment now",
      "EchoArea `uname -n` [msgbase]/backquote -b Jam",
  }, "\n"));
  testing::UnsetVariable("QM_TEST_NOT_SET");
  EXPECT_EQ(Load(dir.File("config")),
            (Lines{
                "NetMail|/var/spool/fido/msgbase/netmail|A|1|1|1024|0",
                "BadMail|/var/spool/fido/msgbase/bad|A|2|3|1024|0",
                "DupeMail|/var/spool/fido/msgbase/dupe|A|2|2|1024|0",
                "fido.chat|/var/spool/fido/msgbase/fido.chat|A|0|3|1024|0",
                "RU.LINUX|/var/spool/fido/msgbase/ru.linux|A|0|2|1024|0",
                "su.general|/var/spool/fido/msgbase/su.general|A|0|3|1024|0",
                "fido.pass|passthrough|A|0|7|1024|0",
                "fido.pass2|/var/spool/fido/msgbase/pass2|A|0|7|1024|0",
                "home.set|/home/fido/set|A|0|3|1024|0",
                "not.set|/var/spool/fido/msgbase/notset|A|0|1|1024|0",
                "after.off|/var/spool/fido/msgbase/afteroff|A|0|1|1024|0",
                "hash#tag|/var/spool/fido/msgbase/hash|A|0|1|1024|0",
                "`uname|-n`|A|0|3|1024|0",
                "Private|/home/fido/private|A|2|3|1024|0",
            }));
  EXPECT_EQ(g_tosser.importLogName, "/var/spool/fido/log/import.log");
  EXPECT_TRUE(g_tosser.notes.empty());
  testing::UnsetVariable("QM_TEST_FIDO_HOME");
}

TEST(HuskyConfiguration, ConditionsChooseTheLines) {
  testing::SetVariable("QM_TEST_COND", "Value");
  struct Case {
    Lines lines;
    Lines tags;
  };
  const Case cases[] = {
      {{"if [OS]==" + Os(), "EchoArea A /a", "endif"}, {"A"}},
      {{"if [os] == " + LowerOs(), "EchoArea A /a", "endif"}, {"A"}},  // any case, blanks
      {{"if not [OS]==" + Os(), "EchoArea A /a", "else", "EchoArea B /b", "endif"}, {"B"}},
      {{"if [module]!=hpt", "EchoArea A /a", "endif"}, {"A"}},
      {{"if [module]=~quill*", "EchoArea A /a", "endif"}, {"A"}},
      {{"if [module]!~h?t", "EchoArea A /a", "endif"}, {"A"}},
      {{"if [module]==hpt", "EchoArea A /a", "elseif [module]==htick", "EchoArea B /b",
        "elseif [module]==quillmar", "EchoArea C /c", "elseif [OS]==" + Os(), "EchoArea D /d",
        "else", "EchoArea E /e", "endif"},
       {"C"}},
      {{"if [module]==hpt", "if [OS]==" + Os(), "EchoArea A /a", "else", "EchoArea B /b", "endif",
        "else", "EchoArea C /c", "endif"},
       {"C"}},
      {{"ifdef QM_TEST_COND", "EchoArea A /a", "endif", "ifndef QM_TEST_COND", "EchoArea B /b",
        "endif"},
       {"A"}},
      {{"set mine=1", "ifdef MINE", "EchoArea A /a", "endif", "set mine=", "ifdef mine",
        "EchoArea B /b", "endif"},
       {"A"}},
      {{"if [QM_TEST_COND]==value", "EchoArea A /a", "endif"}, {"A"}},
      {{"if [no_such_variable]", "EchoArea A /a", "endif", "if text", "EchoArea B /b", "endif"},
       {"B"}},
      {{"IF [MODULE]==QUILLMAR", "EchoArea A /a", "ENDIF", "endif", "else", "EchoArea B /b"},
       {"A", "B"}},
      // A "set" in lines that do not apply sets nothing.
      {{"if [module]==hpt", "set x=1", "endif", "ifdef x", "EchoArea A /a", "endif"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front() + " ...");
    ScratchDirectory dir;
    dir.WriteFile("config", TextLines(c.lines, "\n"));
    LoadTosserAreas(kTosserFidoConfig, dir.File("config"), g_tosser).Code();
    Lines tags;
    for (const AreaRecord& area : g_tosser.areas) tags.push_back(area.Tag);
    EXPECT_EQ(tags, c.tags);
  }
  testing::UnsetVariable("QM_TEST_COND");
}

TEST(HuskyConfiguration, IncludeCirclesAreRefusedAndMissingFilesReported) {
  ScratchDirectory dir;
  dir.WriteFile("config", TextLines({"EchoArea MAIN /m", "include " + dir.File("a"),
                                     "include " + dir.File("missing"), "EchoArea MAIN.END /e"},
                                    "\n"));
  dir.WriteFile("a", TextLines({"EchoArea A /a", "include " + dir.File("b"), "EchoArea A.END /a"}, "\n"));
  dir.WriteFile("b", TextLines({"EchoArea B /b", "include " + dir.File("a"),
                                "include " + dir.File("config"), "EchoArea B.END /b"},
                               "\n"));
  Lines tags;
  LoadTosserAreas(kTosserFidoConfig, dir.File("config"), g_tosser).Code();
  for (const AreaRecord& area : g_tosser.areas) tags.push_back(area.Tag);
  EXPECT_EQ(tags, (Lines{"MAIN", "A", "B", "B.END", "A.END", "MAIN.END"}));
  ASSERT_EQ(g_tosser.notes.size(), 3u);
  const auto& notes = g_tosser.notes;
  EXPECT_EQ(notes[0].kind, FidoConfigNote::Kind::kCircularInclude);
  EXPECT_EQ(notes[0].file, dir.File("a"));
  EXPECT_EQ(notes[0].where, dir.File("b"));
  EXPECT_EQ(notes[0].line, 2);
  EXPECT_EQ(notes[1].kind, FidoConfigNote::Kind::kCircularInclude);
  EXPECT_EQ(notes[1].file, dir.File("config"));
  EXPECT_EQ(notes[1].line, 3);
  EXPECT_EQ(notes[2].kind, FidoConfigNote::Kind::kMissingInclude);
  EXPECT_EQ(notes[2].where, dir.File("config"));
  EXPECT_EQ(notes[2].line, 3);
  // The next reading starts without notes.
  LoadTosserAreas(kTosserFidoConfig, dir.File("b"), g_tosser).Code();
  // b, a (refuses b), config, a again (not in a circle now; refuses b), missing.
  EXPECT_EQ(g_tosser.notes.size(), 3u);
}

// husky reads a relative include path from the current directory.
TEST(HuskyConfiguration, RelativeIncludeFollowsTheCurrentDirectory) {
  ScratchDirectory dir;
  dir.WriteFile("etc/config", "include areas\n");
  dir.WriteFile("areas", "EchoArea HERE /here\n");
  dir.WriteFile("etc/areas", "EchoArea BESIDE /beside\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  LoadTosserAreas(kTosserFidoConfig, dir.File("etc/config"), g_tosser).Code();
  std::filesystem::current_path(before);
  ASSERT_EQ(g_tosser.areas.size(), 1u);
  EXPECT_EQ(g_tosser.areas[0].Tag, "HERE");
}

TEST(HuskyConfiguration, LongLinesVariablesAndNoImportLog) {
  ScratchDirectory dir;
  const std::string links(300, 'x');
  testing::SetVariable("QM_TEST_LOOP", "[QM_TEST_LOOP]");  // a value is never scanned again
  dir.WriteFile("config", TextLines({
      "EchoTossLog /log/toss.log",
      "EchoArea LONG /long -d \"" + links + "\" -b Jam",
      "EchoArea [QM_TEST_LOOP] /loop -b Jam",
      "EchoArea [unclosed /u -b Jam",
      "EchoArea [two words] /w -b Jam",
  }, "\r\n"));
  EXPECT_EQ(Load(dir.File("config")), (Lines{
                                          "LONG|/long|A|0|3|1024|0",
                                          "[QM_TEST_LOOP]|/loop|A|0|3|1024|0",
                                          "[unclosed|/u|A|0|3|1024|0",
                                          "[two|words]|A|0|3|1024|0",
                                      }));
  EXPECT_EQ(g_tosser.importLogName, "");  // EchoTossLog is hpt scan's list, not an import list
  testing::UnsetVariable("QM_TEST_LOOP");
}

// ---- hostile configurations ---------------------------------------------------

// Each "set" doubles the value before it: thirty lines would want 16 GB.
// The line that would grow past 64 KiB is skipped with a note; its variable
// stays unset, so the lines after it stay short.
TEST(HuskyConfiguration, ExpansionBombStopsAtTheLineCap) {
  ScratchDirectory dir;
  Lines lines = {"set V0=0123456789abcdef"};
  for (int k = 1; k <= 30; ++k) {
    lines.push_back("set V" + std::to_string(k) + "=[V" + std::to_string(k - 1) + "][V" +
                    std::to_string(k - 1) + "]");
  }
  lines.push_back("EchoArea AFTER.[V11] /after -b Jam");
  dir.WriteFile("config", TextLines(lines, "\n"));
  Load(dir.File("config"));
  ASSERT_EQ(g_tosser.areas.size(), 1u);
  EXPECT_EQ(g_tosser.areas[0].Tag.size(), 63u);  // AFTER. and V11 (32 KiB), cut
  // V11 is 32 KiB: the line of V12 (8 + 64 KiB) is the first too long.
  ASSERT_EQ(g_tosser.notes.size(), 1u);
  EXPECT_EQ(g_tosser.notes[0].kind, FidoConfigNote::Kind::kLineTooLong);
  EXPECT_EQ(g_tosser.notes[0].where, dir.File("config"));
  EXPECT_EQ(g_tosser.notes[0].line, 13);
  EXPECT_EQ(g_tosser.notes[0].file, "");
}

// Lines at the cap are read whole; a line past it, as written, is skipped
// (not cut: the cut line could read as another one) and its neighbours are
// read as usual.
TEST(HuskyConfiguration, LinesPastTheCapAreSkippedWhole) {
  ScratchDirectory dir;
  const size_t cap = FidoConfigLines::kMaxLineLength;
  const std::string at = "EchoArea AT /at -d " + std::string(cap - 19, 'x');
  const std::string past = "EchoArea PAST /past -d " + std::string(cap, 'x');
  dir.WriteFile("config", TextLines({at, past, "EchoArea NEXT /next"}, "\n"));
  EXPECT_EQ(Load(dir.File("config")),
            (Lines{"AT|/at|A|0|2|1024|0", "NEXT|/next|A|0|2|1024|0"}));
  ASSERT_EQ(g_tosser.notes.size(), 1u);
  EXPECT_EQ(g_tosser.notes[0].kind, FidoConfigNote::Kind::kLineTooLong);
  EXPECT_EQ(g_tosser.notes[0].line, 2);
}

// "=~" and "!~" match the whole text, "?" exactly one byte; a pattern that
// would cost the product of the lengths in a back-tracking matcher (a star,
// then thousands of letters and a byte the text lacks) is answered at once.
TEST(HuskyConfiguration, PatternConditions) {
  ScratchDirectory dir;
  const std::string text(40000, 'a');
  const std::string hostile = "*" + std::string(20000, 'a') + "b";
  dir.WriteFile("config", TextLines({
      "set S=" + text,
      "set P=" + hostile,
      "if [S]=~[P]",
      "  EchoArea HOSTILE.MATCH /h",
      "endif",
      "if [S]!~[P]",
      "  EchoArea HOSTILE.NOMATCH /h",
      "endif",
      "if [S]=~*a?a*",
      "  EchoArea LONG.MATCH /l",
      "endif",
      "if fido.net=~FIDO.*",
      "  EchoArea STAR /s",
      "endif",
      "if ab=~ab?",
      "  EchoArea SHORT /s",
      "endif",
      "if abc=~a?c",
      "  EchoArea ONE /o",
      "endif",
      "if abcabd=~*ab?",
      "  EchoArea TAIL /t",
      "endif",
      "if axbxc!~a*b*c",
      "  EchoArea NOT /n",
      "endif",
  }, "\n"));
  Lines tags;
  LoadTosserAreas(kTosserFidoConfig, dir.File("config"), g_tosser).Code();
  for (const AreaRecord& area : g_tosser.areas) tags.push_back(area.Tag);
  EXPECT_EQ(tags, (Lines{"HOSTILE.NOMATCH", "LONG.MATCH", "STAR", "ONE", "TAIL"}));
  EXPECT_TRUE(g_tosser.notes.empty());
}

// 50,000 variables: each "set" and each look-up finds its name by hash, so
// the reading grows with the number of lines, not with its square.
TEST(HuskyConfiguration, ManyVariables) {
  ScratchDirectory dir;
  constexpr int kVariables = 50000;
  std::string text;
  for (int i = 0; i < kVariables; ++i) text += "set V" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  text += "set V7=\nEchoArea T[V0].[V49999].[V7] /t\n";
  dir.WriteFile("config", text);
  EXPECT_EQ(Load(dir.File("config")), (Lines{"T0.49999.|/t|A|0|2|1024|0"}));
}

}  // namespace
}  // namespace qm
