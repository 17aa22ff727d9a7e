// installed_layout_posix_test.cpp -- where the program finds its files: the
// search order for a portable and an installed program, a copy of the program
// that runs from a folder of its own, "--version", and the base directory
// check. The installed layout (/etc, /usr/share, /var/lib) is Linux's; the
// Windows build is always portable, which its own run tests cover.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "driver/build_info.h"
#include "driver/file_locations.h"
#include "driver/run_flow.h"
#include "support/paths.h"
#include "testing/file_checks.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ScratchDirectory;

// The inputs of an installed program in /opt/q/bin/, installed for the
// prefix /usr: its folders relative to the program (/opt/q/...) come first.
LocationInputs InstalledInputs(const std::set<std::string>& files) {
  LocationInputs inputs;
  inputs.programDirectory = "/opt/q/bin/";
  inputs.stateDirectories = {"/opt/q/var/lib/quillmar", "/var/lib/quillmar"};
  inputs.configDirectories = {"/opt/q/etc/quillmar", "/etc/quillmar"};
  inputs.dataDirectories = {"/opt/q/share/quillmar", "/usr/share/quillmar"};
  inputs.fileExists = [files](const std::string& path) { return files.count(path) > 0; };
  inputs.directoryExists = [files](const std::string& path) {
    return files.count(WithTrailingSeparator(path)) > 0;
  };
  inputs.directoryWritable = [files](const std::string& path) {
    return files.count(WithTrailingSeparator(path) + "(writable)") > 0;
  };
  return inputs;
}

