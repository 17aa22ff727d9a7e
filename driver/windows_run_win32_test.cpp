// windows_run_win32_test.cpp -- whole runs of quillmar.exe as a Windows
// sysop has them: paths with drive letters and backslashes in the settings,
// the tosser's configuration and the switches; a FastEcho system with JAM and
// *.MSG areas, its import list, the log and the area index; Altair's areas in
// the registry; the JAM write lock held by another Windows program; and a
// program without its catalogue, which looks in its own folder only.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "areas/altair_areas.h"
#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "driver/run_flow.h"
#include "driver/run_state.h"
#include "support/command_line.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/file_checks.h"
#include "testing/foreign_lock.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/program_runner.h"
#include "testing/run_state_reset.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using testing::Occurrences;
using testing::ProgramResult;
using testing::ReadWholeFile;
using testing::ScratchDirectory;

std::string Mark(int32_t n) { return "[m" + std::to_string(n) + "]"; }

// A root and three replies, each answering the one before.
std::vector<testing::JamMessageSpec> JamChain() {
  const auto now = static_cast<uint32_t>(SecondsNow());
  std::vector<testing::JamMessageSpec> chain(4);
  for (size_t i = 0; i < chain.size(); ++i) {
    chain[i].msgId = "2:5020/1 0000000" + std::to_string(i + 1);
    if (i > 0) chain[i].replyId = chain[i - 1].msgId;
    chain[i].subject = i == 0 ? "Question" : "Re: Question";
    chain[i].dateWritten = chain[i].dateProcessed = now;
  }
  return chain;
}

const std::vector<testing::JamReplyFields> kJamChainLinked = {
    {1, 0, 2, 0}, {2, 1, 3, 0}, {3, 2, 4, 0}, {4, 3, 0, 0}};

std::vector<testing::MsgSpec> MsgChain() {
  std::vector<testing::MsgSpec> chain(3);
  for (size_t i = 0; i < chain.size(); ++i) {
    chain[i].number = static_cast<int32_t>(i + 1);
    chain[i].msgId = "2:5020/1 1000000" + std::to_string(i + 1);
    if (i > 0) chain[i].reply = chain[i - 1].msgId;
    chain[i].subject = "Netmail";
  }
  return chain;
}

class WindowsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::CatalogueEntry> entries = testing::TestKeyMessages();
    for (int32_t n = 1; n <= 52; ++n) {
      if (n != 1 && n != 2 && n != 5) entries.push_back({n, Mark(n)});
    }
    // The summary words: "TAG - 4 messages, 4 links".
    entries.push_back({1, " messages,"});
    entries.push_back({2, " links"});
    entries.push_back({5, " areas,"});
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), entries));
  }

  // C:\...\name, backslashes only, as a Windows user writes it (the
  // scratch directory lies on C: under wine as on Windows).
  std::string Path(const std::string& name = "") const {
    return WithNativeSeparators(dir_.File(name));
  }

  void WriteSettings(int32_t tosserType, const std::string& tosserPath,
                     const std::vector<std::string>& extra = {}) {
    std::vector<std::string> lines = {
        "TosserType T" + std::to_string(tosserType),
        "TosserPath " + tosserPath,
        "HeaderExtension JHR",
        "IndexExtension JDX",
        "LogFile " + Path("quillmar.log"),
        "LogClasses INFO,STAT,ERR,SES,SUM,LOOP",
        "ConsoleTitle no",
    };
    lines.insert(lines.end(), extra.begin(), extra.end());
    testing::WriteLines(dir_.File("quillmar.ini"), lines);
  }

  ProgramResult Run(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"/basedir", Path()});
    return testing::RunQuillmar(args, dir_.Path());
  }

  ScratchDirectory dir_;
};

