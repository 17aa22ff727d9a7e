// jam_base_writer_test.cpp -- the JAM fixture writer and reader agree with
// each other and with the format: offsets, numbering, subfield order, the
// base header, damaged and unindexed messages.
#include "testing/jam_base_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "linking/reply_ids.h"
#include "support/endian.h"
#include "testing/program_runner.h"

namespace qm::testing {
namespace {

// Writes small JAM bases into a scratch directory, reads them back, and compares the result with
// the descriptions they were made from. Most checks go through ReadJamBase. Where the reader hides
// something, such as the header behind a skipped index entry, the raw bytes of the files are
// examined instead. googletest builds a new fixture object for each test and calls SetUp before
// its body, so base_ is ready as a path without extension to which the tests append ".jhr", ".jdx"
// and so on.
class JamBaseWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::path(scratch_.Path());
    base_ = scratch_.File("echo");
  }

  ScratchDirectory scratch_;
  // Needed apart from base_ to form a path through a directory that does not exist.
  std::filesystem::path directory_;
  std::string base_;
};

// One base covers numbering, offsets, subfield order and a deleted message. With BaseMsgNum 10 the
// first three messages take 10, 11 and 12 from their positions.
TEST_F(JamBaseWriterTest, RoundTrip) {
  std::vector<JamMessageSpec> messages(4);
  messages[0].msgId = "2:5020/1 00000001";
  messages[0].subject = "Hello";
  messages[0].dateWritten = 1000;
  messages[0].dateProcessed = 2000;
  messages[0].reply1st = 11;
  messages[0].text = "First text\r";
  messages[1].msgId = "2:5020/2 00000002";
  messages[1].replyId = "2:5020/1 00000001";
  messages[1].subject = "Re: Hello";
  messages[1].rfcMessageId = "<b@host>";
  messages[1].rfcReferences = "<a@host>";
  messages[1].rfcInReplyTo = "<a@host>";
  messages[1].leadingSubfields = {{kJamSubSenderName, 0, "Sysop"}};
  messages[1].extraSubfields = {{kJamSubPid, 0, "qm"}};
  messages[1].replyTo = 10;
  messages[2].deleted = true;
  messages[2].subject = "gone";
  // An explicit number replaces the one derived from the position, which would have been 13.
  messages[3].number = 40;
  messages[3].replyNext = 7;
  JamBaseOptions options;
  options.baseMsgNum = 10;
  options.modCounter = 5;
  options.dateCreated = 123;
  WriteJamBase(base_, messages, options);

  // The deleted message keeps its index entry, so there are four records although ActiveMsgs is 3.
  EXPECT_EQ(std::filesystem::file_size(base_ + ".jdx"), 4 * kJamIndexRecordSize);
  EXPECT_EQ(std::filesystem::file_size(base_ + ".jlr"), 0u);
  const std::string text = ReadJamFileBytes(base_ + ".jdt");

  const JamReadBase read = ReadJamBase(base_);
  EXPECT_EQ(read.base.BaseMsgNum, 10u);
  EXPECT_EQ(read.base.ModCounter, 5u);
  EXPECT_EQ(read.base.DateCreated, 123u);
  EXPECT_EQ(read.base.ActiveMsgs, 3u);
  ASSERT_EQ(read.messages.size(), 4u);
  EXPECT_EQ(read.messages[0].hdrOffset, static_cast<int32_t>(kJamFirstHeaderOffset));

  const uint32_t numbers[] = {10, 11, 12, 40};
  for (size_t i = 0; i < 4; ++i) {
    const JamReadMessage& m = read.messages[i];
    EXPECT_EQ(m.indexEntry, i);
    EXPECT_EQ(m.header.MessageNumber, numbers[i]);
    EXPECT_FALSE(m.subfieldsDamaged);
    // Offset and TxtLen come from the stored header, so this also shows that the texts of earlier
    // messages were counted correctly.
    EXPECT_EQ(text.substr(m.header.Offset, m.header.TxtLen), messages[i].text);
    size_t subfieldBytes = 0;
    // SubfieldLen covers each subfield's own header as well as its data.
    for (const JamSubfieldSpec& s : m.subfields) subfieldBytes += kJamSubfieldHeaderSize + s.data.size();
    EXPECT_EQ(static_cast<size_t>(m.header.SubfieldLen), subfieldBytes);
    if (i > 0) {
      // Headers follow each other without gaps.
      const JamReadMessage& p = read.messages[i - 1];
      EXPECT_EQ(m.hdrOffset, p.hdrOffset + static_cast<int32_t>(kJamFixedHeaderSize) +
                                 p.header.SubfieldLen);
    }
  }
  EXPECT_EQ(read.messages[0].header.DateWritten, 1000u);
  EXPECT_EQ(read.messages[0].header.DateProcessed, 2000u);
  EXPECT_TRUE(IsDeleted(read.messages[2].header));

  // Eight subfields: one leading, MSGID, REPLY, subject, three RFC kludges and one extra.
  const std::vector<JamSubfieldSpec>& s = read.messages[1].subfields;
  ASSERT_EQ(s.size(), 8u);
  const std::pair<uint16_t, std::string> expected[] = {
      {kJamSubSenderName, "Sysop"},
      {kJamSubMsgId, "2:5020/2 00000002"},
      {kJamSubReplyId, "2:5020/1 00000001"},
      {kJamSubSubject, "Re: Hello"},
      {kJamSubFtsKludge, "RFC-Message-ID: <b@host>"},
      {kJamSubFtsKludge, "RFC-References: <a@host>"},
      {kJamSubFtsKludge, "RFC-In-Reply-To: <a@host>"},
      {kJamSubPid, "qm"},
  };
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s[i].loId, expected[i].first) << i;
    EXPECT_EQ(s[i].data, expected[i].second) << i;
  }

  const std::vector<JamReplyFields> fields = ReadJamReplyFields(base_);
  // Each row is number, replyTo, reply1st, replyNext. Message 12 is missing because it is deleted.
  const std::vector<JamReplyFields> want = {{10, 0, 11, 0}, {11, 10, 0, 0}, {40, 0, 0, 7}};
  EXPECT_EQ(fields, want);
  EXPECT_EQ(ReadJamModCounter(base_), 5u);
}

