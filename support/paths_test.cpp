// paths_test.cpp -- path parts and the directory scan. (How names of another
// case are found: paths_<platform>_test.cpp.)
#include "support/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/file_system.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using qm::testing::ScratchDirectory;

// Checks path splitting, path joining, the program's location, directory scans and deletion, with
// expectations that hold for either platform separator. The string tests run tables of cases
// through the functions, while the scan and delete tests work on real files in a ScratchDirectory.
// Directory listings are cached for the whole run, so those file tests drop them after creating
// their files and before the first lookup.
TEST(PathsTest, PathParts) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"/fido/msg/1.msg", "/fido/msg/", "1.msg"},
      {"C:\\MAIL\\NAME.EXT", "C:\\MAIL\\", "NAME.EXT"},
      // ":" ends a drive name only where the system has drives.
      {"C:NAME.EXT", fs::kDriveColon ? "C:" : "", fs::kDriveColon ? "NAME.EXT" : "C:NAME.EXT"},
      {"a/b\\c", "a/b\\", "c"},
      {"name", "", "name"},
      {"dir/", "dir/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
  }
  EXPECT_TRUE(IsSeparator('/'));
  EXPECT_TRUE(IsSeparator('\\'));
  EXPECT_EQ(IsSeparator(':'), fs::kDriveColon);
  // Pairs are taken from the left without rescanning: the three backslashes before x are one pair
  // plus a single, so two remain.
  EXPECT_EQ(CollapseBackslashes("C:\\\\MAIL\\\\\\x"), "C:\\MAIL\\\\x");
  EXPECT_EQ(CollapseBackslashes("a\\b"), "a\\b");
}

// Paths put together with the platform's separator; either separator already
// there is kept.
TEST(PathsTest, JoiningUsesThePlatformSeparator) {
  // Expected values are built from the platform's separator, so one table serves every system.
  const std::string sep(1, fs::kSeparator);
  struct Case {
    std::string directory, name, joined, withSeparator;
  } cases[] = {
      {"/fido", "echo", "/fido" + sep + "echo", "/fido" + sep},
      {"/fido/", "echo", "/fido/echo", "/fido/"},
      {"C:\\FIDO\\", "ECHO", "C:\\FIDO\\ECHO", "C:\\FIDO\\"},
      {"", "echo", "echo", sep},
      {"fido", "", "fido" + sep, "fido" + sep},
  };
  for (const Case& c : cases) {
    // An empty directory adds no separator here, yet WithTrailingSeparator turns it into a lone
    // one; an empty name still gets the separator after "fido".
    EXPECT_EQ(JoinPath(c.directory, c.name), c.joined) << c.directory;
    EXPECT_EQ(WithTrailingSeparator(c.directory), c.withSeparator) << c.directory;
  }
  EXPECT_EQ(WithNativeSeparators("a/b\\c\\"), "a" + sep + "b" + sep + "c" + sep);
  EXPECT_EQ(WithNativeSeparators("name"), "name");
}

TEST(PathsTest, ProgramLocation) {
  // No argv[0] is passed, so the system itself has to name the running executable.
  InitProgramLocation();
  ASSERT_FALSE(ProgramPath().empty());
  EXPECT_EQ(ProgramPath(), ProgramDirectory() + ProgramFileName());
  EXPECT_EQ(ProgramDirectory().back(), fs::kSeparator);
  // Ties the test to its binary's name: renaming the test program breaks this line.
  EXPECT_EQ(ProgramFileName(), "support_tests" QM_EXE_SUFFIX);
}

TEST(PathsTest, ScanMatchesIgnoringCaseAndSkipsDirectories) {
  ScratchDirectory dir;
  // The last entry makes X.MSG a directory, whose name matches the pattern but must be skipped.
  for (const char* name : {"1.MSG", "2.msg", "10.Msg", "notes.txt", "X.MSG/inside"}) {
    ASSERT_TRUE(dir.WriteFile(name, "x"));
  }
  ForgetAllDirectoryListings();
  std::vector<std::string> found;
  ScanHandle handle;
  const std::string pattern = dir.Path() + "*.msg";
  for (std::string path = ScanDirectory(pattern, kScanAttributes, false, handle); !path.empty();
       path = ScanDirectory(pattern, kScanAttributes, false, handle)) {
    found.push_back(path);
    // The handle stays open even after the last match; only the call that returns "" closes it.
    ASSERT_TRUE(handle.IsOpen());
  }
  EXPECT_FALSE(handle.IsOpen());
  std::sort(found.begin(), found.end());
  // Byte order: '.' sorts before '0', so 1.MSG precedes 10.Msg.
  const std::vector<std::string> want = {dir.Path() + "1.MSG", dir.Path() + "10.Msg",
                                         dir.Path() + "2.msg"};
  EXPECT_EQ(found, want);  // the names as stored; never the directory X.MSG

  // With the case flag the bytes must match exactly.
  std::string exact = ScanDirectory(dir.Path() + "*.msg", kScanAttributes, true, handle);
  EXPECT_EQ(exact, dir.Path() + "2.msg");
  // Running to the end closes the handle, so the next pattern starts a fresh scan with it.
  EXPECT_EQ(ScanDirectory(dir.Path() + "*.msg", kScanAttributes, true, handle), "");

  // A missing directory gives an empty scan.
  EXPECT_EQ(ScanDirectory(dir.Path() + "none/*", kScanAttributes, false, handle), "");
  EXPECT_FALSE(handle.IsOpen());
}

TEST(PathsTest, DeleteFile) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("Gone.TXT", "x"));
  ForgetAllDirectoryListings();
  // The case differs from the stored name, so deletion has to find Gone.TXT ignoring case.
  DeleteFile(dir.Path() + "gone.txt");
  EXPECT_FALSE(dir.Exists("Gone.TXT"));
  EXPECT_EQ(ResolveFileName(dir.Path() + "gone.txt"), "");
  DeleteFile(dir.Path() + "gone.txt");  // a failure is ignored
}

}  // namespace
}  // namespace qm
