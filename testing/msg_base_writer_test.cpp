// msg_base_writer_test.cpp -- the *.MSG fixture writer lays out stored
// messages as the format says, and reads reply fields back.
#include "testing/msg_base_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/msg/msg_format.h"
#include "testing/program_runner.h"

namespace qm::testing {
namespace {

TEST(MsgBaseWriterTest, HeaderFieldsSitAtTheirOffsets) {
  MsgSpec desc;
  desc.number = 7;
  desc.from = "Sysop";
  desc.to = "All";
  desc.subject = "Hello";
  desc.dateTime = "01 Jan 24  12:00:00";
  // The two bytes of each value differ, so a swapped byte order would show.
  desc.replyTo = 0x1234;
  desc.attributes = 0x0102;
  desc.nextReply = 0xABCD;
  const std::string bytes = EncodeMsgFile(desc);

  ASSERT_GE(bytes.size(), kMsgHeaderSize);
  // The explicit length keeps the NUL in the expected string, so the terminator is compared too.
  EXPECT_EQ(bytes.substr(kMsgFromOffset, 6), std::string("Sysop\0", 6));
  EXPECT_EQ(bytes.substr(kMsgToOffset, 4), std::string("All\0", 4));
  EXPECT_EQ(bytes.substr(kMsgSubjectOffset, 6), std::string("Hello\0", 6));
  EXPECT_EQ(bytes.substr(kMsgDateTimeOffset, 19), "01 Jan 24  12:00:00");
  // One comparison covers three fields, which must lie side by side in the order reply-to,
  // attributes, next reply. Low bytes come first: 0x1234 is stored as 34 12.
  EXPECT_EQ(bytes.substr(kMsgReplyToOffset, 6), "\x34\x12\x02\x01\xCD\xAB");
}

TEST(MsgBaseWriterTest, BodyHoldsTheKludgesInOrderAndEndsWithNul) {
  MsgSpec desc;
  desc.msgId = "2:5020/1 1";
  desc.reply = "2:5020/2 2";
  desc.rfcMessageId = "<a@b>";
  desc.rfcReferences = "<c@d>";
  desc.rfcInReplyTo = "<e@f>";
  desc.kludges = {"PID: test"};
  desc.body = "Text\r";
  const std::string bytes = EncodeMsgFile(desc);
  // The closing NUL is added separately, because a string built from a plain literal stops at the
  // first NUL.
  EXPECT_EQ(
      bytes.substr(kMsgHeaderSize),
      std::string("\x01MSGID: 2:5020/1 1\r\x01REPLY: 2:5020/2 2\r\x01RFC-Message-ID: <a@b>\r"
                  "\x01RFC-References: <c@d>\r\x01RFC-In-Reply-To: <e@f>\r\x01PID: test\rText\r") +
          '\0');
}

TEST(MsgBaseWriterTest, LongSubjectFillsItsFieldAndCutFilesAreShort) {
  struct Case {
    int32_t cutTo;
    size_t size;
  };
  MsgSpec desc;
  desc.subject = std::string(100, 'S');
  // Without kludges and body only the header and the closing NUL remain, hence kMsgHeaderSize + 1
  // for the uncut cases.
  desc.body = "";
  for (const Case& c :
       {Case{-1, kMsgHeaderSize + 1}, Case{0, 0}, Case{100, 100}, Case{5000, kMsgHeaderSize + 1}}) {
    desc.cutTo = c.cutTo;
    const std::string bytes = EncodeMsgFile(desc);
    EXPECT_EQ(bytes.size(), c.size) << c.cutTo;
  }
  // The loop leaves 5000 here; -1 turns cutting off again.
  desc.cutTo = -1;
  // 72 bytes without a NUL: the date field follows at once.
  EXPECT_EQ(EncodeMsgFile(desc).substr(kMsgSubjectOffset, kMsgSubjectSize + 2),
            std::string(kMsgSubjectSize, 'S') + "01");
}

TEST(MsgBaseWriterTest, DirectoryRoundTrip) {
  ScratchDirectory scratch;
  const std::string base = scratch.Path() + "nested/base";  // no trailing separator
  MsgSpec named;
  named.fileName = "readme.msg";
  named.replyTo = 3;
  MsgSpec short_;
  // Ten bytes are less than a header, so 9.msg exists and has a numeric name but yields no reply
  // fields.
  short_.number = 9;
  short_.cutTo = 10;
  MsgSpec first;
  first.number = 1;
  first.nextReply = 2;
  MsgSpec second;
  second.number = 2;
  second.replyTo = 1;
  WriteMsgBase(base, {first, second, named, short_});

  EXPECT_TRUE(scratch.Exists("nested/base/1.msg"));
  EXPECT_EQ(ReadMsgReplyFields(base + "/readme.msg"), (MsgReplyFields{3, 0}));
  EXPECT_EQ(ReadMsgReplyFields(base + "/9.msg"), std::nullopt);
  EXPECT_EQ(ReadMsgReplyFields(base + "/missing.msg"), std::nullopt);
  const auto replies = ReadMsgBaseReplies(base);
  // Four files were written, but two drop out: "readme" is not a number and 9.msg is too short.
  // Read by its path above, readme.msg still gives its fields.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies.at(1), (MsgReplyFields{0, 2}));
  EXPECT_EQ(replies.at(2), (MsgReplyFields{1, 0}));
  EXPECT_EQ(MsgFileName(named), "readme.msg");
  MsgSpec large;
  // This number does not fit in 16 bits; cut to them it would become 1 and name the file "1.msg".
  large.number = 65537;
  EXPECT_EQ(MsgFileName(large), "65537.msg");
}

}  // namespace
}  // namespace qm::testing
