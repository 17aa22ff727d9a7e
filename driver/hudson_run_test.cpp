// hudson_run_test.cpp -- Hudson boards through the built program: the
// board-numbered areas of FastEcho, GEcho, areas.bbs, IMail and FMail linked
// in the base of HudsonFolder beside a JAM area (and again, changing
// nothing); FastEcho's own base folder, which HudsonFolder overrides;
// LinkHudsonAreas off or no folder leave them unlinked; a base that cannot
// be read is reported and its areas stay in the import list; one board named
// with "/HB" or "/SHB", and values that name no board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/file_checks.h"
#include "testing/hudson_base_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using testing::Occurrences;
using testing::ProgramResult;

// Each test writes a message base and a configuration into a scratch directory of its own, runs
// the built program on it as a separate process, then reads the links back from the base files and
// the wording from the captured output. The scratch directory is also the program's base
// directory, so the catalogue and configuration written here are the ones it reads.
class HudsonRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These catalogue entries hold their own number in angle brackets, so a test can tell which
    // message was printed by looking for text such as "<2235>" without depending on real wording.
    std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
    for (int32_t n : {6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 19, 21, 38, 39, 2230, 2235, 2247, 2248}) {
      entries.push_back({n, "<" + std::to_string(n) + ">"});
    }
    // Entries 1, 2 and 5 get words instead of numbers because the tests match whole result lines,
    // such as "H.THREE - 2 messages, 2 links" and "3 areas,".
    entries.push_back({1, " messages,"});
    entries.push_back({2, " links"});
    entries.push_back({5, " areas,"});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), entries));
    std::filesystem::create_directories(dir_.File("hmb"));
    std::filesystem::create_directories(dir_.File("tosser"));
  }

  // The lines of `extra` go after the fixed ones; an empty `extra` leaves HudsonFolder and
  // LinkHudsonAreas out of the file altogether.
  void WriteConfiguration(const std::vector<std::string>& extra, int32_t tosserType,
                          const std::string& tosserPath) {
    std::vector<std::string> lines = {"TosserType T" + std::to_string(tosserType),
                                      "TosserPath " + tosserPath, "HeaderExtension JHR",
                                      "IndexExtension JDX", "ConsoleTitle F"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    testing::WriteLines(dir_.File("quillmar.ini"), lines);
  }

  // Boards 3 and 7 carry the same identifiers; board 9 has no area.
  void WriteBase(const std::string& folder = "hmb") {
    std::vector<testing::HudsonMessageDesc> messages;
    // The order gives the message numbers: 1 and 3 are on board 3, 2 and 4 on board 7, 5 on board
    // 9. Expected link texts throughout the tests rely on this numbering.
    for (const uint16_t board : {3, 7, 3, 7, 9}) {
      testing::HudsonMessageDesc m;
      m.board = board;
      // Taken before the message is added, so messages 1 and 2 are the originals and 3, 4 and 5
      // are replies. All three replies quote the identifier that both originals carry, so only the
      // board tells which original a reply belongs to, and message 5 must find none on its own
      // board.
      const bool reply = messages.size() >= 2;
      m.msgId = std::string("2:5020/1 ") + (reply ? "2" : "1");
      if (reply) m.replyId = "2:5020/1 1";
      m.subject = reply ? "Re: Topic" : "Topic";
      m.date = SecondsNow();
      messages.push_back(m);
    }
    testing::HudsonBaseShape shape;
    shape.messages = messages;
    // Needed for folders other than "hmb", which is the only base folder SetUp makes.
    std::filesystem::create_directories(dir_.File(folder));
    testing::WriteHudsonBase(dir_.File(folder), shape);
  }
  // One item per message, as number>ReplyTo:SeeAlso. "1>0:3" is message 1 with no parent and
  // message 3 as its first reply; "0:0" means unlinked.
  std::string Links(const std::string& folder = "hmb") const {
    return testing::HudsonLinkText(testing::ReadHudsonLinks(dir_.File(folder)));
  }
  // No separator at the end: tests that expect a folder in a result line add the "/" themselves.
  std::string Hmb() const { return WithNativeSeparators(dir_.File("hmb")); }
  std::string Jam() const { return WithNativeSeparators(dir_.File("jam")); }

  // The switch pair goes in front of the test's own arguments, so every run here reads
  // quillmar.ini and quillmar.lng from the scratch directory.
  ProgramResult Run(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"/basedir", dir_.Path()});
    return testing::RunQuillmar(args, dir_.Path());
  }

  testing::ScratchDirectory dir_;
};

