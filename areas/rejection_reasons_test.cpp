// rejection_reasons_test.cpp -- a tosser file that is not recognised comes
// back with the record, the field, its offset and what was wrong there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/tosser_areas.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

// One damaged file and the rejection it must produce. Records count from 1, and field is empty
// where the data ends too early, since no single field is at fault. areasKept counts the areas
// that were read before the rejection and stay in the list.
struct Case {
  const char* name;
  int32_t tosserType;
  const char* fileName;
  std::string bytes;
  int32_t record;  // 0: the header
  const char* field;
  int64_t offset;
  RejectKind kind;
  size_t areasKept;
};

// Each layout changes one value from its default, so a file has one reason to be rejected, and the
// order of the reader's checks decides which reason is reported when records are damaged too.
std::vector<Case> Cases() {
  const std::vector<testing::FastEchoArea> fastEcho = {{"ONE", "p1"}, {"TWO", "p2"}};
  testing::FastEchoLayout revision5;
  revision5.revision = 5;
  testing::FastEchoLayout extraBlock;
  extraBlock.extraBlockSize = 1000;
  const std::string fastEchoFile = testing::FastEchoFile(fastEcho);

  const std::vector<testing::GEchoArea> gEcho = {{"ONE", "p1"}};
  // 200 is below the 244 bytes the reader needs, so this is reported as an unexpected value before
  // the remainder check, which is the one the extra tail byte fails.
  testing::GEchoLayout smallRecords;
  smallRecords.recordSize = 200;
  testing::GEchoLayout tail;
  tail.tail = "x";
  testing::GEchoLayout bigHeader;
  bigHeader.headerSize = 600;

  // The third record's signature has its two bytes swapped against 0x4541. The structure mark and
  // area count cases use the same list, but the header checks reject those files before any record
  // is read.
  const std::vector<testing::FMailArea> fMail = {
      {"ONE", "p1"}, {"TWO", "p2"}, {"BROKEN", "p3", 0, 0, 1, 0x4145}};
  testing::FMailLayout badStructure;
  badStructure.structureMark = 0x0401;
  testing::FMailLayout countTooHigh;
  // The file holds 64 + 3 * 256 = 832 bytes, while a count of 4 calls for 1088.
  countTooHigh.areaCount = 4;

  testing::WaterGateLayout otherSignature;
  otherSignature.signature = "WtrGate AreaBase 06";

  // How many areas stay depends on when a reader notices the damage. IMail's checks the file size
  // first, so one stray byte after two whole records keeps none; FastEcho's and FMail's go record
  // by record and keep one and two. In the case of areas past the end, the block of 1000 bytes
  // puts the table at 5644, but the file stops at 4654.
  return {
      {"FastEcho header cut short", kTosserFastEcho, "fastecho.cfg", fastEchoFile.substr(0, 100),
       0, "", 0, RejectKind::kCutShort, 0},
      {"FastEcho revision", kTosserFastEcho, "fastecho.cfg",
       testing::FastEchoFile(fastEcho, revision5), 0, "revision", 0, RejectKind::kUnexpected, 0},
      {"FastEcho areas past the end", kTosserFastEcho, "fastecho.cfg",
       testing::FastEchoFile(fastEcho, extraBlock).substr(0, 4644 + 10), 0, "offset of the area records", 4640,
       RejectKind::kSizeMismatch, 0},
      {"FastEcho second record cut short", kTosserFastEcho, "fastecho.cfg",
       fastEchoFile.substr(0, fastEchoFile.size() - 1), 2, "", 4644 + 190,
       RejectKind::kCutShort, 1},
      {"GEcho record size", kTosserGEcho, "areafile.ge", testing::GEchoFile(gEcho, smallRecords), 0,
       "area record size", 2, RejectKind::kUnexpected, 0},
      {"GEcho bytes after the records", kTosserGEcho, "areafile.ge", testing::GEchoFile(gEcho, tail),
       0, "area record size", 2, RejectKind::kSizeMismatch, 0},
      {"GEcho header larger than the file", kTosserGEcho, "areafile.ge",
       testing::GEchoFile(gEcho, bigHeader).substr(0, 300), 0, "header size", 0, RejectKind::kSizeMismatch, 0},
      {"IMail third record cut short", kTosserIMail, "imail.ar",
       testing::IMailFile({{"ONE", "p1"}, {"TWO", "p2"}}) + "x", 3, "", 2 * 4608,
       RejectKind::kCutShort, 0},
      {"FMail structure mark", kTosserFMail, "fmail.ar", testing::FMailFile(fMail, badStructure), 0,
       "structure mark", 34, RejectKind::kUnexpected, 0},
      {"FMail count", kTosserFMail, "fmail.ar", testing::FMailFile(fMail, countTooHigh), 0,
       "area count", 46, RejectKind::kSizeMismatch, 0},
      {"FMail third record's signature", kTosserFMail, "fmail.ar", testing::FMailFile(fMail), 3,
       "signature", 64 + 2 * 256, RejectKind::kUnexpected, 2},
      {"WaterGate signature", kTosserWaterGate, "areabase.tdb",
       testing::WaterGateFile({{"ONE", "p1"}}, otherSignature), 0, "signature", 0,
       RejectKind::kUnexpected, 0},
  };
}

TEST(RejectionReasons, NameTheRecordFieldAndOffset) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const testing::LoadedAreas loaded = testing::LoadTosserFile(c.tosserType, c.fileName, c.bytes);
    // The rejection's details count only for a file that was not recognised, so another result
    // ends the test instead of comparing them.
    ASSERT_EQ(loaded.result, testing::kAreasNotRecognised);
    const AreasRejection& why = loaded.rejection;
    EXPECT_EQ(why.record, c.record);
    EXPECT_EQ(why.field, c.field);
    EXPECT_EQ(why.offset, c.offset);
    EXPECT_EQ(why.kind, c.kind);
    // Only the file name has to appear, so a folder in front of it does not matter.
    EXPECT_NE(why.file.find(c.fileName), std::string::npos) << why.file;
    EXPECT_EQ(loaded.areas.size(), c.areasKept);
  }
}

}  // namespace
}  // namespace qm
