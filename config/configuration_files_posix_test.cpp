// configuration_files_posix_test.cpp -- configuration files that are no
// regular files: a FIFO (an open would wait for a writer for ever) and a
// device are refused at once by every reader of configurations, each with
// the report it gives for a file that does not open.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "areas/fidoconfig_lines.h"
#include "areas/tosser_areas.h"
#include "config/config_items.h"
#include "config/config_reader.h"
#include "driver/translation_tables.h"
#include "support/buffered_file.h"
#include "testing/config_fixture.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

class ConfigurationFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(Fifo().c_str(), 0600), 0); }
  std::string Fifo() const { return dir_.File("fifo"); }
  // The names no reader may wait on or read from.
  std::vector<std::string> Hostile() const { return {Fifo(), "/dev/zero", dir_.Path()}; }

  testing::ScratchDirectory dir_;
};

TEST_F(ConfigurationFilesTest, OpenRefusesAnythingButARegularFile) {
  for (const std::string& name : Hostile()) {
    LineFile file;
    const fs::OpenStatus status = file.Open(kOpenConfigShared, name, 1, 2048);
    EXPECT_TRUE(status.AccessDenied()) << name << ": " << status.Error();
    EXPECT_FALSE(file.IsOpen()) << name;
  }
  ASSERT_TRUE(dir_.WriteFile("plain", "line\n"));
  LineFile plain;
  ASSERT_TRUE(plain.Open(kOpenConfigShared, dir_.File("plain"), 1, 2048).Ok());
  std::string line;
  plain.ReadLine(line);
  EXPECT_EQ(line, "line");
  plain.Close();
}

// quillmar.ini: the include is refused like a missing one and reading goes
// on after it; an "@" list file is refused like a missing one (an error).
TEST_F(ConfigurationFilesTest, QuillmarIniIncludesAndListFiles) {
  for (const std::string& name : Hostile()) {
    std::ostringstream console;
    ConfigReader reader("Quillmar", console);
    ItemSet items;
    std::vector<std::string> list;
    AddStringList(&items, "L", &list);
    const std::string main =
        testing::WriteLines(dir_.File("main.ini"), {"#INCLUDE " + name, "L @" + name, "L after"});
    ConfigFile file;
    ASSERT_TRUE(file.Open(main).Ok());
    reader.Run(file, items);
    file.Close();
    EXPECT_EQ(console.str(), "Can't open include file:" + name + "\n");
    ASSERT_EQ(reader.ErrorMessages.size(), 1u) << name;
    EXPECT_EQ(reader.ErrorMessages[0], "Error in " + main + ", line 2: bad value for L");
    EXPECT_EQ(list, std::vector<std::string>{"after"}) << name;
    ConfigFile direct;
    EXPECT_FALSE(direct.Open(name).Ok()) << name;
  }
}

// The tosser's files: husky's main file and its includes, and the files of
// the other tossers.
TEST_F(ConfigurationFilesTest, TosserFiles) {
  for (const std::string& name : Hostile()) {
    TosserAreas areas;
    EXPECT_EQ(LoadTosserAreas(kTosserFidoConfig, name, areas).Code(), testing::kAreasNotOpened)
        << name;
    EXPECT_EQ(LoadTosserAreas(kTosserAreasBbs, name, areas).Code(), testing::kAreasNotOpened)
        << name;

    ASSERT_TRUE(dir_.WriteFile("config", testing::TextLines(
        {"EchoArea BEFORE /b", "include " + name, "EchoArea AFTER /a"}, "\n")));
    ASSERT_EQ(LoadTosserAreas(kTosserFidoConfig, dir_.File("config"), areas).Code(),
              testing::kAreasRead);
    ASSERT_EQ(areas.areas.size(), 2u) << name;
    ASSERT_EQ(areas.notes.size(), 1u) << name;
    EXPECT_EQ(areas.notes[0].kind, FidoConfigNote::Kind::kMissingInclude);
    EXPECT_EQ(areas.notes[0].file, name);
    EXPECT_EQ(areas.notes[0].line, 2);
  }
}

TEST_F(ConfigurationFilesTest, TranslationTables) {
  for (const std::string& name : Hostile()) {
    LoadTranslationTables(name);
    EXPECT_EQ(g_translationTables.Names, std::vector<std::string>{kUnknownCharset}) << name;
  }
}

}  // namespace
}  // namespace qm
