// control_info_test.cpp -- identifiers taken out of Squish control
// information: kludge lines, the NUL end, RFC kludges and the gate test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linking/reply_ids.h"

namespace qm {
namespace {

constexpr uint32_t kAllWants =
    kWantMsgId | kWantReplyId | kWantRfcMessageId | kWantRfcReferences | kWantRfcInReplyTo;

ReplyIdentifiers Parse(const std::string& control, uint32_t wants = kAllWants,
                       const std::vector<std::string>& gates = {}) {
  ReplyIdentifiers ids;
  ParseControlInfo(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(control.data()),
                                            control.size()),
                   ids, wants, gates);
  return ids;
}

TEST(ControlInfo, KludgeLinesGiveTheIdentifiers) {
  struct Case {
    const char* name;
    std::string control;
    const char* msgId;
    const char* replyId;
  };
  const Case cases[] = {
      {"both", "\x01MSGID: 2:5020/1 abcd\x01REPLY: 2:5020/2 1234\x01PID: X", "2:5020/1 abcd",
       "2:5020/2 1234"},
      {"keyword in any case, no blank", "\x01msgid:2:5020/1 abcd", "2:5020/1 abcd", ""},
      {"first occurrence counts", "\x01MSGID: a 1\x01MSGID: b 2", "a 1", ""},
      {"NUL ends the control information", std::string("\x01PID: X\0\x01MSGID: a 1", 18), "", ""},
      {"text before the first mark is no kludge", "MSGID: a 1\x01REPLY: b 2", "", "b 2"},
      {"line ends are cut", "\x01MSGID: a 1\r\n", "a 1", ""},
      {"keyword must match whole", "\x01MSGIDX: a 1\x01REPLYTO: b 2", "", ""},
      {"empty", "", "", ""},
      {"marks only", "\x01\x01\x01", "", ""},
  };
  for (const Case& c : cases) {
    const ReplyIdentifiers ids = Parse(c.control);
    EXPECT_EQ(ids.msgId, c.msgId) << c.name;
    EXPECT_EQ(ids.replyId, c.replyId) << c.name;
  }
  // A frame without control information: the linker hands an empty view
  // of a buffer it never filled (no bytes at all).
  ReplyIdentifiers ids;
  ParseControlInfo(std::span<const uint8_t>(), ids, kAllWants, {});
  EXPECT_EQ(ids.msgId, "");
}

TEST(ControlInfo, RfcKludgesFollowTheJamRules) {
  const ReplyIdentifiers ids =
      Parse("\x01RFC-Message-ID: <x@host>\x01RFC-References: <a@h> <b@h>\x01"
            "RFC-In-Reply-To: <c@h>");
  EXPECT_EQ(ids.rfcMessageId, "x@host>");
  EXPECT_EQ(ids.rfcReferences, "b@h>");
  EXPECT_EQ(ids.rfcInReplyTo, "");  // References was taken first

  // An RFC kludge name is compared exactly, as in JAM.
  EXPECT_EQ(Parse("\x01RFC-MESSAGE-ID: <x@host>").rfcMessageId, "");
  // A FidoNet origin that is no gate: the RFC ids behind the MSGID are not believed.
  const std::vector<std::string> gates = {"2:5020/9"};
  EXPECT_EQ(Parse("\x01MSGID: 2:5020/1 abcd\x01RFC-Message-ID: <x@h>", kAllWants, gates)
                .rfcMessageId,
            "");
  EXPECT_EQ(Parse("\x01MSGID: 2:5020/9 abcd\x01RFC-Message-ID: <x@h>", kAllWants, gates)
                .rfcMessageId,
            "x@h>");
}

}  // namespace
}  // namespace qm