// FastEcho names its areas with drive-letter paths; the run reads the import
// list beside fastecho.cfg, links the JAM chain and the *.MSG chain, logs
// under the Win32 banner, writes the area index and deletes the import list.
TEST_F(WindowsRunTest, FastEchoSystemWithDriveLetterPaths) {
  std::filesystem::create_directories(dir_.File("fe"));
  std::filesystem::create_directories(dir_.File("jam"));
  testing::WriteJamBase(dir_.File("jam/winlinux"), JamChain());
  testing::WriteMsgBase(dir_.File("msg/netmail"), MsgChain());
  const std::string tosserPath = testing::WriteTosserSetup(
      kTosserFastEcho, Path("fe\\"),
      {{"WIN.LINUX", Path("jam\\winlinux"), kKindEchomail, kBaseJam},
       {"NETMAIL", Path("msg\\netmail\\"), kKindNetmail, kBaseMsg}},
      {"WIN.LINUX", "NETMAIL"});
  ASSERT_EQ(tosserPath.rfind("C:\\", 0), 0u) << tosserPath;
  WriteSettings(kTosserFastEcho, tosserPath, {"LinkMsgAreas ON"});

  const ProgramResult run = Run();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.rfind("Quillmar 1.1/Win32\n", 0), 0u) << run.output;
  EXPECT_EQ(Occurrences(run.output, "WIN.LINUX - 4 messages, 4 links"), 1u) << run.output;
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/winlinux")), kJamChainLinked);
  const std::map<int32_t, testing::MsgReplyFields> msg =
      testing::ReadMsgBaseReplies(dir_.File("msg/netmail"));
  const std::map<int32_t, testing::MsgReplyFields> msgLinked = {
      {1, {0, 2}}, {2, {1, 3}}, {3, {2, 0}}};
  EXPECT_EQ(msg, msgLinked);
  EXPECT_FALSE(dir_.Exists("fe/import.jam"));
  EXPECT_EQ(ReadWholeFile(dir_.File("quillmar.idx")).rfind("WIN.LINUX ", 0), 0u);
  const std::string log = ReadWholeFile(dir_.File("quillmar.log"));
  EXPECT_EQ(Occurrences(log, "Quillmar 1.1/Win32"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "WIN.LINUX - 4 messages, 4 links"), 1u) << log;
}

// A base named on the command line with a drive letter, with "/" as well as
// "\" between its parts and in another case than the files have.
TEST_F(WindowsRunTest, NamedBasesWithEitherSeparatorAndAnyCase) {
  std::filesystem::create_directories(dir_.File("jam"));
  testing::WriteJamBase(dir_.File("jam/mixed"), JamChain());
  testing::WriteMsgBase(dir_.File("msg/mail"), MsgChain());
  WriteSettings(kTosserFastEcho, Path("none\\"));
  const std::string jam = Path("JAM") + "/MIXED";
  const ProgramResult run = Run({"/BN" + jam, "/MP" + Path("MSG\\Mail\\")});
  EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/mixed")), kJamChainLinked) << run.output;
  EXPECT_EQ(testing::ReadMsgBaseReplies(dir_.File("msg/mail")).at(3).replyTo, 2) << run.output;
}

// The predefined symbol OS names this build, so one quillmar.ini can serve
// Linux and Windows.
TEST_F(WindowsRunTest, OsSymbolIsWin32) {
  testing::WriteLines(dir_.File("quillmar.ini"),
                      {"#IF ${OS}==WIN32", "#ECHO windows\\n", "#ELSE", "#ECHO other\\n",
                       "#ENDIF", "#EXIT 7"});
  const ProgramResult run = Run();
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.output, "windows\n");
}

// ---- Altair -----------------------------------------------------------------

// Altair's areas key under HKEY_LOCAL_MACHINE in one view of the registry,
// removed again when the object goes.
class AltairKeys {
 public:
  explicit AltairKeys(REGSAM view) : view_(view) { Remove(); }
  ~AltairKeys() { Remove(); }
  AltairKeys(const AltairKeys&) = delete;
  AltairKeys& operator=(const AltairKeys&) = delete;

  bool AddArea(const std::string& name, const std::string& dir, const std::string& file,
               const std::string& tag, DWORD format, DWORD type) {
    HKEY key = nullptr;
    const std::string path = std::string(kAltairAreasKey) + name;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | view_,
                          nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    auto text = [&](const char* value, const std::string& data) {
      return ::RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>(data.size() + 1)) == ERROR_SUCCESS;
    };
    auto number = [&](const char* value, DWORD data) {
      return ::RegSetValueExA(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                              sizeof data) == ERROR_SUCCESS;
    };
    const bool written = text("dir", dir) && text("filename", file) && text("echotag", tag) &&
                         number("mbfmt", format) && number("mbtype", type);
    ::RegCloseKey(key);
    return written;
  }

  // The areas key with no area under it.
  bool AddEmptyAreasKey() {
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAltairAreasKey, 0, nullptr, 0, KEY_WRITE | view_,
                          nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    ::RegCloseKey(key);
    return true;
  }

 private:
  void Remove() {
    HKEY pyramid = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pyramid", 0, KEY_ALL_ACCESS | view_,
                        &pyramid) == ERROR_SUCCESS) {
      ::RegDeleteTreeA(pyramid, "Altair");
      ::RegCloseKey(pyramid);
    }
  }

  REGSAM view_;
};

