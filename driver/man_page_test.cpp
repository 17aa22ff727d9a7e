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

}  // namespace
}  // namespace qm
