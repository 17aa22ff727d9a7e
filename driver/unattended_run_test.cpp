// unattended_run_test.cpp -- the built program run from cron or a pipe, with
// the shipped catalogue: no progress texts off a terminal, a switch without
// its value refused before anything is linked, and errors that name what is
// wrong (TosserType not set, the file that was looked for).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/system_services.h"
#include "testing/file_checks.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::Occurrences;
using testing::ProgramResult;
using testing::ScratchDirectory;

bool Linked(const std::string& basePath) {
  const std::vector<testing::JamReplyFields> fields = testing::ReadJamReplyFields(basePath);
  return fields.size() == 3 && fields[1].replyTo == fields[0].number &&
         fields[2].replyTo == fields[0].number;
}

class UnattendedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("base"));
    std::filesystem::create_directories(dir_.File("jam"));
    std::filesystem::copy_file(std::string(QM_BINARY_DIR) + "/quillmar.lng",
                               dir_.File("base/quillmar.lng"));
    testing::WriteJamBase(dir_.File("jam/fido"),
                          testing::UnlinkedJamThread(static_cast<uint32_t>(SecondsNow())));
    dir_.WriteFile("fido.cfg", "EchoArea FIDO.TEST " + dir_.File("jam/fido") + " -b Jam\n");
    dir_.WriteFile("import.jam", "FIDO.TEST\r\n");
  }

  void WriteIni(const std::string& lines) { dir_.WriteFile("base/quillmar.ini", lines); }
  std::string FidoIni(const std::string& extra = "") const {
    return "TosserType FIDOCONFIG\nTosserPath " + dir_.File("fido.cfg") +
           "\nConsoleTitle no\nLogClasses INFO,ERROR,SUMMARY\n" + extra;
  }

  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"/basedir", dir_.File("base")});
    return testing::RunQuillmar(args, dir_.Path());
  }

  ScratchDirectory dir_;
};

// Standard output is a pipe here: the result line and the summary, and no
// carriage return, blank run or progress word; with ConsoleOutput PROGRESS
// the result line is a full line too. The log has the result line.
TEST_F(UnattendedRunTest, NoProgressTextsOffATerminal) {
  for (const char* consoleOutput : {"FULL", "PROGRESS"}) {
    SCOPED_TRACE(consoleOutput);
    testing::WriteJamBase(dir_.File("jam/fido"),
                          testing::UnlinkedJamThread(static_cast<uint32_t>(SecondsNow())));
    dir_.WriteFile("import.jam", "FIDO.TEST\r\n");
    WriteIni(FidoIni(std::string("ConsoleOutput ") + consoleOutput + "\n"));
    const ProgramResult result = Run({});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(Linked(dir_.File("jam/fido")));
    EXPECT_EQ(result.output.find('\r'), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("..."), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("          "), std::string::npos) << result.output;
    EXPECT_EQ(Occurrences(result.output, "\nFIDO.TEST - 3 messages,"), 1u) << result.output;
    EXPECT_EQ(Occurrences(result.output, "1 areas linked,"), 1u) << result.output;
    EXPECT_EQ(Occurrences(dir_.ReadFile("base/quillmar.log"), "FIDO.TEST - 3 messages,"), 1u);
    std::filesystem::remove(dir_.File("base/quillmar.log"));
  }
}

// "/E" at the end of the line, "/cfg" alone, "/E $AREA" with an empty
// variable: refused as a mistake (exit 1), nothing linked, the import list
// left as it was.
TEST_F(UnattendedRunTest, SwitchWithoutItsValueIsRefused) {
  WriteIni(FidoIni());
  struct Case {
    std::vector<std::string> args;
    const char* refused;
  } cases[] = {
      {{"/E"}, "/E"}, {{"/cfg"}, "/cfg"}, {{"/E", ""}, "/E"}, {{"/BN"}, "/BN"},
      {{"/NOEXCL", "/IJAM"}, "/IJAM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    const ProgramResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(Occurrences(result.output, std::string("Switch without its value (see quillmar "
                                                     "--help): ") + c.refused + "\n"),
              1u)
        << result.output;
    EXPECT_FALSE(Linked(dir_.File("jam/fido")));
    EXPECT_EQ(dir_.ReadFile("import.jam"), "FIDO.TEST\r\n");
  }
  const ProgramResult linked = Run({"/E", "FIDO.TEST"});
  EXPECT_EQ(linked.exitCode, 0) << linked.output;
  EXPECT_TRUE(Linked(dir_.File("jam/fido")));
}

// TosserType not set: the run says FastEcho was assumed and where to set
// the type, and names the file it looked for.
TEST_F(UnattendedRunTest, MissingTosserConfigurationNamesTheTypeAndTheFile) {
  struct Case {
    std::string ini;
    bool assumed;
    std::string lookedFor;
  } cases[] = {
      {"ConsoleTitle no\n", true, "./fastecho.cfg"},
      // Paths as the program joins them, with the platform's separator.
      {"ConsoleTitle no\nTosserPath " + dir_.File("fe"), true, JoinPath(dir_.File("fe"), "fastecho.cfg")},
      {"TosserType FASTECHO\nTosserPath " + dir_.File("fe"), false,
       JoinPath(dir_.File("fe"), "fastecho.cfg")},
      {"TosserType AREASBBS\nTosserPath " + dir_.File("bbs"), false,
       JoinPath(dir_.File("bbs"), "areas.bbs")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteIni(c.ini);
    const ProgramResult result = Run({});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(Occurrences(result.output, "TosserType is not set, so the FastEcho configuration was "
                                         "assumed; set TosserType in " +
                                             JoinPath(dir_.File("base"), "quillmar.ini") + "\n"),
              c.assumed ? 1u : 0u)
        << result.output;
    EXPECT_EQ(Occurrences(result.output, " Looked for: " + c.lookedFor + "\n"), 1u)
        << result.output;
  }
}

}  // namespace
}  // namespace qm
