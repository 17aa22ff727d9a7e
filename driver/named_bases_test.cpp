// named_bases_test.cpp -- bases named with "/BN", "/SBN", "/MP", "/SMP": the
// JAM extensions cut off, the display names, the spare record each path
// becomes, and the settings the command-line linking runs with.
#include "driver/named_bases.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/area_index.h"
#include "config/catalogue.h"
#include "driver/run_log.h"
#include "config/settings.h"
#include "driver/run_state.h"
#include "support/command_line.h"
#include "support/file_system.h"
#include "testing/run_state_reset.h"

namespace qm {
namespace {

// Runs LinkNamedBases against the global run state and checks what it leaves there. Each test
// starts from a reset state, queues paths in the lists of g_run, links, and then reads the area
// list, the settings and the emptied lists. Where linking is wanted, PrepareAreas has to come
// after the reset and before the call, because the spare record is taken from the back of
// g_areaList.
AreaRecord SpareRecord() {
  AreaRecord spare;
  spare.BaseType = kBaseJam;
  spare.Kind = kKindEchomail;
  return spare;
}

class NamedBasesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetRunState(); }
  // Resets once more, so the globals changed here do not reach later tests in the same process.
  void TearDown() override { SetUp(); }

  // The linkers report on the console; their lines are not looked at here.
  static void LinkQuietly() {
    ::testing::internal::CaptureStdout();
    LinkNamedBases();
    ::testing::internal::GetCapturedStdout();
  }

  // The area list as the run flow leaves it before the named bases: the
  // tosser's areas, then the spare record.
  void PrepareAreas(std::vector<AreaRecord> areas) {
    g_areaList = std::move(areas);
    g_areaList.push_back(SpareRecord());
    // One index entry for each record, the spare included, so a position in the area list has its
    // counterpart in the index.
    for (size_t i = 0; i < g_areaList.size(); ++i) AppendEmptyIndexEntry(g_areaIndex);
  }
};

