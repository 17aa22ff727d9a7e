// paths_test.cpp -- path parts, case-insensitive name resolution and the
// directory scan.
#include "support/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/program_runner.h"

namespace qm {
namespace {

using qm::testing::ScratchDirectory;

TEST(PathsTest, PathParts) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"/fido/msg/1.msg", "/fido/msg/", "1.msg"},
      {"C:\\MAIL\\NAME.EXT", "C:\\MAIL\\", "NAME.EXT"},
      {"C:NAME.EXT", "", "C:NAME.EXT"},  // ":" is no separator here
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
  EXPECT_FALSE(IsSeparator(':'));
  EXPECT_EQ(WithTrailingSeparator("/fido"), "/fido/");
  EXPECT_EQ(WithTrailingSeparator("/fido/"), "/fido/");
  EXPECT_EQ(WithTrailingSeparator("C:\\FIDO\\"), "C:\\FIDO\\");
  EXPECT_EQ(WithTrailingSeparator(""), "/");
  EXPECT_EQ(CollapseBackslashes("C:\\\\MAIL\\\\\\x"), "C:\\MAIL\\\\x");
  EXPECT_EQ(CollapseBackslashes("a\\b"), "a\\b");
}

TEST(PathsTest, ProgramLocation) {
  InitProgramLocation();
  ASSERT_FALSE(ProgramPath().empty());
  EXPECT_EQ(ProgramPath(), ProgramDirectory() + ProgramFileName());
  EXPECT_EQ(ProgramDirectory().back(), '/');
  EXPECT_EQ(ProgramFileName(), "support_tests");
}

TEST(PathsTest, NativePathFindsNamesIgnoringCase) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("Mail/Echo/1.MSG", "x"));
  ForgetAllDirectoryListings();
  const std::string base = dir.Path();
  struct Case {
    std::string asked;
    std::string found;
  } cases[] = {
      {base + "Mail/Echo/1.MSG", base + "Mail/Echo/1.MSG"},
      {base + "mail/echo/1.msg", base + "Mail/Echo/1.MSG"},
      {base + "MAIL\\ECHO\\1.msg", base + "Mail/Echo/1.MSG"},
      {base + "mail/echo/", base + "Mail/Echo/"},
      // Missing names keep their spelling; found parents are still fixed.
      {base + "mail/echo/2.msg", base + "Mail/Echo/2.msg"},
      {base + "nothing/1.msg", base + "nothing/1.msg"},
  };
  for (const Case& c : cases) EXPECT_EQ(NativePath(c.asked), c.found) << c.asked;
}

TEST(PathsTest, ScanMatchesIgnoringCaseAndSkipsDirectories) {
  ScratchDirectory dir;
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
    ASSERT_TRUE(handle.IsOpen());
  }
  EXPECT_FALSE(handle.IsOpen());
  std::sort(found.begin(), found.end());
  const std::vector<std::string> want = {dir.Path() + "1.MSG", dir.Path() + "10.Msg",
                                         dir.Path() + "2.msg"};
  EXPECT_EQ(found, want);  // the names as stored; never the directory X.MSG

  // With the case flag the bytes must match exactly.
  std::string exact = ScanDirectory(dir.Path() + "*.msg", kScanAttributes, true, handle);
  EXPECT_EQ(exact, dir.Path() + "2.msg");
  EXPECT_EQ(ScanDirectory(dir.Path() + "*.msg", kScanAttributes, true, handle), "");

  // A missing directory gives an empty scan.
  EXPECT_EQ(ScanDirectory(dir.Path() + "none/*", kScanAttributes, false, handle), "");
  EXPECT_FALSE(handle.IsOpen());
}

TEST(PathsTest, SingleNameReturnsOnceOrNothing) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("Area/7.MSG", "x"));
  ASSERT_TRUE(dir.WriteFile("Area/SUB.MSG/x", "x"));
  ForgetAllDirectoryListings();
  struct Case {
    std::string pattern;
    bool caseFlag;
    std::string first;
  } cases[] = {
      {dir.Path() + "Area/7.MSG", false, dir.Path() + "Area/7.MSG"},
      {dir.Path() + "Area/7.msg", false, dir.Path() + "Area/7.MSG"},
      {dir.Path() + "AREA/7.msg", false, dir.Path() + "AREA/7.MSG"},  // directory as written
      {dir.Path() + "Area/7.msg", true, ""},
      {dir.Path() + "Area/8.MSG", false, ""},
      {dir.Path() + "Area/sub.msg", false, ""},  // a directory is never a result
  };
  for (const Case& c : cases) {
    ScanHandle handle;
    EXPECT_EQ(ScanDirectory(c.pattern, kScanAttributes, c.caseFlag, handle), c.first) << c.pattern;
    EXPECT_EQ(ScanDirectory(c.pattern, kScanAttributes, c.caseFlag, handle), "") << c.pattern;
    EXPECT_FALSE(handle.IsOpen());
  }
  EXPECT_EQ(ResolveFileName(dir.Path() + "area/7.msg"), dir.Path() + "area/7.MSG");
  EXPECT_EQ(ResolveFileName(dir.Path() + "area/9.msg"), "");
}

TEST(PathsTest, ExactNamesAreProbedBeforeTheCachedListing) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("a.msg", "x"));
  ForgetAllDirectoryListings();
  EXPECT_EQ(ResolveFileName(dir.Path() + "A.MSG"), dir.Path() + "a.msg");  // listing cached now
  // A file made behind the cache's back is still found by its exact name...
  ASSERT_TRUE(dir.WriteFile("b.msg", "x"));
  EXPECT_EQ(ResolveFileName(dir.Path() + "b.msg"), dir.Path() + "b.msg");
  // ...but a case-insensitive match needs the listing, which is kept for the run.
  EXPECT_EQ(ResolveFileName(dir.Path() + "B.MSG"), "");
  ForgetDirectoryListing(dir.Path());
  EXPECT_EQ(ResolveFileName(dir.Path() + "B.MSG"), dir.Path() + "b.msg");
}

TEST(PathsTest, DeleteFile) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("Gone.TXT", "x"));
  ForgetAllDirectoryListings();
  DeleteFile(dir.Path() + "gone.txt");
  EXPECT_FALSE(dir.Exists("Gone.TXT"));
  EXPECT_EQ(ResolveFileName(dir.Path() + "gone.txt"), "");
  DeleteFile(dir.Path() + "gone.txt");  // a failure is ignored
}

}  // namespace
}  // namespace qm
