// translation_tables_test.cpp -- quillmar.xlt: which lines become tables and
// the rule that always leaves an "UNKNOWN" table last.
#include "driver/translation_tables.h"

#include <gtest/gtest.h>

#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ScratchDirectory;

// A 128-character table: every character shifted by `shift`.
std::string Table(int shift) {
  std::string table;
  // The modulo keeps each byte within 128 to 255: shift 1 gives 129 up to 255 and then 128. No
  // byte is a space, tab, CR or LF, so a table can't be mistaken for a separator or line ending.
  for (int i = 0; i < 128; ++i) table += static_cast<char>(128 + (i + shift) % 128);
  return table;
}

std::string Identity() { return Table(0); }

TEST(TranslationTables, NamesAndTheUnknownRule) {
  struct Case {
    const char* name;
    std::string file;  // empty: no file at all
    std::vector<std::string> names;
  };
  const std::string t1 = Table(1);
  // LONG has 129 characters after its name and is dropped, while TABS is back to 128 once its
  // trailing blank and tab are trimmed. Lower-case "unknown" is stored in upper case but doesn't
  // count as the closing entry, hence two UNKNOWN names.
  const Case cases[] = {
      {"no file", "", {"UNKNOWN"}},
      {"one table", "koi8-r " + t1 + "\n", {"KOI8-R", "UNKNOWN"}},
      {"last line defines UNKNOWN", "CP866 " + t1 + "\r\nUNKNOWN " + t1 + "\r\n",
       {"CP866", "UNKNOWN"}},
      {"UNKNOWN defined earlier", "UNKNOWN " + t1 + "\nCP866 " + t1 + "\n",
       {"UNKNOWN", "CP866", "UNKNOWN"}},
      {"last name compared as written", "unknown " + t1 + "\n", {"UNKNOWN", "UNKNOWN"}},
      {"comments, empty lines, wrong lengths",
       "; comment " + t1 + "\n\nSHORT abc\nLONG " + t1 + "x\n  TABS\t" + t1 + " \t\n",
       {"TABS", "UNKNOWN"}},
      {"last UNKNOWN line too short still gets the identity",
       "CP866 " + t1 + "\nUNKNOWN abc\n", {"CP866", "UNKNOWN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps an earlier case's file from being found by the "no file"
    // case.
    ScratchDirectory dir;
    if (!c.file.empty()) dir.WriteFile("quillmar.xlt", c.file);
    LoadTranslationTables(dir.File("quillmar.xlt"));
    EXPECT_EQ(g_translationTables.Names, c.names);
    // Names and Tables are parallel lists, so their lengths must agree.
    ASSERT_EQ(g_translationTables.Tables.size(), c.names.size());
    for (const std::string& table : g_translationTables.Tables) {
      EXPECT_EQ(table.size(), kTranslationTableSize);
    }
  }
}

TEST(TranslationTables, TableContents) {
  ScratchDirectory dir;
  const std::string t5 = Table(5);
  dir.WriteFile("quillmar.xlt", "X " + t5 + "\nUNKNOWN " + Table(7) + "\n");
  LoadTranslationTables(dir.File("quillmar.xlt"));
  ASSERT_EQ(g_translationTables.Tables.size(), 2u);
  EXPECT_EQ(g_translationTables.Tables[0], t5);
  EXPECT_EQ(g_translationTables.Tables[1], Table(7));  // the file's own UNKNOWN stays last

  // Loading from an empty directory must also discard the two tables loaded above.
  ScratchDirectory empty;
  LoadTranslationTables(empty.File("quillmar.xlt"));
  ASSERT_EQ(g_translationTables.Tables.size(), 1u);
  EXPECT_EQ(g_translationTables.Tables[0], Identity());
  // Where char is signed, byte 128 would read as -128 without the cast.
  EXPECT_EQ(static_cast<uint8_t>(g_translationTables.Tables[0][0]), 128);
  EXPECT_EQ(static_cast<uint8_t>(g_translationTables.Tables[0][127]), 255);
}

}  // namespace
}  // namespace qm
