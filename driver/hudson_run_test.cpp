// hudson_run_test.cpp -- Hudson boards through the built program: the
// board-numbered areas of FastEcho, GEcho, areas.bbs, IMail and FMail linked
// in the base of HudsonFolder beside a JAM area (and again, changing
// nothing); LinkHudsonAreas off or no HudsonFolder leave them as before; a
// base that cannot be read is reported and its areas stay in the import
// list.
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

class HudsonRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
    for (int32_t n : {6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 19, 21, 38, 39, 2230, 2235}) {
      entries.push_back({n, "<" + std::to_string(n) + ">"});
    }
    entries.push_back({1, " messages,"});
    entries.push_back({2, " links"});
    entries.push_back({5, " areas,"});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), entries));
    std::filesystem::create_directories(dir_.File("hmb"));
    std::filesystem::create_directories(dir_.File("tosser"));
  }

  void WriteConfiguration(const std::vector<std::string>& extra, int32_t tosserType,
                          const std::string& tosserPath) {
    std::vector<std::string> lines = {"TosserType T" + std::to_string(tosserType),
                                      "TosserPath " + tosserPath, "HeaderExtension JHR",
                                      "IndexExtension JDX", "ConsoleTitle F"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    testing::WriteLines(dir_.File("quillmar.ini"), lines);
  }

  // Boards 3 and 7 carry the same identifiers; board 9 has no area.
  void WriteBase() {
    std::vector<testing::HudsonMessageDesc> messages;
    for (const uint16_t board : {3, 7, 3, 7, 9}) {
      testing::HudsonMessageDesc m;
      m.board = board;
      const bool reply = messages.size() >= 2;
      m.msgId = std::string("2:5020/1 ") + (reply ? "2" : "1");
      if (reply) m.replyId = "2:5020/1 1";
      m.date = SecondsNow();
      messages.push_back(m);
    }
    testing::HudsonBaseShape shape;
    shape.messages = messages;
    testing::WriteHudsonBase(dir_.File("hmb"), shape);
  }
  std::string Links() const {
    return testing::HudsonLinkText(testing::ReadHudsonLinks(dir_.File("hmb")));
  }
  std::string Jam() const { return WithNativeSeparators(dir_.File("jam")); }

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
    WriteBase();
    testing::WriteJamBase(Jam(), testing::UnlinkedJamThread(static_cast<uint32_t>(SecondsNow())));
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
    testing::WriteLines(dir_.File("tosser/import.jam"), {"H.THREE", "H.SEVEN"});
    result = Run();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(testing::ReadWholeFile(testing::HudsonPath(dir_.File("hmb"), HudsonLayout::kHudson,
                                                         kHudsonHeaderName)),
              headers);
  }
}

TEST_F(HudsonRunTest, WithoutTheSettingsBoardAreasStayUnlinked) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"LinkHudsonAreas OFF",
                                 "HudsonFolder " + WithNativeSeparators(dir_.File("hmb"))},
        std::vector<std::string>{}}) {
    WriteBase();
    testing::WriteLines(dir_.File("areas.bbs"), {"3 H.THREE 2:5020/1", "7 H.SEVEN 2:5020/1"});
    testing::WriteLines(dir_.File("import.jam"), {"H.THREE"});
    WriteConfiguration(extra, kTosserAreasBbs, dir_.Path());
    const ProgramResult result = Run({"/IJAM", dir_.File("import.jam")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("H.THREE<9>"), std::string::npos) << result.output;
    EXPECT_EQ(Links(), "1>0:0 2>0:0 3>0:0 4>0:0 5>0:0");
  }
}

TEST_F(HudsonRunTest, ABaseThatCannotBeReadIsReportedAndItsAreasKept) {
  testing::WriteLines(dir_.File("areas.bbs"), {"3 H.THREE 2:5020/1", "7 H.SEVEN 2:5020/1"});
  testing::WriteLines(dir_.File("import.jam"), {"H.THREE", "H.SEVEN"});
  WriteConfiguration({"HudsonFolder " + WithNativeSeparators(dir_.File("nothing"))},
                     kTosserAreasBbs, dir_.Path());
  const ProgramResult result = Run({"/IJAM", dir_.File("import.jam")});
  EXPECT_NE(result.exitCode, 0) << result.output;
  EXPECT_EQ(Occurrences(result.output, "<2235> MSGINFO.BBS: not found"), 2u) << result.output;
  EXPECT_EQ(testing::ReadWholeFile(dir_.File("import.jam")), "H.THREE\r\nH.SEVEN\r\n");
}

}  // namespace
}  // namespace qm
