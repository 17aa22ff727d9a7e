// hidden_proc_linux_test.cpp -- a run where /proc cannot be read (a hardened
// container; BSD and macOS have none): the program still finds itself (its
// argv[0] on PATH) and the catalogue beside it, still counts its memory
// (sysconf) and links every message of a JAM base, a Squish base and a *.MSG
// directory. /proc is hidden in a mount namespace of the test's own, as an
// unprivileged user may make one (unshare -rm).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/system_services.h"
#include "testing/file_checks.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"

namespace qm {
namespace {

using testing::ProgramResult;
using testing::ScratchDirectory;

// Runs command in a new user and mount namespace in which an empty
// directory is mounted over /proc.
ProgramResult RunWithoutProc(const ScratchDirectory& dir, const std::vector<std::string>& command,
                             const std::vector<std::string>& environment) {
  std::vector<std::string> args = {"-rm", "--", "/bin/sh", "-c",
                                   "mount --bind \"$1\" /proc || exit 125; shift; exec \"$@\"", "sh",
                                   dir.File("empty")};
  args.insert(args.end(), command.begin(), command.end());
  return testing::RunProgram("/usr/bin/unshare", args, dir.Path(), environment);
}

TEST(HiddenProc, ProgramFindsItselfAndLinksEveryMessage) {
  namespace fs = std::filesystem;
  ScratchDirectory dir;
  fs::create_directories(dir.File("empty"));
  fs::create_directories(dir.File("bin"));
#ifdef QM_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' runtime reads /proc itself and fails without it";
#endif
  if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "no unshare";
  const ProgramResult probe = RunWithoutProc(dir, {"/bin/sh", "-c", "test ! -e /proc/self"}, {});
  if (probe.exitCode != 0) {
    GTEST_SKIP() << "no mount namespace for this user: " << probe.errors;
  }

  // A portable setup: the program with its catalogue and configuration.
  fs::copy_file(testing::QuillmarBinary(), dir.File("bin/quillmar"));
  fs::copy_file(std::string(QM_BINARY_DIR) + "/quillmar.lng", dir.File("bin/quillmar.lng"));
  dir.WriteFile("bin/quillmar.ini", "LogClasses INFO,STAT,ERROR,SUMMARY\nConsoleTitle no\n");
  const int64_t now = SecondsNow();
  testing::WriteJamBase(dir.File("jam"), testing::UnlinkedJamThread(static_cast<uint32_t>(now)));
  testing::WriteSquishBase(dir.File("squish"), testing::UnlinkedSquishThread(now));
  testing::WriteUnlinkedMsgThread(dir.File("netmail"));

  // Started by its name, as a shell finds it on PATH (under an emulator,
  // by its path).
  std::vector<std::string> command = testing::EmulatorFor(dir.File("bin/quillmar"));
  command.push_back(command.empty() ? "quillmar" : dir.File("bin/quillmar"));
  for (const std::string& word : {std::string("/BN"), dir.File("jam"), std::string("/SQ"),
                                  dir.File("squish"), std::string("/MP"), dir.File("netmail/")}) {
    command.push_back(word);
  }
  const ProgramResult result =
      RunWithoutProc(dir, command, {"PATH=" + dir.File("bin") + ":/usr/bin:/bin"});
  ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_TRUE(dir.Exists("bin/quillmar.log")) << "the base directory is the program's";

  const std::vector<testing::JamReplyFields> jam = testing::ReadJamReplyFields(dir.File("jam"));
  ASSERT_EQ(jam.size(), 3u);
  EXPECT_EQ(jam[0], (testing::JamReplyFields{1, 0, 2, 0}));
  EXPECT_EQ(jam[1], (testing::JamReplyFields{2, 1, 0, 3}));
  EXPECT_EQ(jam[2], (testing::JamReplyFields{3, 1, 0, 0}));
  EXPECT_EQ(testing::DescribeSquishLinks(testing::ReadSquishLinks(dir.File("squish"))),
            "1>0:2,3 2>1 3>1");
  EXPECT_EQ(testing::ReadMsgBaseReplies(dir.File("netmail")).at(2).replyTo, 1);
  EXPECT_EQ(testing::ReadMsgBaseReplies(dir.File("netmail")).at(1).nextReply, 2);
}

}  // namespace
}  // namespace qm
