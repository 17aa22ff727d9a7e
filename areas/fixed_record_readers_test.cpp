// fixed_record_readers_test.cpp -- IMail, FMail and WaterGate area files:
// size and signature checks, type and group mappings, dropped areas, the
// record-boundary rule of WaterGate and FMail's bad record after good ones.
#include <gtest/gtest.h>

#include "areas/tosser_areas.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using testing::DescribeAreas;
using Lines = std::vector<std::string>;

using Loaded = testing::LoadedAreas;
// Tests compare areas as text: tag|path|group|kind|base|board|offset. The last number is the byte
// position of the area's record in the file, so an expected line also pins down the header and
// record sizes.
constexpr auto LoadFile = testing::LoadTosserFile;

// The high half of the type byte gives the kind and the low half the base type, each mapped
// separately. 0x84 splits into 8 (kind 0) and 4 (base 3); 0x74 keeps base 3 but its 7 falls back
// to kind 2. A low half outside 1 to 4 gives base 7, as 0x8F and 0xB0 show.
TEST(IMailAreas, TypeByteGivesKindAndBaseType) {
  struct Case {
    uint8_t type;
    const char* expected;  // kind|base
  };
  const Case cases[] = {
      {0x84, "0|3"},  // echomail JAM
      {0xA1, "1|1"},  // netmail *.MSG
      {0x8F, "0|7"},  // echomail, unknown format: passthrough
      {0x92, "2|2"},  // local Squish
      {0x83, "0|0"},  // board-numbered
      {0x74, "2|3"},  // unknown kind: local
      {0xB0, "2|7"},
      {0x00, "2|7"},
  };
  std::vector<testing::IMailArea> areas;
  for (const Case& c : cases) areas.push_back({"T", "", 1, c.type, 0, 0});
  const Loaded loaded = LoadFile(kTosserIMail, "imail.ar", testing::IMailFile(areas));
  EXPECT_EQ(loaded.result, testing::kAreasRead);
  // An assertion that stops the test here, because the loop below indexes loaded.areas by case
  // number.
  ASSERT_EQ(loaded.areas.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Records are 4608 bytes with no header before them, so record i starts at 4608 * i.
    SCOPED_TRACE(i);
    EXPECT_EQ(loaded.areas[i], std::string("T||A|") + cases[i].expected + "|0|" +
                                   std::to_string(4608 * i));
  }
}

TEST(IMailAreas, FieldsDroppedAreasAndSize) {
  // The last value holds the flags, and bit 0x20 alone drops an area: 0xDF sets the seven other
  // bits and its area stays. The third area's texts are longer than their fields, to show where
  // they are cut.
  const std::vector<testing::IMailArea> areas = {
      {"FIDO.TEST", "C:\\IMAIL\\FIDO", 3, 0x84, 200, 0x10},  // other flags do not drop
      {"DELETED", "x", 1, 0x84, 0, 0x20},
      {std::string(60, 'T'), std::string(90, 'p'), 0, 0xA1, 255, 0xDF},
  };
  const std::string bytes = testing::IMailFile(areas);
  const Loaded loaded = LoadFile(kTosserIMail, "imail.ar", bytes);
  // Tags are cut to 51 characters and paths to 80. The group letter is '@' plus the group number,
  // so 3 gives C and 0 gives @ itself. The dropped record still takes its place in the file, which
  // puts the third area at 2 * 4608 = 9216.
  EXPECT_EQ(loaded.areas, (Lines{"FIDO.TEST|C:\\IMAIL\\FIDO|C|0|3|200|0",
                                 std::string(51, 'T') + "|" + std::string(80, 'p') + "|@|1|1|255|9216"}));

  struct Case {
    const char* name;
    std::string bytes;
    uint8_t result;
  };
  // The size must be a whole number of records, and zero records is a valid file. The test file
  // has 3 * 4608 = 13824 bytes; with one more, its three records are complete, yet no area is
  // returned.
  const Case damaged[] = {
      {"empty file", "", testing::kAreasRead},
      {"one byte more", bytes + "x", testing::kAreasNotRecognised},
      {"one byte less", bytes.substr(0, bytes.size() - 1), testing::kAreasNotRecognised},
  };
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.name);
    const Loaded other = LoadFile(kTosserIMail, "imail.ar", c.bytes);
    EXPECT_EQ(other.result, c.result);
    EXPECT_TRUE(other.areas.empty());
  }
}

