// installed_layout_posix_test.cpp -- where the program finds its files: the
// search order for a portable and an installed program, a copy of the program
// that runs from a folder of its own, "--version", and the base directory
// check. The installed layout (/etc, /usr/share, /var/lib) is Linux's; the
// Windows build is always portable, which its own run tests cover.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "driver/build_info.h"
#include "driver/file_locations.h"
#include "driver/run_flow.h"
#include "testing/file_checks.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ScratchDirectory;

TEST(FileLocations, SearchOrder) {
  struct Case {
    const char* name;
    std::set<std::string> files;  // what exists
    std::string baseSwitch;       // value of /basedir
    std::string configSwitch;     // value of /cfg
    std::string variable;         // $QUILLMAR_BASEDIR
    bool portable;
    std::string base;
    BaseChoice chosenBy;
    std::string config;
    std::string catalogue;
    std::string xlt;
  };
  const Case cases[] = {
      {"portable: the catalogue beside the program", {"/opt/q/quillmar.lng"}, "", "", "/ignored",
       true, "/opt/q/", BaseChoice::kProgramDirectory, "/opt/q/quillmar.ini",
       "/opt/q/quillmar.lng", "/opt/q/quillmar.xlt"},
      {"portable: only quillmar.ini beside it", {"/opt/q/quillmar.ini"}, "/fido", "", "", true,
       "/fido/", BaseChoice::kSwitch, "/fido/quillmar.ini", "/fido/quillmar.lng",
       "/opt/q/quillmar.xlt"},
      {"installed: the state directory", {}, "", "", "", false, "/var/lib/quillmar/",
       BaseChoice::kStateDirectory, "/etc/quillmar/quillmar.ini",
       "/usr/share/quillmar/quillmar.lng", "/etc/quillmar/quillmar.xlt"},
      {"installed: the variable, whose files win",
       {"/home/f/q/quillmar.ini", "/home/f/q/quillmar.lng", "/home/f/q/quillmar.xlt"}, "", "",
       "/home/f/q", false, "/home/f/q/", BaseChoice::kVariable, "/home/f/q/quillmar.ini",
       "/home/f/q/quillmar.lng", "/home/f/q/quillmar.xlt"},
      {"installed: the variable, system files", {"/home/f/q/quillmar.lng"}, "", "", "/home/f/q/",
       false, "/home/f/q/", BaseChoice::kVariable, "/etc/quillmar/quillmar.ini",
       "/home/f/q/quillmar.lng", "/etc/quillmar/quillmar.xlt"},
      {"installed: /basedir and /cfg win", {"/b/quillmar.ini"}, "/b", "/x.ini", "/home/f/q", false,
       "/b/", BaseChoice::kSwitch, "/x.ini", "/usr/share/quillmar/quillmar.lng",
       "/etc/quillmar/quillmar.xlt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocationInputs inputs;
    inputs.programDirectory = "/opt/q/";
    inputs.baseSwitch = c.baseSwitch.empty() ? "" : "/basedir";
    inputs.baseSwitchValue = c.baseSwitch;
    inputs.configSwitchValue = c.configSwitch;
    inputs.baseVariable = c.variable;
    inputs.stateDirectory = "/var/lib/quillmar";
    inputs.configDirectory = "/etc/quillmar";
    inputs.dataDirectory = "/usr/share/quillmar";
    inputs.fileExists = [&c](const std::string& path) { return c.files.count(path) > 0; };
    const FileLocations found = LocateFiles(inputs);
    EXPECT_EQ(found.portable, c.portable);
    EXPECT_EQ(found.baseDirectory, c.base);
    EXPECT_EQ(found.baseChosenBy, c.chosenBy);
    EXPECT_EQ(found.configPath, c.config);
    EXPECT_EQ(found.cataloguePath, c.catalogue);
    EXPECT_EQ(found.translationTablesPath, c.xlt);
    EXPECT_EQ(found.loopTreePath, c.base + "looptree.lst");
  }
}

TEST(FileLocations, BaseDirectoryWritable) {
  ScratchDirectory dir;
  FileLocations locations;
  locations.baseDirectory = dir.Path();
  EXPECT_TRUE(BaseDirectoryWritable(locations));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));  // the probe leaves nothing
  locations.baseDirectory = dir.File("missing/");
  EXPECT_FALSE(BaseDirectoryWritable(locations));
}

// A copy of the program in a folder without catalogue or configuration is an
// installed program.
class InstalledProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(dir_.File("bin"));
    program_ = dir_.File("bin/quillmar");
    fs::copy_file(testing::QuillmarBinary(), program_);
    fs::create_directories(dir_.File("base"));
  }
  testing::ProgramResult Run(const std::vector<std::string>& args,
                             const std::vector<std::string>& environment) {
    return testing::RunProgram(program_, args, dir_.Path(), environment);
  }
  ScratchDirectory dir_;
  std::string program_;
};

TEST_F(InstalledProgramTest, VersionNeedsNoCatalogue) {
  for (const char* option : {"--version", "-V"}) {
    const testing::ProgramResult result = Run({option}, {});
    EXPECT_EQ(result.exitCode, 0) << option;
    EXPECT_EQ(result.output, VersionLine() + "\n");
    EXPECT_EQ(result.output.rfind(std::string("Quillmar ") + build::kVersion + " (", 0), 0u);
  }
}

TEST_F(InstalledProgramTest, CatalogueIsLookedForInTheSystemFolder) {
  const std::string system = std::string(build::kDataDirectory) + "/quillmar.lng";
  if (std::filesystem::exists(system)) GTEST_SKIP() << system << " is installed here";
  const testing::ProgramResult result = Run({}, {"QUILLMAR_BASEDIR=" + dir_.File("base")});
  EXPECT_EQ(result.exitCode, 128);
  EXPECT_NE(result.output.find(system), std::string::npos) << result.output;
}

// QUILLMAR_BASEDIR holds the sysop's files: the run reads them, writes its log
// and area index there, and links a JAM base named with /BN.
TEST_F(InstalledProgramTest, BaseDirectoryFromTheVariable) {
  std::filesystem::copy_file(std::string(QM_BINARY_DIR) + "/quillmar.lng", dir_.File("base/quillmar.lng"));
  dir_.WriteFile("base/quillmar.ini", "LogClasses INFO,STAT,ERROR,SUMMARY\nConsoleTitle no\n");
  std::filesystem::create_directories(dir_.File("jam"));
  testing::WriteJamBase(dir_.File("jam/chat"), testing::UnlinkedJamThread(0));
  const testing::ProgramResult result =
      Run({"/BN", dir_.File("jam/chat")}, {"QUILLMAR_BASEDIR=" + dir_.File("base")});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("1 areas linked"), std::string::npos) << result.output;
  EXPECT_NE(dir_.ReadFile("base/quillmar.log").find(kBanner), std::string::npos);
  EXPECT_FALSE(dir_.Exists("bin/quillmar.log"));
  EXPECT_FALSE(dir_.Exists("bin/looptree.lst"));
  const std::vector<testing::JamReplyFields> fields = testing::ReadJamReplyFields(dir_.File("jam/chat"));
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].replyTo, fields[0].number);
  EXPECT_EQ(fields[2].replyTo, fields[0].number);
}

}  // namespace
}  // namespace qm
