// record_readers_test.cpp -- FastEcho and GEcho area files: header checks,
// record positions, field mappings, dropped areas and values kept from the
// previous area.
#include <gtest/gtest.h>

#include "areas/fastecho_format.h"
#include "areas/tosser_areas.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using testing::DescribeAreas;
using Lines = std::vector<std::string>;

using Loaded = testing::LoadedAreas;
// Each entry of loaded.areas is one area as text: tag|path|group|kind|base|board|position, with
// "|in folder" added for board areas that have one. The tests compare whole lines, so a change to
// any field or to that format shows up here.
constexpr auto LoadFile = testing::LoadTosserFile;

// The literal positions further down come from these two sizes: 4644 is kFe, 4834 is kFe +
// kFeRecord with 190-byte records, and 5024 is one record further.
constexpr int32_t kFe = fastecho::kHeaderSize;
constexpr int32_t kFeRecord = fastecho::kAreaRecordSize;

// The area table has no fixed place: it follows the header, then the node records, then the extra
// block. Each layout moves it by a different amount, and the reported positions show whether the
// reader added up both parts.
TEST(FastEchoAreas, ReadsRecordsAfterNodeRecordsAndExtraBlock) {
  struct Case {
    const char* name;
    testing::FastEchoLayout layout;
    int32_t start;
  };
  // The second and third layout values multiply and the fourth is added: 3 node records of 10
  // bytes shift the start by 30, and 2 of 100 bytes plus a block of 1000 shift it by 1200.
  const Case cases[] = {
      {"areas right after header", {}, kFe},
      {"after node records", {6, 3, 10, 0, -1, ""}, kFe + 30},
      {"after extra block", {6, 0, 0, 7, -1, ""}, kFe + 7},
      {"after both", {6, 2, 100, 1000, -1, ""}, kFe + 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The group is stored as a number from 0, so 2 is shown as C and 0 as A. Board 17 is kept
    // although the second area's format is not the board-numbered one.
    const std::vector<testing::FastEchoArea> areas = {
        {"FIDO.TEST", "C:\\JAM\\FIDOTEST", 0, 2, 0, 3, 0},
        {"NETMAIL", "/var/msg/net", 17, 0, 1, 1, 0},
    };
    const Loaded loaded = LoadFile(kTosserFastEcho, "fastecho.cfg", testing::FastEchoFile(areas, c.layout));
    EXPECT_EQ(loaded.result, testing::kAreasRead);
    EXPECT_EQ(loaded.areas, (Lines{"FIDO.TEST|C:\\JAM\\FIDOTEST|C|0|3|0|" + std::to_string(c.start),
                                   "NETMAIL|/var/msg/net|A|1|1|17|" + std::to_string(c.start + kFeRecord)}));
  }
}

TEST(FastEchoAreas, KindAndFormatOutsideTheMappingKeepThePreviousArea) {
  // kind 0..4 and format 0,1,2,3,7 are taken as they are; anything else keeps
  // the value of the area before, and the first area starts as "other".
  const std::vector<testing::FastEchoArea> areas = {
      {"A1", "", 0, 0, 9, 5, 0},        // both unknown first: other kind, other base
      {"A2", "p", 0, 0, 4, 7, 0},       // duplicates, passthrough
      {"A3", "p", 0, 0, 15, 4, 0},      // both unknown: kept from A2
      {"A4", "p", 0, 0, 3, 2, 0xFF00},  // bad mail, Squish; bits above 7 ignored
      {"A5", "p", 0, 0, 2, 0, 0},       // local, board-numbered
  };
  const Loaded loaded = LoadFile(kTosserFastEcho, "fastecho.cfg", testing::FastEchoFile(areas));
  // The loop below indexes five entries, so a wrong count has to end the test here.
  ASSERT_EQ(loaded.areas.size(), 5u);
  // Each string stops after the last bar because the loop appends the position. A3 repeats the 4|7
  // of A2 since both its codes are unknown, while A1 has no predecessor and shows the starting
  // values 6|5.
  const char* expected[] = {"A1||A|6|5|0|", "A2|p|A|4|7|0|", "A3|p|A|4|7|0|", "A4|p|A|3|2|0|",
                            "A5|p|A|2|0|0|"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(loaded.areas[i], expected[i] + std::to_string(kFe + kFeRecord * static_cast<int32_t>(i)));
  }
}

// Both fields are filled past their width, so the 60-character tag comes back with 52 characters
// and the 70-character path with 56. The second area covers the other end: trailing blanks and a
// tab go, and group 25 becomes Z, the last letter.
TEST(FastEchoAreas, TextFieldsAreCutAtTheirWidthAndTrimmed) {
  const std::string longTag(60, 'T');
  const std::string longPath(70, 'p');
  const std::vector<testing::FastEchoArea> areas = {
      {longTag, longPath, 0, 0, 0, 3, 0},
      {"PADDED  \t", "C:\\X   ", 0, 25, 0, 3, 0},
  };
  const Loaded loaded = LoadFile(kTosserFastEcho, "fastecho.cfg", testing::FastEchoFile(areas));
  ASSERT_EQ(loaded.areas.size(), 2u);
  EXPECT_EQ(loaded.areas[0], std::string(52, 'T') + "|" + std::string(56, 'p') + "|A|0|3|0|4644");
  EXPECT_EQ(loaded.areas[1], "PADDED|C:\\X|Z|0|3|0|4834");
}

// The area with a path of its own sits between two board areas on purpose: a folder left over from
// H.THREE would show up in FIDO.TEST's line, and one set only once would be missing from
// H.SEVEN's.
TEST(FastEchoAreas, BoardAreasLieInTheHudsonBaseTheHeaderNames) {
  // The header's MsgBase field is the folder of every board area; other
  // areas carry none, and a header without one gives the boards none.
  const std::vector<testing::FastEchoArea> areas = {
      {"H.THREE", "", 3, 0, 0, 0, 0},
      {"FIDO.TEST", "C:\\JAM\\FIDO", 0, 0, 0, 3, 0},
      {"H.SEVEN", "", 7, 0, 2, 0, 0},
  };
  struct Case {
    const char* name;
    std::string msgBase;
    std::string shown;  // as the board areas carry it
  };
  // The folder is cut and trimmed like the other text fields, at a width of 80, so 90 characters
  // come back as 80. With an empty field the board areas' lines have no "|in" part at all.
  const Case cases[] = {
      {"DOS folder", "C:\\FE\\HMB\\", "|in C:\\FE\\HMB\\"},
      {"trailing blanks", "/var/spool/fido/hmb   ", "|in /var/spool/fido/hmb"},
      {"the field's whole width", std::string(90, 'h'), "|in " + std::string(80, 'h')},
      {"none", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FastEchoLayout layout;
    layout.msgBase = c.msgBase;
    const Loaded loaded = LoadFile(kTosserFastEcho, "fastecho.cfg", testing::FastEchoFile(areas, layout));
    EXPECT_EQ(loaded.result, testing::kAreasRead);
    EXPECT_EQ(loaded.areas, (Lines{"H.THREE||A|0|0|3|4644" + c.shown,
                                   "FIDO.TEST|C:\\JAM\\FIDO|A|0|3|0|4834",
                                   "H.SEVEN||A|2|0|7|5024" + c.shown}));
  }
}

// The result and the number of areas are checked separately because a rejected file can still
// leave areas in the list: those read before the damage was met.
TEST(FastEchoAreas, DamagedFiles) {
  const std::vector<testing::FastEchoArea> two = {{"ONE", "p1", 0, 0, 0, 3, 0},
                                                  {"TWO", "p2", 0, 0, 0, 3, 0}};
  std::string shortHeader = testing::FastEchoFile({});
  shortHeader.resize(fastecho::kHeaderSize - 1);
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t result;
    size_t areas;
  };
  // The count in the header sets how many records are read. A count of 1 over two records is
  // accepted and yields one area; a count of 3 yields both areas but rejects the file. In the cut
  // file the second record has only 100 of its 190 bytes, so one area stays.
  const Case cases[] = {
      {"revision 5", testing::FastEchoFile(two, {5, 0, 0, 0, -1, ""}), testing::kAreasNotRecognised, 0},
      {"revision 7", testing::FastEchoFile(two, {7, 0, 0, 0, -1, ""}), testing::kAreasNotRecognised, 0},
      {"empty file", "", testing::kAreasNotRecognised, 0},
      {"header cut short", shortHeader, testing::kAreasNotRecognised, 0},
      {"no areas", testing::FastEchoFile({}), testing::kAreasRead, 0},
      // The header promises more areas than the file holds: the areas that
      // are there stay, the file is reported as not usable.
      {"count beyond the file", testing::FastEchoFile(two, {6, 0, 0, 0, 3, ""}), testing::kAreasNotRecognised, 2},
      {"last record cut", testing::FastEchoFile(two).substr(0, kFe + kFeRecord + 100),
       testing::kAreasNotRecognised, 1},
      {"area table beyond the file", testing::FastEchoFile({}, {6, 0, 0, 100000, 1, ""}),
       testing::kAreasNotRecognised, 0},
      {"count smaller than the records", testing::FastEchoFile(two, {6, 0, 0, 0, 1, ""}), testing::kAreasRead, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded loaded = LoadFile(kTosserFastEcho, "fastecho.cfg", c.bytes);
    EXPECT_EQ(loaded.result, c.result);
    EXPECT_EQ(loaded.areas.size(), c.areas);
  }
}

// GEcho's codes: kinds 0..4, formats 0..6.
TEST(GEchoAreas, MapsKindsAndFormats) {
  struct Case {
    uint8_t kind, format;
    const char* expected;  // kind|base
  };
  // The numbers on the right are the reader's own values, which differ from GEcho's codes in
  // places: kind 4 becomes 5, and formats 4, 5 and 6 become 8, 2 and 5. All codes here are known,
  // so no area inherits a value from the one before it.
  const Case cases[] = {
      {0, 0, "0|7"}, {1, 1, "1|0"}, {2, 2, "2|1"}, {3, 3, "3|3"},
      {4, 4, "5|8"}, {0, 5, "0|2"}, {0, 6, "0|5"},
  };
  std::vector<testing::GEchoArea> areas;
  for (const Case& c : cases) areas.push_back({"T", "", 0, 'A', 0, c.kind, c.format});
  const Loaded loaded = LoadFile(kTosserGEcho, "areafile.ge", testing::GEchoFile(areas));
  ASSERT_EQ(loaded.areas.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // With the default layout the header takes 6 bytes and each record 244 with no entries behind
    // it, so the third area starts at 494.
    EXPECT_EQ(loaded.areas[i], std::string("T||A|") + cases[i].expected + "|0|" +
                                   std::to_string(6 + 244 * i));
  }
}

TEST(GEchoAreas, RecordsAndFields) {
  // All three sizes differ from the minimum, so fixed offsets would fail: the header is 10 bytes,
  // a record is 250 although only 244 are read, and two 9-byte entries follow it. That makes a
  // step of 268, placing the third area at 546 and the fourth at 814.
  const testing::GEchoLayout layout{10, 250, 2, ""};
  const std::vector<testing::GEchoArea> areas = {
      {"FIDO.TEST", "C:\\JAM\\FIDO", 0, 'F', 0, 0, 3},
      {"HIDDEN", "x", 0, 'A', 0x10, 1, 2},      // dropped
      {"AFTER.DROP", "y", 300, 'Z', 0x0F, 9, 9},  // unknown: kept from the dropped area
      {std::string(55, 'L'), std::string(55, 'P'), 0, 'A', 0, 2, 3},
  };
  const Loaded loaded = LoadFile(kTosserGEcho, "areafile.ge", testing::GEchoFile(areas, layout));
  EXPECT_EQ(loaded.result, testing::kAreasRead);
  const int32_t step = 250 + 9 * 2;
  // HIDDEN is missing but still takes up a step, and its kind 1 and base 1 reach AFTER.DROP
  // because the reader maps the codes before it looks at the dropped flag. AFTER.DROP's flags 0x0F
  // have every low bit set except the one that drops an area.
  EXPECT_EQ(loaded.areas, (Lines{
                              "FIDO.TEST|C:\\JAM\\FIDO|F|0|3|0|10",
                              "AFTER.DROP|y|Z|1|1|300|" + std::to_string(10 + 2 * step),
                              std::string(50, 'L') + "|" + std::string(50, 'P') + "|A|2|3|0|" +
                                  std::to_string(10 + 3 * step),
                          }));
}

// The reader sets kind 6 and base 5 before its loop, so a first record with unknown codes has
// something to keep.
TEST(GEchoAreas, FirstAreaOutsideTheMappingIsOther) {
  const Loaded loaded = LoadFile(kTosserGEcho, "areafile.ge",
                                 testing::GEchoFile({{"ODD", "", 0, 'A', 0, 7, 7}}));
  EXPECT_EQ(loaded.areas, (Lines{"ODD||A|6|5|0|6"}));
}

// GEcho's header holds no area count; the reader divides what follows the header by the step. Any
// remainder therefore rejects the whole file before an area is added, which is why every rejected
// case expects 0 areas.
TEST(GEchoAreas, SizeChecks) {
  const std::vector<testing::GEchoArea> three = {{"A", "", 0, 'A', 0, 0, 3},
                                                 {"B", "", 0, 'A', 0, 0, 3},
                                                 {"C", "", 0, 'A', 0, 0, 3}};
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t result;
    size_t areas;
  };
  // Three areas fill 738 bytes, and 732 / 244 leaves no remainder; one byte more leaves 1 and one
  // byte less leaves 243. The 243-byte record divides its file evenly, so only the minimum of 244
  // rejects it. In the last case 0xF6 overwrites the low byte of the header size, which then
  // claims 246 bytes in a file of 6.
  const Case cases[] = {
      {"6 + 3 x 244 bytes", testing::GEchoFile(three), testing::kAreasRead, 3},
      {"one byte more", testing::GEchoFile(three, {6, 244, 0, "x"}), testing::kAreasNotRecognised, 0},
      {"one byte less", testing::GEchoFile(three).substr(0, 6 + 3 * 244 - 1), testing::kAreasNotRecognised, 0},
      {"header only", testing::GEchoFile({}), testing::kAreasRead, 0},
      {"five bytes", std::string(5, '\0'), testing::kAreasNotRecognised, 0},
      {"header size 5", testing::GEchoFile(three, {5, 244, 0, ""}), testing::kAreasNotRecognised, 0},
      {"record size 243", testing::GEchoFile({}, {6, 243, 0, std::string(243, '\0')}),
       testing::kAreasNotRecognised, 0},
      {"header larger than the file", testing::GEchoFile({}, {6, 244, 0, ""}).replace(0, 1, "\xF6"),
       testing::kAreasNotRecognised, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded loaded = LoadFile(kTosserGEcho, "areafile.ge", c.bytes);
    EXPECT_EQ(loaded.result, c.result);
    EXPECT_EQ(loaded.areas.size(), c.areas);
  }
}

}  // namespace
}  // namespace qm
