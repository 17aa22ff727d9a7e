// area_index_test.cpp -- quillmar.idx: the exact line format, the reading
// rules (case, short and bad values, unknown tags, later lines winning) and
// the UseAreaIndex switch.
#include "config/area_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "testing/file_checks.h"
#include "testing/config_fixture.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::ReadWholeFile;

using testing::ScratchDirectory;
using testing::WriteLines;

// Checks the index file from both sides, by the exact bytes saved and by what hand-written lines
// leave in the lists. The tests go through the fixture's Load, which writes a small tosser
// configuration and runs LoadAreas on it with the scratch directory as base. An index file meant
// to be read must therefore exist before Load, and values stored with PutStartCache must come
// after it, since loading resets the lists.
constexpr int32_t kFidoconfig = 8;

// gtest builds a new fixture for each test, so the lists and areas start out empty every time.
class AreaIndexTest : public ::testing::Test {
 protected:
  // A fidoconfig-style configuration listing the tags as JAM echomail areas.
  std::string WriteTosser(const std::vector<std::string>& tags) {
    std::vector<std::string> lines;
    for (const std::string& tag : tags) {
      // The path and the tag are joined with no separator between them, so Path() has to end in
      // one. LoadAreas and SaveAreaIndex rely on the same for their base directory.
      lines.push_back("EchoArea " + tag + " " + dir_.Path() + tag + " -b Jam");
    }
    return WriteLines(dir_.File("fido.cfg"), lines);
  }

  // Returns the result code of the tosser reader, 0 when the configuration was read. It replaces
  // fido.cfg but leaves the index file alone, so a second call in one test reads what was saved in
  // between.
  uint8_t Load(const std::vector<std::string>& tags, bool useIndex = true) {
    return LoadAreas(index_, tosser_, kFidoconfig, WriteTosser(tags), dir_.Path(), useIndex)
        .Code();
  }

  std::string IndexPath() const { return dir_.File(kAreaIndexFileName); }

  ScratchDirectory dir_;
  AreaIndexLists index_;
  TosserAreas tosser_;
};

TEST_F(AreaIndexTest, SavesOneLinePerRememberedAreaInAreaListOrder) {
  ASSERT_EQ(Load({"Ru.Linux", "FIDO.TEST", "NEVER.SEARCHED"}), 0);
  ASSERT_EQ(tosser_.areas.size(), 3u);
  // Stored for area 2 before area 1, so that the expected text shows the order of the area list
  // and not that of the calls. The third area gets no values and so no line.
  PutStartCache(index_, 2, StartCache{0x12AB34CD, 7, -1, 1024});
  PutStartCache(index_, 1, StartCache{1, 0, 0x7FFFFFFF, -2});

  EXPECT_EQ(SaveAreaIndex(index_, tosser_.areas, dir_.Path(), true), 0);
  // The tag keeps its own case, and two blanks follow it. 1024 appears as 00000400 and -2 as
  // FFFFFFFE.
  EXPECT_EQ(ReadWholeFile(IndexPath()),
            "Ru.Linux  00000001 00000000 7FFFFFFF FFFFFFFE\r\n"
            "FIDO.TEST  12AB34CD 00000007 FFFFFFFF 00000400\r\n");
}

TEST_F(AreaIndexTest, RoundTripRestoresEveryValue) {
  ASSERT_EQ(Load({"A.ONE", "B.TWO"}), 0);
  const StartCache first{0x5F000000, 123456, -1, 0x400};
  // Only -1 as day limit means nothing remembered, so this entry with -2 is saved although its
  // position is -1.
  const StartCache second{-2, -1, 0, 0};
  PutStartCache(index_, 1, first);
  PutStartCache(index_, 2, second);
  ASSERT_EQ(SaveAreaIndex(index_, tosser_.areas, dir_.Path(), true), 0);

  // Loading again empties the lists first, so the values compared below can come only from the
  // file.
  ASSERT_EQ(Load({"A.ONE", "B.TWO"}), 0);
  const StartCache one = GetStartCache(index_, 1);
  const StartCache two = GetStartCache(index_, 2);
  EXPECT_EQ(one.cachedDate, first.cachedDate);
  EXPECT_EQ(one.cachedPosition, first.cachedPosition);
  EXPECT_EQ(one.cachedEntryKey, -1);
  EXPECT_EQ(one.cachedEntryOffset, first.cachedEntryOffset);
  EXPECT_EQ(two.cachedDate, -2);
  EXPECT_EQ(two.cachedPosition, -1);
}