// A path gives base 3 even when a board number is set as well; without a path, a board number
// gives base 0, and neither gives base 7. Kind 2 comes from bit 0x01 alone, since 0xFE leaves the
// kind at 0. The group letter is 65 plus the number of the lowest set bit: bit 31 gives 96, the
// backquote. Records start at 64 and are 256 bytes apart.
TEST(FMailAreas, BaseTypeKindAndGroup) {
  const std::vector<testing::FMailArea> areas = {
      {"JAM.AREA", "C:\\FMAIL\\JAM", 7, 0, 1},
      {"BOARD.AREA", "", 12, 0x01, 2},   // local, group B
      {"PASS.AREA", "", 0, 0xFE, 4},     // passthrough, group C
      {"TWO.GROUPS", "", 0, 0, 6},       // lowest bit wins: B
      {"NO.GROUP", "", 0, 0, 0},         // no group: A
      {"LAST.GROUP", "", 0, 0, 0x80000000u},
  };
  const Loaded loaded = LoadFile(kTosserFMail, "fmail.ar", testing::FMailFile(areas));
  EXPECT_EQ(loaded.result, testing::kAreasRead);
  EXPECT_EQ(loaded.areas, (Lines{
                              "JAM.AREA|C:\\FMAIL\\JAM|A|0|3|7|64",
                              "BOARD.AREA||B|2|0|12|320",
                              "PASS.AREA||C|0|7|0|576",
                              "TWO.GROUPS||B|0|7|0|832",
                              "NO.GROUP||A|0|7|0|1088",
                              "LAST.GROUP||`|0|7|0|1344",
                          }));
}

TEST(FMailAreas, HeaderAndSizeChecks) {
  const std::vector<testing::FMailArea> two = {{"ONE", "p1", 0, 0, 1}, {"TWO", "p2", 0, 0, 1}};
  const std::string good = testing::FMailFile(two);
  // Each layout here changes a single field of the default header, so a failing case points to one
  // check.
  testing::FMailLayout badSignature;
  badSignature.signature = "FMail Area File rev. 1.1";
  testing::FMailLayout oldSignature;
  oldSignature.signature = std::string("FMail Area File rev. 1.0\x1A", 25);
  testing::FMailLayout badVersion;
  badVersion.versionMark = 0x0100;
  testing::FMailLayout badStructure;
  badStructure.structureMark = 0x0401;
  testing::FMailLayout countTooHigh;
  countTooHigh.areaCount = 3;
  testing::FMailLayout smallHeader;
  smallHeader.headerSize = 50;
  testing::FMailLayout paddedSignature;
  paddedSignature.signature = std::string("FMail Area File rev. 1.1\x1A   ", 28);
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t result;
    size_t areas;
  };
  // The file size must equal the header size plus count times record size. Two records give 64 + 2
  // * 256 = 576 bytes, while a count of 3 asks for 832. Where a check fails no area is returned,
  // although both records are intact. A header of 50 bytes is still enough; 49 bytes are not.
  const Case cases[] = {
      {"good", good, testing::kAreasRead, 2},
      {"signature without end mark", testing::FMailFile(two, badSignature), testing::kAreasNotRecognised, 0},
      {"other revision", testing::FMailFile(two, oldSignature), testing::kAreasNotRecognised, 0},
      {"signature with trailing blanks", testing::FMailFile(two, paddedSignature), testing::kAreasRead, 2},
      {"version mark", testing::FMailFile(two, badVersion), testing::kAreasNotRecognised, 0},
      {"structure mark", testing::FMailFile(two, badStructure), testing::kAreasNotRecognised, 0},
      {"one byte more", good + "x", testing::kAreasNotRecognised, 0},
      {"count above the records", testing::FMailFile(two, countTooHigh), testing::kAreasNotRecognised, 0},
      {"header shorter than read", good.substr(0, 49), testing::kAreasNotRecognised, 0},
      {"header of 50 bytes", testing::FMailFile(two, smallHeader), testing::kAreasRead, 2},
      {"no areas", testing::FMailFile({}), testing::kAreasRead, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded loaded = LoadFile(kTosserFMail, "fmail.ar", c.bytes);
    EXPECT_EQ(loaded.result, c.result);
    EXPECT_EQ(loaded.areas.size(), c.areas);
  }
}