// Altair wrote its keys as a 32-bit program, so they are in the 32-bit view;
// keys found only in the 64-bit view are read as well. "dir" and "filename"
// join without a separator; mbfmt 1 is echomail, mbtype 2 JAM.
TEST_F(WindowsRunTest, AltairAreasFromEitherRegistryView) {
  for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    SCOPED_TRACE(view == KEY_WOW64_32KEY ? "32-bit view" : "64-bit view");
    std::filesystem::create_directories(dir_.File("jam"));
    testing::WriteJamBase(dir_.File("jam/altair"), JamChain());
    AltairKeys keys(view);
    ASSERT_TRUE(keys.AddArea("0001", Path("jam\\"), "altair", "ALTAIR.ECHO", 1, 2));
    ASSERT_TRUE(keys.AddArea("0002", Path("jam\\"), "other", "ALTAIR.OTHER", 1, 2));
    testing::WriteLines(dir_.File("import.jam"), {"ALTAIR.ECHO"});
    WriteSettings(kTosserAltair, Path());

    const ProgramResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Occurrences(run.output, "ALTAIR.ECHO - 4 messages, 4 links"), 1u) << run.output;
    EXPECT_EQ(testing::ReadJamReplyFields(dir_.File("jam/altair")), kJamChainLinked);
    EXPECT_FALSE(dir_.Exists("import.jam"));
  }
}

// No areas key, or one without areas: the configuration is not usable
// (message 35, exit 1) and the import list stays.
TEST_F(WindowsRunTest, AltairWithoutAreas) {
  for (const bool emptyKey : {false, true}) {
    SCOPED_TRACE(emptyKey ? "empty areas key" : "no areas key");
    AltairKeys keys32(KEY_WOW64_32KEY);
    AltairKeys keys64(KEY_WOW64_64KEY);
    if (emptyKey) {
      ASSERT_TRUE(keys32.AddEmptyAreasKey());
    }
    testing::WriteLines(dir_.File("import.jam"), {"ALTAIR.ECHO"});
    WriteSettings(kTosserAltair, Path());
    const ProgramResult run = Run();
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(Occurrences(run.output, Mark(35) + "\n"), 1u) << run.output;
    EXPECT_EQ(Occurrences(run.output, Mark(34)), 0u) << run.output;
    EXPECT_EQ(dir_.ReadFile("import.jam"), "ALTAIR.ECHO\r\n");
  }
}

// ---- the JAM write lock -----------------------------------------------------

// Another Windows program holds the lock on byte 0 of the .jhr: the run
// waits for it (here half a second, in this process; the program waits ten),
// gives message 19, writes nothing into the base and keeps its tag in the
// import list (exit code 4: an area was not linked).
TEST_F(WindowsRunTest, LockHeldByAnotherWindowsProgram) {
  std::filesystem::create_directories(dir_.File("jam"));
  testing::WriteJamBase(dir_.File("jam/held"), JamChain());
  testing::WriteLines(dir_.File("fido.cfg"), {"EchoArea HELD " + Path("jam\\held") + " -b Jam"});
  WriteSettings(kTosserFidoConfig, Path("fido.cfg"));
  testing::WriteLines(dir_.File("import.jam"), {"HELD"});
  const std::string header = dir_.File("jam/held.jhr");
  const std::string before = ReadWholeFile(header);

  testing::ResetRunState();
  SetCommandLine(std::vector<std::string>{"/basedir", Path()});
  const auto patience = std::chrono::milliseconds(500);
  g_run.LockPatience = patience;
  int exitCode = -1;
  std::string output;
  std::chrono::steady_clock::duration waited{};
  {
    testing::ForeignLock lock(header);
    ASSERT_TRUE(lock.Held());
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    try {
      qm::Run();
    } catch (const RunEnd& end) {
      exitCode = end.exitCode;
    }
    output = ::testing::internal::GetCapturedStdout();
    waited = std::chrono::steady_clock::now() - start;
  }
  testing::ResetRunState();

  EXPECT_EQ(exitCode, 4) << output;
  EXPECT_EQ(Occurrences(output, "HELD" + Mark(19)), 1u) << output;
  EXPECT_GE(waited, patience);
  EXPECT_EQ(ReadWholeFile(header), before);
  EXPECT_EQ(dir_.ReadFile("import.jam"), "HELD\r\n");
}

// quillmar.exe looks for its files in its own folder only: without its
// catalogue it names the one beside it, never a folder of a Linux install.
TEST(WindowsProgramFolder, CatalogueIsLookedForBesideTheProgram) {
  ScratchDirectory dir;
  std::filesystem::create_directories(dir.File("bin"));
  const std::string program = dir.File("bin/quillmar.exe");
  std::filesystem::copy_file(testing::QuillmarBinary(), program);
  const ProgramResult result = testing::RunProgram(program, {}, dir.Path());
  EXPECT_EQ(result.exitCode, 128);
  EXPECT_NE(result.output.find("bin\\quillmar.lng"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("/usr/"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("share"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace qm