TEST_F(AreaIndexTest, ReadingRules) {
  struct Case {
    const char* name;
    std::string line;
    bool taken;
    int32_t date;  // first value when taken
  };
  // The case with a NUL passes its length, 17, because a string built from the bare literal would
  // end at that NUL: 8 characters of tag, a tab, a digit, the NUL and 6 more.
  const std::vector<Case> cases = {
      {"tag in another case", "ru.linux 0000000A 1 2 3", true, 10},
      {"fewer than eight digits", "RU.LINUX 1f 0 0 0", true, 0x1F},
      {"lower-case hex digits", "RU.LINUX abcdef01 0 0 0", true, static_cast<int32_t>(0xABCDEF01)},
      {"tabs and NULs separate", std::string("RU.LINUX\t5\0 6 7 8", 17), true, 5},
      {"FFFFFFFF reads as -1", "RU.LINUX FFFFFFFF 0 0 0", true, -1},
      {"extra words are ignored", "RU.LINUX 00000002 0 0 0 trailing", true, 2},
      {"a value missing", "RU.LINUX 00000001 00000002 00000003", false, 0},
      {"not hexadecimal", "RU.LINUX 0000000G 0 0 0", false, 0},
      {"a sign is not a digit", "RU.LINUX -1 0 0 0", false, 0},
      {"nine digits", "RU.LINUX 100000000 0 0 0", false, 0},
      {"unknown tag", "NO.SUCH.AREA 1 2 3 4", false, 0},
      {"empty line", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is replaced for each case and Load resets the lists, so no case sees the values of
    // the one before.
    WriteLines(IndexPath(), {c.line});
    ASSERT_EQ(Load({"Ru.Linux"}), 0);
    const StartCache cache = GetStartCache(index_, 1);
    if (c.taken) {
      EXPECT_EQ(cache.cachedDate, c.date);
    } else {
      // All four are checked because a line with three good values and a missing fourth must not
      // be stored in part.
      EXPECT_EQ(cache.cachedDate, kNothingRemembered);
      EXPECT_EQ(cache.cachedPosition, kNothingRemembered);
      EXPECT_EQ(cache.cachedEntryKey, kNothingRemembered);
      EXPECT_EQ(cache.cachedEntryOffset, kNothingRemembered);
    }
  }
}

TEST_F(AreaIndexTest, LaterLineForTheSameAreaWins) {
  // The third line names the first area again in lower case, so its 3 replaces the 1 stored from
  // the first line.
  WriteLines(IndexPath(), {"ONE 1 1 1 1", "TWO 2 2 2 2", "one 3 3 3 3"});
  ASSERT_EQ(Load({"ONE", "TWO", "THREE"}), 0);
  EXPECT_EQ(GetStartCache(index_, 1).cachedDate, 3);
  EXPECT_EQ(GetStartCache(index_, 2).cachedDate, 2);
  EXPECT_EQ(GetStartCache(index_, 3).cachedDate, kNothingRemembered);
}

TEST_F(AreaIndexTest, AreasNoLongerListedAreDroppedAtTheNextSave) {
  WriteLines(IndexPath(), {"GONE 1 1 1 1", "KEPT 2 2 2 2"});
  ASSERT_EQ(Load({"KEPT"}), 0);
  ASSERT_EQ(SaveAreaIndex(index_, tosser_.areas, dir_.Path(), true), 0);
  // The line for GONE matched no area when read, so its values never entered the lists. The
  // one-digit values of the other line come back with eight digits.
  EXPECT_EQ(ReadWholeFile(IndexPath()), "KEPT  00000002 00000002 00000002 00000002\r\n");
}

TEST_F(AreaIndexTest, TagHoldingABlankIsNotFoundAgain) {
  ASSERT_EQ(Load({"MY"}), 0);
  // Changed only after loading, because WriteTosser puts tags into the configuration without
  // quotes, where a blank would split the tag.
  tosser_.areas[0].Tag = "MY AREA";  // as a quoting source could give it
  PutStartCache(index_, 1, StartCache{1, 2, 3, 4});
  ASSERT_EQ(SaveAreaIndex(index_, tosser_.areas, dir_.Path(), true), 0);
  EXPECT_EQ(ReadWholeFile(IndexPath()), "MY AREA  00000001 00000002 00000003 00000004\r\n");
  // Read back, the first word "MY" names another area than "MY AREA".
  ASSERT_EQ(Load({"OTHER"}), 0);
  EXPECT_EQ(GetStartCache(index_, 1).cachedDate, kNothingRemembered);
}

TEST_F(AreaIndexTest, UseAreaIndexOffNeitherReadsNorWrites) {
  WriteLines(IndexPath(), {"ONE 1 1 1 1"});
  ASSERT_EQ(Load({"ONE"}, false), 0);
  EXPECT_EQ(GetStartCache(index_, 1).cachedDate, kNothingRemembered);

  // With the old file gone, a file found after the save could only have been made by it. The area
  // is given a day limit so that there would be a line to write.
  std::filesystem::remove(IndexPath());
  PutStartCache(index_, 1, StartCache{5, 5, 5, 5});
  // Not wanted counts as success, so the result is 0 just as after a real write.
  EXPECT_EQ(SaveAreaIndex(index_, tosser_.areas, dir_.Path(), false), 0);
  EXPECT_FALSE(std::filesystem::exists(IndexPath()));
}

TEST_F(AreaIndexTest, NothingRememberedWritesAnEmptyFile) {
  ASSERT_EQ(Load({"ONE", "TWO"}), 0);
  ASSERT_EQ(SaveAreaIndex(index_, tosser_.areas, dir_.Path(), true), 0);
  EXPECT_EQ(ReadWholeFile(IndexPath()), "");
}

TEST_F(AreaIndexTest, SaveReportsAFileThatDoesNotOpen) {
  ASSERT_EQ(Load({"ONE"}), 0);
  PutStartCache(index_, 1, StartCache{1, 1, 1, 1});
  // The directory does not exist, so the file cannot be created there.
  EXPECT_EQ(SaveAreaIndex(index_, tosser_.areas, dir_.Path() + "missing/", true), 1);
}

TEST_F(AreaIndexTest, LoadGivesTheTosserResultAndParallelLists) {
  WriteLines(IndexPath(), {"ONE 1 1 1 1"});
  // The index file is present and well formed, yet the result stays that of the failed tosser
  // read. With no areas loaded, its line matches nothing.
  EXPECT_EQ(
      LoadAreas(index_, tosser_, kFidoconfig, dir_.File("no-such.cfg"), dir_.Path(), true).Code(),
      1);
  EXPECT_TRUE(tosser_.areas.empty());
  EXPECT_TRUE(index_.AreaDayLimit.empty());

  // The same lists are used again after the failure; a size of 3 shows one entry for each area and
  // nothing left over.
  ASSERT_EQ(Load({"ONE", "TWO", "THREE"}), 0);
  EXPECT_EQ(index_.AreaDayLimit.size(), 3u);
  EXPECT_EQ(index_.AreaDayEntry.size(), 3u);
  EXPECT_EQ(index_.AreaEntryCrc.size(), 3u);
  EXPECT_EQ(index_.AreaEntryOffset.size(), 3u);
}

TEST_F(AreaIndexTest, EntriesFollowTheAreaListAndStayInBounds) {
  ASSERT_EQ(Load({"ONE"}), 0);
  // Lengthens the lists beyond the one loaded area, which makes position 2 valid until the entry
  // is removed again.
  AppendEmptyIndexEntry(index_);
  EXPECT_EQ(index_.AreaEntryOffset.size(), 2u);
  EXPECT_EQ(GetStartCache(index_, 2).cachedPosition, kNothingRemembered);
  RemoveLastIndexEntry(index_);
  EXPECT_EQ(index_.AreaDayLimit.size(), 1u);

  // Positions outside the lists read as nothing remembered and store nothing.
  for (int32_t position : {0, -1, 2, 1000}) {
    // One entry is left by now, so 2 is the first position past the end and 0 the last one before
    // the start.
    PutStartCache(index_, position, StartCache{9, 9, 9, 9});
    EXPECT_EQ(GetStartCache(index_, position).cachedDate, kNothingRemembered);
  }
  // The only valid entry must not have been touched by the stores around it.
  EXPECT_EQ(GetStartCache(index_, 1).cachedDate, kNothingRemembered);
  index_ = AreaIndexLists{};
  RemoveLastIndexEntry(index_);  // on empty lists: nothing
  EXPECT_TRUE(index_.AreaDayLimit.empty());
}

}  // namespace
}  // namespace qm