// A record's own mark is checked only when its turn comes, after the header and size have passed.
// Reading ends at the bad one: the areas before it stay in the list, FOUR is never reached, and
// the result still reports failure. Callers can thus get areas together with kAreasNotRecognised.
TEST(FMailAreas, BadRecordAfterGoodOnesKeepsThem) {
  const std::vector<testing::FMailArea> areas = {
      {"ONE", "p1", 0, 0, 1},
      {"TWO", "p2", 0, 0, 1},
      {"BROKEN", "p3", 0, 0, 1, 0x4145},
      {"FOUR", "p4", 0, 0, 1},
  };
  const Loaded loaded = LoadFile(kTosserFMail, "fmail.ar", testing::FMailFile(areas));
  EXPECT_EQ(loaded.result, testing::kAreasNotRecognised);
  EXPECT_EQ(loaded.areas, (Lines{"ONE|p1|A|0|3|0|64", "TWO|p2|A|0|3|0|320"}));
}

TEST(FMailAreas, RecordSizesThatHoldNotEveryField) {
  // Records too short for the later fields read those fields as zero.
  testing::FMailLayout shortRecords;
  // In 100 bytes the tag fits but the path, board, flags and group do not. With path and board
  // both empty the base becomes 7, and the zero group bits give A rather than the C that 4 would
  // give.
  shortRecords.recordSize = 100;
  const Loaded loaded = LoadFile(kTosserFMail, "fmail.ar",
                                 testing::FMailFile({{"SHORT", "path", 9, 1, 4}}, shortRecords));
  EXPECT_EQ(loaded.result, testing::kAreasRead);
  EXPECT_EQ(loaded.areas, (Lines{"SHORT||A|0|7|0|64"}));

  testing::FMailLayout emptyRecords;
  // Five records of no bytes agree with the size check, as 64 + 5 * 0 is the header alone. The
  // result is success with no areas, not five empty ones.
  emptyRecords.recordSize = 0;
  emptyRecords.areaCount = 5;
  const Loaded empty = LoadFile(kTosserFMail, "fmail.ar", testing::FMailFile({}, emptyRecords));
  EXPECT_EQ(empty.result, testing::kAreasRead);
  EXPECT_TRUE(empty.areas.empty());

  testing::FMailLayout tinyRecords;
  // A single byte cannot hold a record mark, which takes two bytes for a value such as 0x4145, so
  // the first record already fails.
  tinyRecords.recordSize = 1;
  const Loaded tiny = LoadFile(kTosserFMail, "fmail.ar", testing::FMailFile({{"T", "", 0, 0, 1}}, tinyRecords));
  EXPECT_EQ(tiny.result, testing::kAreasNotRecognised);
  EXPECT_TRUE(tiny.areas.empty());
}

// Sets one byte of the group bits and leaves the others zero. The index must be 0 to 15, because
// operator[] does not check it.
std::array<uint8_t, 16> GroupBits(size_t byte, uint8_t value) {
  std::array<uint8_t, 16> bits{};
  bits[byte] = value;
  return bits;
}

