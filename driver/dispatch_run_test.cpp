// dispatch_run_test.cpp -- the area list and the named bases through the
// built program: import lists with duplicates and empty lines, ImportKeep,
// "/E" with a pattern over whole bases, "/BN" with and without extensions
// and with a pattern, "/MP" without a trailing separator, the primary *.MSG
// base.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/system_services.h"
#include "support/file_system.h"
#include "testing/file_checks.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ReadWholeFile;
using testing::Occurrences;

using testing::ProgramResult;
using testing::ScratchDirectory;

constexpr int64_t kDay = 86400;

// A root and two replies to it, processed daysAgo days back, stored unlinked.
void WriteJamThread(const std::string& basePath, int64_t daysAgo) {
  std::filesystem::create_directories(std::filesystem::path(basePath).parent_path());
  // Message dates are seconds, so an age in days is taken off the current time. The age decides
  // whether a limited LinkDepth reaches the thread.
  const uint32_t date = static_cast<uint32_t>(SecondsNow() - daysAgo * kDay);
  testing::WriteJamBase(basePath, testing::UnlinkedJamThread(date));
}

// True when both replies of WriteJamThread point at their root.
bool JamThreadLinked(const std::string& basePath) {
  const std::vector<testing::JamReplyFields> fields = testing::ReadJamReplyFields(basePath);
  // The size is tested first, so the indexing below it stays in range when the base holds fewer
  // messages. The root must also point at a first reply, so a base linked in one direction only
  // does not pass.
  return fields.size() == 3 && fields[1].replyTo == fields[0].number &&
         fields[2].replyTo == fields[0].number && fields[0].reply1st != 0;
}

// Any reply field that is not zero means the base was linked. A base that yields no messages
// passes as well, so a test must write the thread before relying on this.
bool JamThreadUntouched(const std::string& basePath) {
  for (const testing::JamReplyFields& f : testing::ReadJamReplyFields(basePath)) {
    if (f.replyTo || f.reply1st || f.replyNext) return false;
  }
  return true;
}

// SetUp writes the message catalogue only. A test adds quillmar.ini and fido.cfg through the two
// Write methods, creates its bases, and then calls Run, which points the program at the scratch
// directory. Each test has a directory of its own.
class DispatchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
    // These messages become their own number in angle brackets, so a test can look for "<21>" in
    // the output whatever the real wording is. Numbers 1, 2 and 5 below get words because the
    // tests search for the counts printed with them.
    for (int32_t n : {6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 21, 22, 23, 36, 37, 46}) {
      entries.push_back({n, "<" + std::to_string(n) + ">"});
    }
    entries.push_back({1, " messages,"});
    entries.push_back({2, " links"});
    entries.push_back({5, " areas,"});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), entries));
  }

  // quillmar.ini: a fidoconfig-style tosser file in the scratch directory,
  // the JAM file extensions, and the given further lines.
  void WriteConfiguration(const std::vector<std::string>& extra) {
    std::vector<std::string> lines = {
        "TosserType T8",
        "TosserPath " + dir_.File("fido.cfg"),
        "HeaderExtension JHR",
        "IndexExtension JDX",
        "ConsoleTitle F",
    };
    // The extra lines go after the fixed ones. Each call writes the complete list of settings, so
    // pass everything the test needs in one call.
    lines.insert(lines.end(), extra.begin(), extra.end());
    testing::WriteLines(dir_.File("quillmar.ini"), lines);
  }

  void WriteTosser(const std::vector<std::string>& lines) {
    testing::WriteLines(dir_.File("fido.cfg"), lines);
  }

  std::string Jam(const std::string& name) const { return dir_.File("jam/" + name); }
  std::string EchoArea(const std::string& tag, const std::string& name) const {
    return "EchoArea " + tag + " " + Jam(name) + " -b Jam";
  }

  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"/basedir", dir_.Path()});
    return testing::RunQuillmar(args, dir_.Path());
  }

  ScratchDirectory dir_;
};