TEST(FileLocations, SearchOrder) {
  struct Case {
    const char* name;
    std::set<std::string> files;  // what exists; "DIR/" a folder, "DIR/(writable)" one that may be written
    std::string baseSwitch;       // value of /basedir
    std::string configSwitch;     // value of /cfg
    std::string variable;         // $QUILLMAR_BASEDIR
    bool user;                    // not root: the XDG folders are known
    bool portable;
    std::string base;
    BaseChoice chosenBy;
    std::string config;
    std::string catalogue;
    std::string xlt;
  };
  const Case cases[] = {
      {"portable: the catalogue beside the program", {"/opt/q/bin/quillmar.lng"}, "", "",
       "/ignored", true, true, "/opt/q/bin/", BaseChoice::kProgramDirectory,
       "/opt/q/bin/quillmar.ini", "/opt/q/bin/quillmar.lng", "/opt/q/bin/quillmar.xlt"},
      {"portable: only quillmar.ini beside it", {"/opt/q/bin/quillmar.ini"}, "/fido", "", "",
       false, true, "/fido/", BaseChoice::kSwitch, "/fido/quillmar.ini", "/fido/quillmar.lng",
       "/opt/q/bin/quillmar.xlt"},
      {"installed: the system's folders", {}, "", "", "", false, false, "/var/lib/quillmar/",
       BaseChoice::kStateDirectory, "/etc/quillmar/quillmar.ini",
       "/usr/share/quillmar/quillmar.lng", "/etc/quillmar/quillmar.xlt"},
      {"installed: the folders beside the program win",
       {"/opt/q/var/lib/quillmar/", "/opt/q/etc/quillmar/quillmar.ini",
        "/opt/q/share/quillmar/quillmar.lng", "/etc/quillmar/quillmar.xlt"},
       "", "", "", false, false, "/opt/q/var/lib/quillmar/", BaseChoice::kStateDirectory,
       "/opt/q/etc/quillmar/quillmar.ini", "/opt/q/share/quillmar/quillmar.lng",
       "/etc/quillmar/quillmar.xlt"},
      {"installed: the variable, whose files win",
       {"/home/f/q/quillmar.ini", "/home/f/q/quillmar.lng", "/home/f/q/quillmar.xlt"}, "", "",
       "/home/f/q", true, false, "/home/f/q/", BaseChoice::kVariable, "/home/f/q/quillmar.ini",
       "/home/f/q/quillmar.lng", "/home/f/q/quillmar.xlt"},
      {"installed: the variable, system files", {"/home/f/q/quillmar.lng"}, "", "", "/home/f/q/",
       false, false, "/home/f/q/", BaseChoice::kVariable, "/etc/quillmar/quillmar.ini",
       "/home/f/q/quillmar.lng", "/etc/quillmar/quillmar.xlt"},
      {"installed: /basedir and /cfg win", {"/b/quillmar.ini"}, "/b", "/x.ini", "/home/f/q", true,
       false, "/b/", BaseChoice::kSwitch, "/x.ini", "/usr/share/quillmar/quillmar.lng",
       "/etc/quillmar/quillmar.xlt"},
      {"a user: his state and configuration folders",
       {"/var/lib/quillmar/", "/home/u/.config/quillmar/quillmar.ini",
        "/home/u/.config/quillmar/quillmar.xlt", "/etc/quillmar/quillmar.ini"},
       "", "", "", true, false, "/home/u/.local/state/quillmar/", BaseChoice::kUserStateDirectory,
       "/home/u/.config/quillmar/quillmar.ini", "/usr/share/quillmar/quillmar.lng",
       "/home/u/.config/quillmar/quillmar.xlt"},
      {"a user: the base directory's files first, then the system's",
       {"/home/u/.local/state/quillmar/quillmar.ini", "/etc/quillmar/quillmar.xlt"}, "", "", "",
       true, false, "/home/u/.local/state/quillmar/", BaseChoice::kUserStateDirectory,
       "/home/u/.local/state/quillmar/quillmar.ini", "/usr/share/quillmar/quillmar.lng",
       "/etc/quillmar/quillmar.xlt"},
      {"a user who may write the state directory",
       {"/var/lib/quillmar/", "/var/lib/quillmar/(writable)", "/home/u/.config/quillmar/quillmar.ini"},
       "", "", "", true, false, "/var/lib/quillmar/", BaseChoice::kStateDirectory,
       "/etc/quillmar/quillmar.ini", "/usr/share/quillmar/quillmar.lng",
       "/etc/quillmar/quillmar.xlt"},
      {"root keeps the state directory, written or not",
       {"/home/u/.config/quillmar/quillmar.ini"}, "", "", "", false, false, "/var/lib/quillmar/",
       BaseChoice::kStateDirectory, "/etc/quillmar/quillmar.ini",
       "/usr/share/quillmar/quillmar.lng", "/etc/quillmar/quillmar.xlt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocationInputs inputs = InstalledInputs(c.files);
    inputs.baseSwitch = c.baseSwitch.empty() ? "" : "/basedir";
    inputs.baseSwitchValue = c.baseSwitch;
    inputs.configSwitchValue = c.configSwitch;
    inputs.baseVariable = c.variable;
    if (c.user) {
      inputs.userStateDirectory = "/home/u/.local/state/quillmar/";
      inputs.userConfigDirectory = "/home/u/.config/quillmar/";
    }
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

// Where the program's folder is the only place (Windows), a program without
// its catalogue names the one beside it, never a folder of an install.
TEST(FileLocations, WithoutAnInstalledLayoutTheProgramsFolderIsTheOnlyPlace) {
  LocationInputs inputs = InstalledInputs({"/usr/share/quillmar/quillmar.lng"});
  inputs.installedLayout = false;
  inputs.baseVariable = "/home/f/q";
  inputs.userStateDirectory = "/home/u/.local/state/quillmar/";
  const FileLocations found = LocateFiles(inputs);
  EXPECT_TRUE(found.portable);
  EXPECT_EQ(found.baseDirectory, "/opt/q/bin/");
  EXPECT_EQ(found.cataloguePath, "/opt/q/bin/quillmar.lng");
  EXPECT_EQ(found.configPath, "/opt/q/bin/quillmar.ini");
}

TEST(FileLocations, UserDirectoriesFollowTheXdgRules) {
  EXPECT_EQ(UserDirectory("/x/state", "/home/u", ".local/state/"), "/x/state/quillmar/");
  EXPECT_EQ(UserDirectory("/x/config/", "/home/u", ".config/"), "/x/config/quillmar/");
  // A relative value is ignored; without a home there is no user folder.
  EXPECT_EQ(UserDirectory("state", "/home/u/", ".local/state/"), "/home/u/.local/state/quillmar/");
  EXPECT_EQ(UserDirectory("", "/home/u", ".config/"), "/home/u/.config/quillmar/");
  EXPECT_EQ(UserDirectory("", "", ".config/"), "");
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

// `cmake --install --prefix DIR` of this build: the installed program finds
// its catalogue, configuration and state directory under DIR, relative to
// itself, whatever prefix the build was configured with.
class PrefixInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (*build::kStateFromProgram == '\0' || *build::kConfigFromProgram == '\0') {
      GTEST_SKIP() << "this build's folders lie outside its prefix: --prefix does not move them";
    }
    const testing::ProgramResult install = testing::RunProgram(
        QM_CMAKE_COMMAND, {"--install", QM_BINARY_DIR, "--prefix", dir_.File("prefix")}, dir_.Path());
    ASSERT_EQ(install.exitCode, 0) << install.output << install.errors;
    program_ = dir_.File("prefix/bin/quillmar");
    ASSERT_TRUE(dir_.Exists("prefix/bin/quillmar"));
    std::filesystem::create_directories(dir_.File("jam"));
    std::filesystem::create_directories(dir_.File("home"));
    testing::WriteJamBase(dir_.File("jam/chat"), testing::UnlinkedJamThread(0));
  }
  // A run with a home of the test's own, never the real one.
  testing::ProgramResult Run(std::vector<std::string> environment) {
    environment.push_back("HOME=" + dir_.File("home"));
    environment.push_back("QUILLMAR_BASEDIR=");
    return testing::RunProgram(program_, {"/BN", dir_.File("jam/chat")}, dir_.Path(), environment);
  }
  void ExpectLinked(const testing::ProgramResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("1 areas linked"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("cannot be written"), std::string::npos) << result.output;
    const std::vector<testing::JamReplyFields> fields = testing::ReadJamReplyFields(dir_.File("jam/chat"));
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1].replyTo, fields[0].number);
  }
  ScratchDirectory dir_;
  std::string program_;
};

