// paths_posix_test.cpp -- names in another case than stored: this system's
// names are case-sensitive, so a missing name is looked up in the cached
// directory listing and comes back as stored.
#include <gtest/gtest.h>

#include <string>

#include "support/paths.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using qm::testing::ScratchDirectory;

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

}  // namespace
}  // namespace qm