TEST_F(DispatchRunTest, ImportListWithDuplicatesAndAnEmptyLineAndImportKeepEchomail) {
  WriteConfiguration({"ImportKeep B0"});
  WriteTosser({EchoArea("ru.linux", "linux"), EchoArea("A.ONE", "one"),
               EchoArea("B.TWO", "two"), "LocalArea LOC " + Jam("loc") + " -b Jam"});
  for (const char* name : {"linux", "one", "two", "loc"}) WriteJamThread(Jam(name), 0);
  // Tags differ in case from fido.cfg, one is followed by further words, one is a repeat and one
  // line is empty. All of them have to be matched or passed over without ending the run.
  const std::string importList = testing::WriteLines(
      dir_.File("import.jam"), {"ru.linux 12 new", "RU.LINUX", "", "a.one", "b.two", "loc"});

  const ProgramResult result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const char* name : {"linux", "one", "two"}) EXPECT_TRUE(JamThreadLinked(Jam(name))) << name;
  EXPECT_TRUE(JamThreadUntouched(Jam("loc")));
  // ru.linux is linked once, the second entry skipped without a message.
  EXPECT_EQ(Occurrences(result.output, "RU.LINUX - 3 messages,"), 1u) << result.output;
  // Three such lines in total rule out a second pass over RU.LINUX as well as a count for LOC.
  EXPECT_EQ(Occurrences(result.output, " - 3 messages,"), 3u);
  // The line break in front shows that nothing is printed before the message, as the entry has no
  // tag to show.
  EXPECT_EQ(Occurrences(result.output, "\n<17>\n"), 1u) << "empty tag, empty name";
  EXPECT_EQ(Occurrences(result.output, "LOC<13>\n"), 1u);
  // The rewritten list holds the three echomail areas in upper case, one line each. The repeat,
  // the empty line, the extra words and the local area are gone.
  EXPECT_EQ(ReadWholeFile(importList), "RU.LINUX\r\nA.ONE\r\nB.TWO\r\n");
}

TEST_F(DispatchRunTest, ImportKeepZeroDeletesTheImportList) {
  WriteConfiguration({});
  WriteTosser({EchoArea("A.ONE", "one")});
  WriteJamThread(Jam("one"), 0);
  const std::string importList = testing::WriteLines(dir_.File("import.jam"), {"A.ONE"});
  const ProgramResult result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(JamThreadLinked(Jam("one")));
  // With no ImportKeep setting the list is removed once the run is done with it.
  EXPECT_FALSE(std::filesystem::exists(importList));
}

TEST_F(DispatchRunTest, NoImportListIsNothingToLink) {
  WriteConfiguration({});
  // The area is configured, but no import.jam is written and no switch names an area, so the run
  // exits with 1 before there is anything to link.
  WriteTosser({EchoArea("A.ONE", "one")});
  const ProgramResult result = Run({});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("<21>\n"), std::string::npos) << result.output;
}

