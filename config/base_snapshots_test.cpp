// base_snapshots_test.cpp -- quillmar.chg: what is written reads back; a
// missing record is "nothing recorded"; any damage is reported as such and
// leaves nothing recorded; a save replaces the file whole.
#include "config/base_snapshots.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/program_runner.h"

namespace qm {
namespace {

// Checks the record through files in scratch directories: one test saves a record and loads it
// into a second object, one feeds damaged files to Load, and one compares the bytes that Save
// leaves. Jam supplies the sample snapshot. Its fixed time stamps, one of 19 digits and one
// negative, carry numbers beyond 32 bits and below zero through the file, while the caller picks
// the first size and the ModCounter. Each test makes its own directories, so none depends on
// another.
BaseSnapshot Jam(int64_t size, uint32_t modCounter) {
  BaseSnapshot s;
  s.baseType = 3;
  s.size[0] = size;
  s.modified[0] = 1702900000123456789;
  s.size[1] = 24;
  s.modified[1] = -5;
  s.modCounter = modCounter;
  return s;
}

TEST(BaseSnapshots, WhatIsSavedReadsBack) {
  testing::ScratchDirectory dir;
  const std::string path = dir.File("quillmar.chg");
  BaseSnapshots record;
  EXPECT_EQ(record.Load(path), BaseSnapshots::LoadStatus::kMissing);
  EXPECT_FALSE(record.Modified());
  BaseSnapshot msg;
  msg.baseType = 1;
  // The largest uint32_t, the upper edge of what ParseLine accepts; the sizes stay at -1, their
  // lower edge.
  msg.highest = 4294967295u;
  msg.count = 17;
  BaseSnapshot missingFiles;
  missingFiles.baseType = 2;
  // The tags are put in lower, upper and mixed case and looked up below in other spellings, so
  // both Put and Find have to fold the case.
  record.Put("fido.test", Jam(1000, 7));
  record.Put("NETMAIL", msg);
  record.Put("Squish.Gone", missingFiles);
  EXPECT_TRUE(record.Modified());
  ASSERT_TRUE(record.Save(path));
  EXPECT_FALSE(dir.Exists("quillmar.chg.tmp"));

  BaseSnapshots again;
  ASSERT_EQ(again.Load(path), BaseSnapshots::LoadStatus::kRead);
  EXPECT_FALSE(again.Modified());
  ASSERT_NE(again.Find("FIDO.TEST"), nullptr);
  EXPECT_EQ(*again.Find("Fido.Test"), Jam(1000, 7));
  ASSERT_NE(again.Find("netmail"), nullptr);
  EXPECT_EQ(*again.Find("netmail"), msg);
  ASSERT_NE(again.Find("SQUISH.GONE"), nullptr);
  EXPECT_EQ(*again.Find("SQUISH.GONE"), missingFiles);
  EXPECT_EQ(again.Find("OTHER"), nullptr);

  // Putting what is recorded changes nothing; a new value does.
  again.Put("fido.test", Jam(1000, 7));
  EXPECT_FALSE(again.Modified());
  again.Put("fido.test", Jam(1000, 8));
  EXPECT_TRUE(again.Modified());
  EXPECT_EQ(*again.Find("FIDO.TEST"), Jam(1000, 8));
}

TEST(BaseSnapshots, DamageIsReportedAndLeavesNothingRecorded) {
  const std::string header = "Quillmar base snapshots 1\r\n";
  // In order: tag, base type 3, size 1000 with time stamp 5, size 24 with time stamp 6, ModCounter
  // 7, highest 0, count 0. The bad lines below mostly alter one of these.
  const std::string good = "FIDO 3 1000 5 24 6 7 0 0\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"another format", "Quillmar base snapshots 2\r\n" + good},
      {"no header", good},
      {"too few numbers", header + good + "OTHER 3 1000 5 24 6 7 0\r\n"},
      {"too many numbers", header + "OTHER 3 1000 5 24 6 7 0 0 0\r\n" + good},
      {"not a number", header + "OTHER 3 1000 5 x4 6 7 0 0\r\n"},
      {"number with rubbish", header + "OTHER 3 1000 5 24 6 7 0 0z\r\n"},
      {"base type out of range", header + "OTHER 256 1000 5 24 6 7 0 0\r\n"},
      {"ModCounter out of range", header + "OTHER 3 1000 5 24 6 4294967296 0 0\r\n"},
      {"negative count", header + "OTHER 1 -1 0 -1 0 0 5 -1\r\n"},
      {"size below -1", header + "OTHER 3 -2 5 24 6 7 0 0\r\n"},
      {"empty line", header + good + "\r\n"},
      {"line cut by a crash", header + good + "OTHER 3 10"},
      {"overlong line", header + std::string(600, 'A') + " 3 1 1 1 1 1 1 1\r\n"},
      {"binary", std::string("\0\1\2\3\xFF", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDirectory dir;
    ASSERT_TRUE(dir.WriteFile("quillmar.chg", c.bytes));
    BaseSnapshots record;
    EXPECT_EQ(record.Load(dir.File("quillmar.chg")), BaseSnapshots::LoadStatus::kDamaged);
    // In some cases the good FIDO line comes before the damage, so this shows that entries already
    // stored are dropped.
    EXPECT_EQ(record.Find("FIDO"), nullptr);
    EXPECT_FALSE(record.Modified());
  }
  // The counter-check: the same header and line load when undamaged, so the cases above do not
  // fail because of their shared parts.
  testing::ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("quillmar.chg", header + good));
  BaseSnapshots record;
  EXPECT_EQ(record.Load(dir.File("quillmar.chg")), BaseSnapshots::LoadStatus::kRead);
  EXPECT_NE(record.Find("FIDO"), nullptr);
}

// The save goes through a temporary file renamed over the record: a record
// that cannot be written leaves the old one as it was.
TEST(BaseSnapshots, SaveReplacesTheFileWhole) {
  testing::ScratchDirectory dir;
  const std::string path = dir.File("quillmar.chg");
  ASSERT_TRUE(dir.WriteFile("quillmar.chg", "old record, longer than the new one ....\r\n"));
  BaseSnapshots record;
  record.Put("A", Jam(1, 1));
  ASSERT_TRUE(record.Save(path));
  // Comparing the exact bytes fixes the field order and the CR LF ends, which a round trip alone
  // would not notice if writer and reader changed together.
  EXPECT_EQ(dir.ReadFile("quillmar.chg"),
            "Quillmar base snapshots 1\r\nA 3 1 1702900000123456789 24 -5 1 0 0\r\n");
  // The directory does not exist, so the temporary file cannot be created; Save must report that
  // and must not create directories.
  EXPECT_FALSE(record.Save(dir.File("no/such/dir/quillmar.chg")));
  EXPECT_FALSE(dir.Exists("no"));
}

}  // namespace
}  // namespace qm