TEST_F(NamedBasesTest, EachPathBecomesTheSpareRecord) {
  // With "base" added the path has 16 + 60 + 1 + 4 = 81 characters; the tag is cut to
  // kMaxTagLength while the path must stay whole.
  const std::string longDirectory = "/var/spool/fido/" + std::string(60, 'd') + "/";
  const std::string sep(1, fs::kSeparator);  // added where a directory has none
  struct Case {
    const char* name;
    // Points at a list inside g_run, so the case also picks the format and the link mode.
    std::vector<std::string>* list;
    std::string given;
    std::string shown;  // the current area name
    std::string path;   // the spare record's path
  };
  const std::vector<Case> cases = {
      {"header file", &g_run.JamBases, "/fido/base.JHR", "/fido/base", "/fido/base"},
      {"index file", &g_run.JamBases, "/fido/base.jdx", "/fido/base", "/fido/base"},
      {"text file", &g_run.JamSubjectBases, "/fido/base.Jdt", "/fido/base", "/fido/base"},
      {"lastread file", &g_run.JamSubjectBases, "/fido/base.jlr", "/fido/base", "/fido/base"},
      {"no extension", &g_run.JamBases, "/fido/base", "/fido/base", "/fido/base"},
      {"another extension", &g_run.JamBases, "/fido/base.msg", "/fido/base.msg",
       "/fido/base.msg"},
      {"dotted directory", &g_run.JamBases, "/fido/x.jhr/base", "/fido/x.jhr/base",
       "/fido/x.jhr/base"},
      {"directory", &g_run.MsgBases, "/fido/netmail", "/fido/netmail" + sep, "/fido/netmail"},
      {"directory with separator", &g_run.MsgSubjectBases, "/fido/netmail/", "/fido/netmail/",
       "/fido/netmail/"},
      {"*.MSG keeps extensions", &g_run.MsgBases, "/fido/dir.jhr", "/fido/dir.jhr" + sep,
       "/fido/dir.jhr"},
      {"long path", &g_run.JamBases, longDirectory + "base.jhr", longDirectory + "base",
       longDirectory + "base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one test body, so the records and names of the case before must be dropped
    // here.
    SetUp();
    PrepareAreas({});
    c.list->push_back(c.given);
    LinkQuietly();
    const AreaRecord& spare = g_areaList.back();
    EXPECT_EQ(g_run.CurrentAreaName, c.shown);
    EXPECT_EQ(spare.Path, c.path);
    std::string tag = c.path;
    // The cast keeps bytes above 127 from reaching toupper as negative values, which would be
    // undefined.
    for (char& ch : tag) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(spare.Tag, tag.substr(0, kMaxTagLength));
    // Visited is cleared just before the decision, so a true value here was set after that.
    EXPECT_TRUE(spare.Visited) << "the decision found the spare record";
    EXPECT_TRUE(c.list->empty());
  }
}

// The extension is cut and the rest upper-cased to "/FIDO/BASE", which matches "/Fido/Base"
// regardless of case. The tosser's record stands first in the list, so it is visited with its own
// path and the spare is passed over.
TEST_F(NamedBasesTest, PathNamingATosserAreaIsLinkedAsThatArea) {
  AreaRecord area;
  area.Tag = "/Fido/Base";
  area.Path = "/elsewhere/base";
  area.BaseType = kBaseJam;
  PrepareAreas({area});
  g_run.JamBases = {"/fido/base.jhr"};
  LinkQuietly();
  EXPECT_TRUE(g_areaList[0].Visited);
  EXPECT_FALSE(g_areaList.back().Visited);
  EXPECT_EQ(g_areaList[0].Path, "/elsewhere/base");
}

TEST_F(NamedBasesTest, SettingsForTheCommandLineBases) {
  PrepareAreas({});
  LinkOptions block;
  block.AreaID = {"*"};
  g_settings.ExcludeLink = {block};
  g_settings.KludgeLink = {block};
  g_settings.SubjLink = {block};
  g_settings.ImportKeep = 0xFFF;
  g_settings.LinkAreaKinds = 15;
  g_settings.CmdLineLinkFlags = 0x28;
  g_settings.CmdLineSubjectFlags = 0x401;
  g_run.JamBases = {"/fido/a"};
  g_run.MsgSubjectBases = {"/fido/b"};

  LinkQuietly();
  EXPECT_EQ(g_settings.ImportKeep, 0u);
  EXPECT_EQ(g_settings.LinkAreaKinds, 1u);
  EXPECT_EQ(g_settings.TopLevel.LinkDepth, INT32_MIN);
  EXPECT_TRUE(g_settings.TopLevel.Relink);
  // Options is set for each switch of the table, even one whose list is empty, so the value left
  // belongs to the last switch.
  EXPECT_EQ(g_settings.TopLevel.Options, 0x401u);  // the last list's word
  EXPECT_TRUE(g_settings.ExcludeLink.empty());
  EXPECT_TRUE(g_settings.KludgeLink.empty());
  EXPECT_TRUE(g_settings.SubjLink.empty());
  EXPECT_TRUE(g_run.JamBases.empty());
  EXPECT_TRUE(g_run.MsgSubjectBases.empty());
  EXPECT_EQ(g_run.CurrentAreaName, std::string("/fido/b") + fs::kSeparator);
}

// Without PrepareAreas the area list is empty and has no last record to fill; the paths are
// dropped unlinked.
TEST_F(NamedBasesTest, NoSpareRecordLinksNothing) {
  g_run.MsgBases = {"/fido/a"};
  LinkNamedBases();
  EXPECT_TRUE(g_areaList.empty());
  EXPECT_TRUE(g_run.MsgBases.empty());
  EXPECT_EQ(g_run.CurrentAreaName, "");
}

}  // namespace
}  // namespace qm