TEST_F(DispatchRunTest, SwitchEWithAPatternLinksWholeBases) {
  WriteConfiguration({"LinkDepth 7"});
  WriteTosser({EchoArea("RU.LINUX", "linux"), EchoArea("FIDO.TEST", "fido"),
               EchoArea("ru.fido", "rufido")});
  // The threads are 30 days old against a LinkDepth of 7, so a run that keeps to the depth leaves
  // them alone and one that covers the whole base links them.
  for (const char* name : {"linux", "fido", "rufido"}) WriteJamThread(Jam(name), 30);
  const std::string importList = testing::WriteLines(dir_.File("import.jam"), {"RU.LINUX"});

  // By the import list the area is linked seven days back: nothing that old.
  ProgramResult result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(JamThreadUntouched(Jam("linux")));
  EXPECT_NE(result.output.find("RU.LINUX<8>"), std::string::npos) << result.output;

  // "/E" names the areas and links them over the whole base; the import list
  // is neither read nor rewritten.
  testing::WriteLines(importList, {"FIDO.TEST"});
  result = Run({"/E", "ru.*"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(JamThreadLinked(Jam("linux")));
  EXPECT_TRUE(JamThreadLinked(Jam("rufido")));
  EXPECT_TRUE(JamThreadUntouched(Jam("fido")));
  // Areas are linked in the order of fido.cfg. The pattern "ru.*" matches both spellings, and each
  // area is shown as the configuration writes it.
  EXPECT_LT(result.output.find("RU.LINUX - "), result.output.find("ru.fido - "));
  EXPECT_EQ(ReadWholeFile(importList), "FIDO.TEST\r\n");
}

TEST_F(DispatchRunTest, SwitchBNNamesABaseByAnyOfItsFilesOrByPattern) {
  WriteConfiguration({});
  WriteTosser({});
  const std::string importList = testing::WriteLines(dir_.File("import.jam"), {"A.ONE"});
  struct Case {
    const char* name;
    std::string value;
    std::vector<std::string> linked;
  };
  // The index file is given as "jdx" although the setting says JDX, so the extension has to be
  // recognised in either case. The pattern is the one value that must reach both bases.
  const std::vector<Case> cases = {
      {"header file", Jam("one.JHR"), {"one"}},
      {"index file", Jam("one.jdx"), {"one"}},
      {"without extension", Jam("one"), {"one"}},
      {"pattern", Jam("*.JHR"), {"one", "two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both bases are written again for each case, because links left by the case before would make
    // the next one pass without any linking.
    WriteJamThread(Jam("one"), 400);
    WriteJamThread(Jam("two"), 400);
    const ProgramResult result = Run({"/BN", c.value});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const std::string& name : c.linked) {
      EXPECT_TRUE(JamThreadLinked(Jam(name))) << name;
      EXPECT_EQ(Occurrences(result.output, Jam(name) + " - 3 messages,"), 1u)
          << result.output;
    }
    // Where one base is named, its neighbour in the same directory must stay as it was. The
    // pattern case links both and is left out here.
    if (c.linked.size() == 1) {
      EXPECT_TRUE(JamThreadUntouched(Jam("two")));
    }
    EXPECT_EQ(ReadWholeFile(importList), "A.ONE\r\n") << "not read, not rewritten";
  }
}

TEST_F(DispatchRunTest, SwitchMPWithoutTrailingSeparatorLinksTheDirectory) {
  WriteConfiguration({});
  WriteTosser({});
  const std::string directory = dir_.File("netmail");
  testing::WriteUnlinkedMsgThread(directory);

  const ProgramResult result = Run({"/MP", directory});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto replies = testing::ReadMsgBaseReplies(directory);
  ASSERT_EQ(replies.size(), 2u);
  // The replies are looked up by message number: message 1 points forward to 2, and 2 points back
  // to 1.
  EXPECT_EQ(replies.at(1).nextReply, 2);
  EXPECT_EQ(replies.at(2).replyTo, 1);
  // The name shown carries the separator that the argument lacked, so the program has completed
  // the path itself.
  EXPECT_NE(result.output.find(directory + fs::kSeparator + " - "), std::string::npos)
      << result.output;
}

// The primary *.MSG base is decided by its tag and shown under its own name.
TEST_F(DispatchRunTest, PrimaryMsgBaseIsShownUnderItsOwnName) {
  const std::string netmail = dir_.File("netmail");
  testing::WriteUnlinkedMsgThread(netmail);
  WriteConfiguration({"PrimaryMsgBase " + netmail, "LinkMsgAreas yes"});
  WriteTosser({});
  // The tag is given in lower case. It selects the base set by PrimaryMsgBase, for fido.cfg lists
  // no areas at all.
  testing::WriteLines(dir_.File("import.jam"), {"!primarymsgbase"});

  const ProgramResult result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(testing::ReadMsgBaseReplies(netmail).at(2).replyTo, 1);
  EXPECT_EQ(Occurrences(result.output, "Primary Msg base - 2 messages,"), 1u) << result.output;
  // The tag must not appear as the area's name; the check above finds the display name in its
  // place.
  EXPECT_EQ(Occurrences(result.output, "PRIMARYMSGBASE - "), 0u) << result.output;
}

TEST_F(DispatchRunTest, TosserConfigurationMissingGoesOnWithANamedBase) {
  // Removing a file that does not exist is no error, so this simply makes sure there is none. The
  // settings below name no tosser either, which is why WriteConfiguration is not used.
  std::filesystem::remove(dir_.File("fido.cfg"));
  testing::WriteLines(dir_.File("quillmar.ini"),
                      {"HeaderExtension JHR", "IndexExtension JDX", "ConsoleTitle F"});
  WriteJamThread(Jam("one"), 0);
  ProgramResult result = Run({"/BN", Jam("one")});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // The missing tosser configuration is reported, yet the run goes on and exits with 0, since
  // "/BN" needs no area list.
  EXPECT_NE(result.output.find("<22>\n"), std::string::npos) << result.output;
  EXPECT_TRUE(JamThreadLinked(Jam("one")));

  // Without "/BN" nothing names a base, and the same settings now end in exit code 1.
  result = Run({});
  EXPECT_EQ(result.exitCode, 1);
}

}  // namespace
}  // namespace qm