TEST(WaterGateAreas, RecordsAreReadWhileMoreThanOneRecordRemains) {
  const std::vector<testing::WaterGateArea> two = {{"ONE", "p1", 0, 3, {}}, {"TWO", "p2", 0, 3, {}}};
  struct Case {
    size_t tail;
    size_t areas;
  };
  // After the 25-byte header, a 501-byte record is read only while more than 501 bytes remain.
  // With no tail, the second record has exactly 501 left and is not read; one extra byte admits
  // it. A tail of 501 is left over for the same reason, and 502 yields a third area. Leftover
  // bytes are no error.
  const Case cases[] = {{1, 2}, {0, 1}, {500, 2}, {501, 2}, {502, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const Loaded loaded = LoadFile(kTosserWaterGate, "areabase.tdb",
                                   testing::WaterGateFile(two, {"WtrGate AreaBase 07", c.tail}));
    EXPECT_EQ(loaded.result, testing::kAreasRead);
    ASSERT_EQ(loaded.areas.size(), c.areas);
    EXPECT_EQ(loaded.areas[0], "ONE|p1|A|0|3|0|25");
    // With no tail there is just one area, so index 1 would be out of range.
    if (c.areas > 1) {
      EXPECT_EQ(loaded.areas[1], "TWO|p2|A|0|3|0|526");
    }
  }
}

TEST(WaterGateAreas, KindFormatAndGroup) {
  struct Case {
    uint8_t kind, format;
    std::array<uint8_t, 16> bits;
    const char* expected;  // group|kind|base
  };
  // The group letter is 65 + 5 * byte + bit for the lowest set bit; with no bit set it is A. The
  // step is 5 although a byte has 8 bits, so different bits can share a letter: byte 0 bit 5 and
  // byte 1 bit 0 both give 70, F. Kinds 3 and 9 both become 6, and format 4 becomes base 5, while
  // 0 and 5 become 7.
  const Case cases[] = {
      {0, 0, {}, "A|0|7"},
      {1, 1, GroupBits(0, 1), "A|1|1"},
      {2, 2, GroupBits(0, 0x08), "D|2|2"},
      {3, 3, GroupBits(1, 0x04), "H|6|3"},   // 65 + 5 + 2
      {9, 4, GroupBits(1, 0x0C), "H|6|5"},   // lowest set bit
      {0, 5, GroupBits(15, 0x80), "\x93|0|7"},  // 65 + 75 + 7
  };
  std::vector<testing::WaterGateArea> areas;
  for (const Case& c : cases) areas.push_back({"T", "", c.kind, c.format, c.bits});
  const Loaded loaded = LoadFile(kTosserWaterGate, "areabase.tdb", testing::WaterGateFile(areas));
  ASSERT_EQ(loaded.areas.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(loaded.areas[i], std::string("T||") + cases[i].expected + "|0|" +
                                   std::to_string(25 + 501 * i));
  }
}

TEST(WaterGateAreas, TextsAreTrimmedAndStayInsideTheRecord) {
  const std::vector<testing::WaterGateArea> areas = {
      {"FIDO.TEST \t", "C:\\WG\\FIDO  ", 0, 3, {}},
      {std::string(70, 'T'), std::string(250, 'p'), 0, 3, {}},
  };
  const Loaded loaded = LoadFile(kTosserWaterGate, "areabase.tdb", testing::WaterGateFile(areas));
  // Trailing blanks and tabs go, then long texts end at 63 characters for the tag and 216 for the
  // path. The second record still starts at 25 + 501 = 526.
  EXPECT_EQ(loaded.areas, (Lines{"FIDO.TEST|C:\\WG\\FIDO|A|0|3|0|25",
                                 std::string(63, 'T') + "|" + std::string(216, 'p') + "|A|0|3|0|526"}));
}

TEST(WaterGateAreas, SignatureChecks) {
  const std::vector<testing::WaterGateArea> one = {{"ONE", "p1", 0, 3, {}}};
  std::string longer = testing::WaterGateFile(one);
  // The file's first byte is the length of the signature text, which has 19 characters. The text
  // itself stays correct, so this case fails on the length alone.
  longer[0] = 20;  // one character more than the signature
  struct Case {
    const char* name;
    std::string bytes;
    uint8_t result;
  };
  // A tail of 1 makes the record after a wrong signature long enough to be read, so the empty list
  // shows that the signature check stopped the reading. The last two cases mark the limit of the
  // header: 24 bytes are refused, and 25 with no records are a valid empty file.
  const Case cases[] = {
      {"older revision", testing::WaterGateFile(one, {"WtrGate AreaBase 06", 1}), testing::kAreasNotRecognised},
      {"lower case", testing::WaterGateFile(one, {"wtrgate areabase 07", 1}), testing::kAreasNotRecognised},
      {"length byte", longer, testing::kAreasNotRecognised},
      {"24 bytes", testing::WaterGateFile({}, {"WtrGate AreaBase 07", 0}).substr(0, 24),
       testing::kAreasNotRecognised},
      {"header only", testing::WaterGateFile({}, {"WtrGate AreaBase 07", 0}), testing::kAreasRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded loaded = LoadFile(kTosserWaterGate, "areabase.tdb", c.bytes);
    EXPECT_EQ(loaded.result, c.result);
    EXPECT_TRUE(loaded.areas.empty());
  }
}

}  // namespace
}  // namespace qm