// Hands the raw subfield area to ParseReplyIdentifiers, so the writer is checked against the
// linking code's parser and not just against the fixture reader.
TEST_F(JamBaseWriterTest, TheIdentifierReaderSeesWhatWasWritten) {
  JamMessageSpec desc;
  desc.msgId = "2:5020/2 00000002";
  desc.replyId = "2:5020/1 00000001";
  desc.subject = "Re: Hello";
  desc.rfcMessageId = "<b@host>";
  desc.rfcReferences = "<x@host> <a@host>";
  WriteJamBase(base_, {desc});
  const JamReadBase read = ReadJamBase(base_);
  ASSERT_EQ(read.messages.size(), 1u);
  const std::string header = ReadJamFileBytes(base_ + ".jhr");
  // The subfields start right after the fixed part of the header, which itself starts at
  // HdrOffset.
  const auto* area = reinterpret_cast<const uint8_t*>(header.data()) +
                     read.messages[0].hdrOffset + kJamFixedHeaderSize;
  ReplyIdentifiers ids;
  ASSERT_TRUE(ParseReplyIdentifiers(
      std::span<const uint8_t>(area, static_cast<size_t>(read.messages[0].header.SubfieldLen)), ids,
      kWantMsgId | kWantReplyId | kWantSubject | kWantRfcMessageId | kWantRfcReferences |
          kWantRfcInReplyTo,
      {}));
  EXPECT_EQ(ids.msgId, desc.msgId);
  EXPECT_EQ(ids.replyId, desc.replyId);
  EXPECT_EQ(ids.subject, desc.subject);
  // The parsed identifier starts after the "<" but keeps the ">".
  EXPECT_EQ(ids.rfcMessageId, "b@host>");
  // Of the two references written, the last one is expected.
  EXPECT_EQ(ids.rfcReferences, "a@host>");
}