TEST_F(PrefixInstallTest, ProgramFindsItsFilesUnderThePrefix) {
  // The installed quillmar.ini names a log of its own: proof that it was read.
  const std::string ini = "prefix/" + std::string(build::kConfigFromProgram).substr(3) + "/quillmar.ini";
  ASSERT_TRUE(dir_.Exists(ini));
  ASSERT_TRUE(dir_.WriteFile(ini, dir_.ReadFile(ini) + "\nLogFile=" + dir_.File("prefix.log") + "\n"));
  const testing::ProgramResult result = Run({});
  ExpectLinked(result);
  EXPECT_NE(dir_.ReadFile("prefix.log").find("1 areas linked"), std::string::npos);
  const std::string state = "prefix/" + std::string(build::kStateFromProgram).substr(3) + "/";
  EXPECT_TRUE(dir_.Exists(state + "quillmar.idx"));
  EXPECT_FALSE(dir_.Exists("home/.local"));
}

// A user who is not root and may not write the state directory keeps his
// files in the XDG folders: $XDG_STATE_HOME/quillmar/ (created) as the base
// directory, $XDG_CONFIG_HOME/quillmar/quillmar.ini before the installed one;
// without the variables, under his home.
TEST_F(PrefixInstallTest, UserWhoCannotWriteTheStateDirectoryKeepsHisOwn) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes the state directory";
  const std::string state = dir_.File("prefix/" + std::string(build::kStateFromProgram).substr(3));
  std::filesystem::permissions(state, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  ASSERT_TRUE(dir_.WriteFile("xdg-config/quillmar/quillmar.ini",
                             "LogFile=" + dir_.File("user.log") +
                                 "\nLogClasses=INFO,STAT,ERROR,SUMMARY\nConsoleTitle=no\n"));
  testing::ProgramResult result =
      Run({"XDG_STATE_HOME=" + dir_.File("xdg-state"), "XDG_CONFIG_HOME=" + dir_.File("xdg-config")});
  ExpectLinked(result);
  EXPECT_TRUE(dir_.Exists("xdg-state/quillmar/quillmar.idx"));
  EXPECT_NE(dir_.ReadFile("user.log").find(kBanner), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(state + "/quillmar.idx"));

  result = Run({"XDG_STATE_HOME=", "XDG_CONFIG_HOME="});
  ExpectLinked(result);
  EXPECT_TRUE(dir_.Exists("home/.local/state/quillmar/quillmar.idx"));
  EXPECT_TRUE(dir_.Exists("home/.local/state/quillmar/quillmar.log"));
  std::filesystem::permissions(state, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

}  // namespace
}  // namespace qm
