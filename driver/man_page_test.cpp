// man_page_test.cpp -- the manual page names every switch the program
// accepts, and says what an installed program reads and where.
#include <gtest/gtest.h>

#include <string>

#include "support/command_line.h"
#include "testing/file_checks.h"

namespace qm {
namespace {

// The page's text with roff's escapes for "-" and "\" undone.
std::string ManPageText(const std::string& name) {
  const std::string roff = testing::ReadWholeFile(std::string(QM_SOURCE_DIR) + "/share/" + name);
  std::string text;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff.compare(i, 2, "\\-") == 0) {
      text += '-';
      ++i;
    } else if (roff.compare(i, 2, "\\e") == 0) {
      text += '\\';
      ++i;
    } else if (roff.compare(i, 2, "\\&") == 0) {
      ++i;
    } else {
      text += roff[i];
    }
  }
  return text;
}

TEST(ManPage, NamesEverySwitch) {
  const std::string page = ManPageText("quillmar.1");
  ASSERT_FALSE(page.empty());
  for (std::string_view known : KnownSwitchTexts()) {
    EXPECT_NE(page.find(std::string(known)), std::string::npos) << known << " is not in quillmar.1";
  }
}

TEST(ManPage, NamesFilesEnvironmentAndExitCodes) {
  const std::string page = ManPageText("quillmar.1");
  for (const char* text : {"QUILLMAR_BASEDIR", "FIDOCONFIG", "/var/lib/quillmar", "quillmar.ini",
                           "quillmar.lng", "quillmar.xlt", "looptree.lst", "quillmar.idx",
                           "EXIT STATUS", "crashmail", "hpt", "quillmar-import-tag"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  EXPECT_NE(ManPageText("qmthreads.1").find("qmthreads"), std::string::npos);
}

// Every format the programs read is named where a reader looks first: the
// NAME line of both pages and the short README of the Windows zip.
TEST(ManPage, NamesSquishBesideJamAndMsg) {
  for (const char* name : {"quillmar.1", "qmthreads.1"}) {
    const std::string page = ManPageText(name);
    const size_t nameLine = page.find(".SH NAME\n");
    ASSERT_NE(nameLine, std::string::npos) << name;
    const std::string line = page.substr(nameLine, page.find(".SH", nameLine + 1) - nameLine);
    for (const char* format : {"JAM", "Squish", "*.MSG"}) {
      EXPECT_NE(line.find(format), std::string::npos) << name << ": " << format;
    }
  }
  const std::string windows = testing::ReadWholeFile(std::string(QM_SOURCE_DIR) + "/share/README-windows.txt");
  EXPECT_NE(windows.find("Squish"), std::string::npos);
}

TEST(ManPage, NamesTheUsersFolders) {
  const std::string page = ManPageText("quillmar.1");
  for (const char* text : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "~/.local/state/quillmar/",
                           "~/.config/quillmar/quillmar.ini", "<bindir>/../share/quillmar"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
}

// The Windows zip: README-windows.txt lists every exit code of the manual
// page, and its batch example calls the program in the zip's own folder.
TEST(ManPage, WindowsReadmeAgreesWithTheZip) {
  const std::string windows = testing::ReadWholeFile(std::string(QM_SOURCE_DIR) + "/share/README-windows.txt");
  for (const char* code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  128 ", "100-204"}) {
    EXPECT_NE(windows.find(code), std::string::npos) << "exit code" << code;
  }
  const std::string zip = testing::ReadWholeFile(std::string(QM_SOURCE_DIR) + "/cmake/windows_zip.cmake");
  const std::string key = "set(QM_ZIP_FOLDER ";
  const size_t at = zip.find(key);
  ASSERT_NE(at, std::string::npos);
  const std::string folder = zip.substr(at + key.size(), zip.find(')', at) - at - key.size());
  EXPECT_NE(windows.find("C:\\FIDO\\" + folder + "\\QUILLMAR.EXE"), std::string::npos) << folder;
  EXPECT_NE(zip.find("README.md"), std::string::npos);
}

}  // namespace
}  // namespace qm
