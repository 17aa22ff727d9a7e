// paths_win32_test.cpp -- paths as Windows has them: drive letters and UNC
// names are taken apart at "\", "/" and the drive's ":"; names are found
// whatever their case by the system itself, and a directory scan with
// wildcards gives the names as stored.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/paths.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using qm::testing::ScratchDirectory;

TEST(PathsTest, DriveLettersAndUncNames) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"D:\\MAIL\\LINUX.JHR", "D:\\MAIL\\", "LINUX.JHR"},
      {"D:LINUX.JHR", "D:", "LINUX.JHR"},
      {"\\\\server\\share\\fido\\jam\\linux", "\\\\server\\share\\fido\\jam\\", "linux"},
      {"D:/mail/linux", "D:/mail/", "linux"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
  }
  EXPECT_EQ(WithNativeSeparators("D:/mail/linux"), "D:\\mail\\linux");
  EXPECT_EQ(JoinPath("D:", "LINUX"), "D:LINUX");
  EXPECT_EQ(JoinPath("\\\\server\\share", "fido"), "\\\\server\\share\\fido");
}

TEST(PathsTest, NamesOfAnyCaseAreFoundByTheSystem) {
  ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("Mail/Echo/1.MSG", "x"));
  ForgetAllDirectoryListings();
  const std::string base = WithNativeSeparators(dir.Path());
  EXPECT_EQ(NativePath(dir.Path() + "mail/echo/1.msg"), base + "mail\\echo\\1.msg");
  ScanHandle handle;
  EXPECT_EQ(ScanDirectory(dir.Path() + "MAIL\\ECHO\\1.msg", kScanAttributes, false, handle),
            dir.Path() + "MAIL\\ECHO\\1.msg");
  EXPECT_EQ(ScanDirectory(dir.Path() + "MAIL\\ECHO\\1.msg", kScanAttributes, false, handle), "");
  // A scan with wildcards lists the directory: the name as stored.
  EXPECT_EQ(ScanDirectory(dir.Path() + "mail/echo/*.msg", kScanAttributes, false, handle),
            dir.Path() + "mail/echo/1.MSG");
  EXPECT_EQ(ResolveFileName(dir.Path() + "mail/echo/2.msg"), "");
}

// Hidden, system and read-only files are files like any other.
TEST(PathsTest, ScanReturnsFilesWhateverTheirAttributes) {
  ScratchDirectory dir;
  for (const char* name : {"1.msg", "2.msg", "3.msg"}) ASSERT_TRUE(dir.WriteFile(name, "x"));
  ASSERT_TRUE(dir.WriteFile("4.msg/inside", "x"));
  ASSERT_TRUE(::SetFileAttributesA(dir.File("1.msg").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesA(dir.File("2.msg").c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(::SetFileAttributesA(dir.File("3.msg").c_str(), FILE_ATTRIBUTE_READONLY));
  ForgetAllDirectoryListings();
  ScanHandle handle;
  std::string found;
  for (std::string path = ScanDirectory(dir.Path() + "*.msg", kScanAttributes, false, handle);
       !path.empty(); path = ScanDirectory(dir.Path() + "*.msg", kScanAttributes, false, handle)) {
    found += FileNamePart(path) + " ";
  }
  EXPECT_EQ(found, "1.msg 2.msg 3.msg ");
  ::SetFileAttributesA(dir.File("3.msg").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace qm