TEST_F(HudsonRunTest, BoardAreasOfEveryTosserAreLinkedBesideAJamArea) {
  struct Case {
    const char* name;
    int32_t tosserType;
  };
  const Case cases[] = {
      {"FastEcho", kTosserFastEcho}, {"GEcho", kTosserGEcho}, {"areas.bbs", kTosserAreasBbs},
      {"IMail", kTosserIMail},       {"FMail", kTosserFMail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both bases are written afresh for each tosser; otherwise the links of the previous round
    // would satisfy the checks below.
    WriteBase();
    testing::WriteJamBase(Jam(), testing::UnlinkedJamThread(static_cast<uint32_t>(SecondsNow())));
    // The board areas carry a board number and an empty path, so their folder can only come from
    // HudsonFolder; the JAM area has its own path. The last list names the areas to import.
    const std::string tosserPath = testing::WriteTosserSetup(
        c.tosserType, dir_.File("tosser/"),
        {{"H.THREE", "", kKindEchomail, kBaseBoard, 3},
         {"H.SEVEN", "", kKindEchomail, kBaseBoard, 7},
         {"J.ONE", Jam(), kKindEchomail, kBaseJam}},
        {"H.THREE", "H.SEVEN", "J.ONE"});
    ASSERT_FALSE(tosserPath.empty());
    WriteConfiguration({"HudsonFolder " + WithNativeSeparators(dir_.File("hmb"))}, c.tosserType,
                       tosserPath);

    ProgramResult result = Run();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Message 3 is tied to 1 and 4 to 2, although both pairs use the same identifiers. Message 5
    // stays at 0:0 because board 9 belongs to no area.
    EXPECT_EQ(Links(), "1>0:3 2>0:4 3>1:0 4>2:0 5>0:0");
    // Links made count the messages that hold a link (the answered one
    // too), as for the JAM area.
    EXPECT_EQ(Occurrences(result.output, "H.THREE - 2 messages, 2 links"), 1u) << result.output;
    EXPECT_EQ(Occurrences(result.output, "H.SEVEN - 2 messages, 2 links"), 1u) << result.output;
    EXPECT_NE(result.output.find("3 areas,"), std::string::npos) << result.output;
    EXPECT_EQ(testing::ReadJamReplyFields(Jam())[1].replyTo, 1u);

    // Again: nothing to write.
    const std::string headers =
        testing::ReadWholeFile(testing::HudsonPath(dir_.File("hmb"), HudsonLayout::kHudson,
                                                   kHudsonHeaderName));
    // The import list is written again so that the second run has both board areas to work on,
    // whatever the first run left in it. Comparing the whole header file then shows that linking
    // an already linked base alters no byte.
    testing::WriteLines(dir_.File("tosser/import.jam"), {"H.THREE", "H.SEVEN"});
    result = Run();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(testing::ReadWholeFile(testing::HudsonPath(dir_.File("hmb"), HudsonLayout::kHudson,
                                                         kHudsonHeaderName)),
              headers);
  }
}

TEST_F(HudsonRunTest, WithoutTheSettingsBoardAreasStayUnlinked) {
  // First round: a folder is given but linking is switched off. Second round: neither setting is
  // present, so the default applies and no folder is known. The two must give different messages,
  // and both still end with exit code 0.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"LinkHudsonAreas OFF",
                                 "HudsonFolder " + WithNativeSeparators(dir_.File("hmb"))},
        std::vector<std::string>{}}) {
    WriteBase();
    // Each areas.bbs line starts with the board number where a path would otherwise stand.
    testing::WriteLines(dir_.File("areas.bbs"), {"3 H.THREE 2:5020/1", "7 H.SEVEN 2:5020/1"});
    testing::WriteLines(dir_.File("import.jam"), {"H.THREE"});
    WriteConfiguration(extra, kTosserAreasBbs, dir_.Path());
    const ProgramResult result = Run({"/IJAM", dir_.File("import.jam")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Off: the format is not linked; on without a folder: none is known.
    const std::string why = extra.empty() ? "H.THREE<2247>" : "H.THREE<9>";
    EXPECT_NE(result.output.find(why), std::string::npos) << result.output;
    EXPECT_EQ(Links(), "1>0:0 2>0:0 3>0:0 4>0:0 5>0:0");
  }
}

// FastEcho's configuration names the base folder of its board areas; the
// sysop's HudsonFolder wins over it.
TEST_F(HudsonRunTest, FastEchoNamesTheBaseFolderAndHudsonFolderOverridesIt) {
  struct Case {
    const char* name;
    std::string msgBase;       // in fastecho.cfg
    std::string hudsonFolder;  // in quillmar.ini
  };
  // An empty hudsonFolder leaves the setting out, so the folder must come from fastecho.cfg. In
  // the last case fastecho.cfg names a folder that is never created, so links in hmb prove that
  // HudsonFolder was used.
  const Case cases[] = {
      {"FastEcho's folder", Hmb(), ""},
      {"FastEcho's folder without its separator", WithNativeSeparators(dir_.File("hmb/")), ""},
      {"HudsonFolder over another folder", WithNativeSeparators(dir_.File("nothing")), Hmb()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBase();
    testing::FastEchoLayout layout;
    layout.msgBase = c.msgBase;
    ASSERT_TRUE(testing::WriteBytes(
        dir_.File("tosser/fastecho.cfg"),
        testing::FastEchoFile({{"H.THREE", "", 3, 0, kKindEchomail, kBaseBoard, 0},
                               {"H.SEVEN", "", 7, 0, kKindEchomail, kBaseBoard, 0}},
                              layout)));
    testing::WriteLines(dir_.File("tosser/import.jam"), {"H.THREE", "H.SEVEN"});
    WriteConfiguration(c.hudsonFolder.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{"HudsonFolder " +
                                                                         c.hudsonFolder},
                       kTosserFastEcho, dir_.File("tosser"));
    const ProgramResult result = Run();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Links(), "1>0:3 2>0:4 3>1:0 4>2:0 5>0:0");
    EXPECT_EQ(Occurrences(result.output, "H.THREE - 2 messages, 2 links"), 1u) << result.output;
  }
}

TEST_F(HudsonRunTest, SwitchHBLinksOneBoardOfTheBaseInAFolder) {
  WriteConfiguration({}, kTosserAreasBbs, dir_.File("tosser"));
  // An empty area file: the tosser setup offers nothing to link, so any link found comes from the
  // switch.
  testing::WriteLines(dir_.File("tosser/areas.bbs"), {});
  // A list file holds one value per line in the same form as the switch takes, board number,
  // comma, folder.
  testing::WriteLines(dir_.File("boards.lst"), {"3," + Hmb(), "7," + Hmb()});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string shown;    // the result line's name
    std::string links;    // of hmb
    std::string second;   // of hmb2
  };
  const std::string unlinked = "1>0:0 2>0:0 3>0:0 4>0:0 5>0:0";
  // Only messages 1 and 3 are linked; board 7's pair in the same files must stay untouched.
  const std::string board3 = "1>0:3 2>0:0 3>1:0 4>0:0 5>0:0";
  // The pattern "hmb*" matches both folders, so both bases get board 3 linked, and the result line
  // checked is that of hmb2. The list file links two boards of one base, and the line checked is
  // that of board 7.
  const std::vector<Case> cases = {
      {"by reply ids", {"/HB", "3," + Hmb()}, "3," + Hmb() + "/", board3, unlinked},
      {"by subject", {"/SHB", "3," + Hmb()}, "3," + Hmb() + "/", board3, unlinked},
      {"value in the same argument", {"/hb7," + Hmb()}, "7," + Hmb() + "/",
       "1>0:0 2>0:4 3>0:0 4>2:0 5>0:0", unlinked},
      {"folder pattern", {"/HB", "3," + WithNativeSeparators(dir_.File("hmb*"))},
       "3," + Hmb() + "2/", board3, board3},
      {"list file", {"/HB", "@" + dir_.File("boards.lst")}, "7," + Hmb() + "/",
       "1>0:3 2>0:4 3>1:0 4>2:0 5>0:0", unlinked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBase();
    // The second base is there in every case, to show that a value without a pattern leaves a
    // neighbouring folder alone.
    WriteBase("hmb2");
    const ProgramResult result = Run(c.args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Links(), c.links);
    EXPECT_EQ(Links("hmb2"), c.second);
    EXPECT_EQ(Occurrences(result.output, WithNativeSeparators(c.shown) + " - "), 1u)
        << result.output;
  }
}

// qmthreads shows a board's chain as the program linked it, and marks a
// SeeAlso that leads nowhere.
TEST_F(HudsonRunTest, QmthreadsShowsTheChainsOfOneBoard) {
  WriteConfiguration({}, kTosserAreasBbs, dir_.File("tosser"));
  testing::WriteLines(dir_.File("tosser/areas.bbs"), {});
  WriteBase();
  const std::string qmthreads = std::string(QM_BINARY_DIR) + "/qmthreads" QM_EXE_SUFFIX;
  // The base is written unlinked, so the program has to run first for qmthreads to have a chain to
  // show.
  ASSERT_EQ(Run({"/HB", "3," + Hmb()}).exitCode, 0);
  // Its lines end as the platform's text lines do (CR LF on Windows).
  const auto run = [&](const std::string& board) {
    testing::ProgramResult result =
        testing::RunProgram(qmthreads, {board + "," + Hmb()}, dir_.Path());
    std::erase(result.output, '\r');
    return result;
  };
  testing::ProgramResult shown = run("3");
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_NE(shown.output.find("(Hudson board)\n"
                              "#1 \"Topic\"  ReplyTo=0 SeeAlso=3\n"
                              "  #3 \"Re: Topic\"  ReplyTo=1 SeeAlso=0\n"
                              "2 messages, 1 threads, 0 problems\n"),
            std::string::npos)
      << shown.output;

  // Links made by hand, with no run of the program in between. Message 1 points to number 7 in a
  // base of two messages. Message 2 names 1 as its parent, but no SeeAlso leads to it, so walking
  // down from the root misses it.
  std::vector<testing::HudsonMessageDesc> messages(2);
  messages[0].board = 9;
  messages[0].seeAlso = 7;  // not in the base
  messages[1].board = 9;
  messages[1].replyTo = 1;
  testing::HudsonBaseShape shape;
  shape.messages = messages;
  testing::WriteHudsonBase(dir_.File("hmb"), shape);
  shown = run("9");
  // Problems found in the chains are part of the listing; the exit code stays 0.
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_NE(shown.output.find("#7  <-- SeeAlso of #1 is not in the base"), std::string::npos)
      << shown.output;
  EXPECT_NE(shown.output.find("#2 \"\"  ReplyTo=1 SeeAlso=0  <-- not reached from a thread root"),
            std::string::npos)
      << shown.output;
}

TEST_F(HudsonRunTest, SwitchHBValuesThatNameNoBoardAreReported) {
  WriteConfiguration({}, kTosserAreasBbs, dir_.File("tosser"));
  testing::WriteLines(dir_.File("tosser/areas.bbs"), {});
  WriteBase();
  // In turn: no board number, 0, 501, a number too large for 16 bits, no folder, and a number that
  // does not start with a digit. 65539 is 65536 + 3, so cutting it to 16 bits would quietly link
  // board 3, which the unchanged links rule out.
  for (const std::string& value : std::vector<std::string>{
           Hmb(), "0," + Hmb(), "501," + Hmb(), "65539," + Hmb(), "3,", "x3," + Hmb()}) {
    SCOPED_TRACE(value);
    const ProgramResult result = Run({"/HB", value});
    EXPECT_EQ(result.exitCode, 4) << result.output;
    EXPECT_EQ(Occurrences(result.output, value + "<2248>"), 1u) << result.output;
    EXPECT_EQ(Links(), "1>0:0 2>0:0 3>0:0 4>0:0 5>0:0");
  }
  // A board with no base in the folder is the base's report.
  const ProgramResult result = Run({"/HB", "3," + WithNativeSeparators(dir_.File("nothing"))});
  EXPECT_EQ(result.exitCode, 4) << result.output;
  EXPECT_EQ(Occurrences(result.output, "<2235>"), 1u) << result.output;
}

TEST_F(HudsonRunTest, ABaseThatCannotBeReadIsReportedAndItsAreasKept) {
  testing::WriteLines(dir_.File("areas.bbs"), {"3 H.THREE 2:5020/1", "7 H.SEVEN 2:5020/1"});
  testing::WriteLines(dir_.File("import.jam"), {"H.THREE", "H.SEVEN"});
  WriteConfiguration({"HudsonFolder " + WithNativeSeparators(dir_.File("nothing"))},
                     kTosserAreasBbs, dir_.Path());
  const ProgramResult result = Run({"/IJAM", dir_.File("import.jam")});
  EXPECT_NE(result.exitCode, 0) << result.output;
  // Twice, because each of the two areas on the unreadable base gets its own report.
  EXPECT_EQ(Occurrences(result.output, "<2235> MSGINFO.BBS: not found"), 2u) << result.output;
  // Both names must still be in the list, in order, so that a later run can link them once the
  // base can be read.
  EXPECT_EQ(testing::ReadWholeFile(dir_.File("import.jam")), "H.THREE\r\nH.SEVEN\r\n");
}

}  // namespace
}  // namespace qm