TEST_F(JamBaseWriterTest, DamageAndIndexQuirks) {
  std::vector<JamMessageSpec> messages(5);
  messages[0].subject = "damaged";
  // A subfield header that announces 255 data bytes with none following. The explicit length 8 is
  // needed because the literal contains zero bytes and would otherwise end at the first one.
  messages[0].rawSubfieldBytes = std::string("\x06\x00\x00\x00\xFF\x00\x00\x00", 8);
  messages[1].hdrOffset = -1;
  messages[2].badSignature = true;
  messages[3].hdrOffset = 0x7FFFFFF0;
  messages[4].subfieldLen = 40000;
  WriteJamBase(base_, messages);

  const JamReadBase read = ReadJamBase(base_);
  // Entries two, three and four are skipped for a negative offset, a wrong signature and an offset
  // past the end of the file. The first and last remain.
  ASSERT_EQ(read.messages.size(), 2u);
  EXPECT_EQ(read.messages[0].header.MessageNumber, 1u);
  EXPECT_TRUE(read.messages[0].subfieldsDamaged);
  ASSERT_EQ(read.messages[0].subfields.size(), 1u);
  EXPECT_EQ(read.messages[0].subfields[0].data, "damaged");
  // Skipped entries still used up their numbers, so the fifth message is number 5.
  EXPECT_EQ(read.messages[1].header.MessageNumber, 5u);
  EXPECT_EQ(read.messages[1].header.SubfieldLen, 40000);
  EXPECT_TRUE(read.messages[1].subfieldsDamaged) << "the area runs past the end of the file";

  // The bad signature sits where the writer put the header.
  const std::string header = ReadJamFileBytes(base_ + ".jhr");
  const std::string index = ReadJamFileBytes(base_ + ".jdx");
  // The third index record starts at byte 16, and its HdrOffset lies 4 bytes in.
  const int32_t third = GetI32LE(reinterpret_cast<const uint8_t*>(index.data()) + 2 * 8 + 4);
  EXPECT_EQ(header.substr(static_cast<size_t>(third), 4), std::string("JAX\0", 4));
}

TEST_F(JamBaseWriterTest, ManyMessages) {
  constexpr uint32_t kCount = 20000;
  {
    JamBaseWriter writer(base_);
    JamMessageSpec desc;
    for (uint32_t i = 0; i < kCount; ++i) {
      desc.msgId = "2:5020/1 " + std::to_string(i);
      desc.replyId = i > 0 ? "2:5020/1 " + std::to_string(i - 1) : "";
      // True for i = 999, 1999 and so on up to 19999: 20 of the 20000 messages, leaving 19980
      // live.
      desc.deleted = i % 1000 == 999;
      EXPECT_EQ(writer.Add(desc), i + 1);
    }
    // Called explicitly because an error here throws, while one in the destructor would be lost.
    writer.Finish();
  }
  const JamReadBase read = ReadJamBase(base_);
  ASSERT_EQ(read.messages.size(), kCount);
  EXPECT_EQ(read.base.ActiveMsgs, kCount - kCount / 1000);
  EXPECT_EQ(read.messages.back().header.MessageNumber, kCount);
  ASSERT_FALSE(read.messages.back().subfields.empty());
  // Without leading subfields the MSGID is the first one written.
  EXPECT_EQ(read.messages.back().subfields[0].data, "2:5020/1 " + std::to_string(kCount - 1));
  EXPECT_EQ(ReadJamReplyFields(base_).size(), kCount - kCount / 1000);
}

TEST_F(JamBaseWriterTest, Failures) {
  EXPECT_THROW(JamBaseWriter((directory_ / "missing" / "echo").string()), std::runtime_error);
  // Nothing has been written at base_ yet, so the files are missing.
  EXPECT_THROW(ReadJamBase(base_), std::runtime_error);
  {
    JamBaseWriter writer(base_);
  }  // finished by the destructor
  // A base without messages is still readable, since finishing it writes the base header.
  EXPECT_NO_THROW(ReadJamBase(base_));
  // Cuts the file inside the 1024-byte JAM base header, so neither reader can get a whole one.
  std::filesystem::resize_file(base_ + ".jhr", 100);
  EXPECT_THROW(ReadJamBase(base_), std::runtime_error);
  EXPECT_THROW(ReadJamModCounter(base_), std::runtime_error);
}

}  // namespace
}  // namespace qm::testing
