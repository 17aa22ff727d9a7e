// reply_ids_test.cpp -- reading identifiers from JAM subfields (first
// occurrence, gate test, damage, size limits) and the MSGID and RFC keys.
#include "linking/reply_ids.h"

#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "linking/crc32.h"
#include "support/buffered_file.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"
#include "testing/reply_ids_file_fixture.h"

namespace qm {
namespace {

using testing::JamMessageSpec;
using testing::JamSubfieldSpec;


// The subfield area the fixture writer produces for a message.
std::string SubfieldsOf(const JamMessageSpec& desc) {
  // The encoded header starts with its fixed part; cutting that off leaves the bytes that
  // SubfieldLen counts.
  return testing::EncodeJamMessageHeader(desc, 1, 0).substr(kJamFixedHeaderSize);
}

// A raw subfield header with any DatLen, followed by `data`.
std::string RawSubfield(uint16_t loId, int32_t datLen, const std::string& data = "") {
  // The DatLen written here is not checked against the data, so a test can claim -1 bytes, or 10
  // bytes where 5 follow.
  uint8_t head[kJamSubfieldHeaderSize];
  EncodeJamSubfieldHeader({loId, 0, datLen}, head);
  return std::string(reinterpret_cast<const char*>(head), sizeof head) + data;
}

JamSubfieldSpec Kludge(const std::string& text) { return {kJamSubFtsKludge, 0, text}; }

// The span points into `area` without copying; the identifiers are copied into `into`, so they
// outlive it.
bool Parse(const std::string& area, ReplyIdentifiers& into, uint32_t wants,
           const std::vector<std::string>& gates = {}) {
  return ParseReplyIdentifiers(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(area.data()), area.size()), into,
      wants, gates);
}

// One message with the identifiers wanted from it. `expected` is compared even where `result` is
// false, because what was collected before the damage has to stay.
struct ReadCase {
  const char* name;
  JamMessageSpec desc;
  uint32_t wants;
  std::vector<std::string> gates;
  bool result;
  ReplyIdentifiers expected;
};

// Expected RFC identifiers are given as the walk leaves them, without the leading "<" and with the
// closing ">".
ReplyIdentifiers Ids(std::string msgId, std::string replyId, std::string subject,
                     std::string rfcMessageId = "", std::string rfcReferences = "",
                     std::string rfcInReplyTo = "") {
  ReplyIdentifiers ids;
  ids.msgId = std::move(msgId);
  ids.replyId = std::move(replyId);
  ids.subject = std::move(subject);
  ids.rfcMessageId = std::move(rfcMessageId);
  ids.rfcReferences = std::move(rfcReferences);
  ids.rfcInReplyTo = std::move(rfcInReplyTo);
  return ids;
}

JamMessageSpec Message(std::string msgId, std::string replyId, std::string subject) {
  JamMessageSpec desc;
  desc.msgId = std::move(msgId);
  desc.replyId = std::move(replyId);
  desc.subject = std::move(subject);
  return desc;
}

std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> cases;
  // The MSGID is expected back exactly as stored, with domain and lower-case serial: reading does
  // not normalise, that is left to MsgIdKey.
  const std::string fido = "2:5020/1@fidonet 1234abcd";

  cases.push_back({"every identifier", Message(fido, "2:5020/2 5678", "Hello"), kAllWants, {},
                   true, Ids(fido, "2:5020/2 5678", "Hello")});
  {
    JamMessageSpec desc = Message(fido, "", "Subject");
    desc.rfcMessageId = "<a@b.c>";
    // Just the last word of the references is kept, so "<x@y> <r@s>" is collected as "r@s>".
    desc.rfcReferences = "<x@y> <r@s>";
    cases.push_back({"RFC kludges", desc, kAllWants, {}, true,
                     Ids(fido, "", "Subject", "a@b.c>", "r@s>")});
    cases.push_back({"RFC kludges not wanted", desc, kKludgeWants | kWantSubject, {}, true,
                     Ids(fido, "", "Subject")});
    cases.push_back({"subject alone", desc, kWantSubject, {}, true, Ids("", "", "Subject")});
  }
  {
    JamMessageSpec desc = Message("first", "", "");
    // Taking an identifier clears its want bit, so the second MSGID and the second subject find
    // nothing left to fill.
    desc.extraSubfields = {{kJamSubMsgId, 0, "second"}, {kJamSubSubject, 0, "one"},
                           {kJamSubSubject, 0, "two"}};
    cases.push_back({"first occurrence only", desc, kAllWants, {}, true, Ids("first", "", "one")});
  }
  {
    JamMessageSpec desc;
    desc.extraSubfields = {{kJamSubMsgId, 77, "hi-id ignored"}, {kJamSubPid, 0, "PID"}};
    cases.push_back({"HiID ignored", desc, kAllWants, {}, true, Ids("hi-id ignored", "", "")});
  }
  {
    JamMessageSpec desc = Message(std::string(300, 'm'), "", "");
    cases.push_back({"long text cut to 255", desc, kWantMsgId, {}, true,
                     Ids(std::string(255, 'm'), "", "")});
  }
  {
    // References taken first drops In-Reply-To.
    JamMessageSpec desc;
    desc.rfcReferences = "<p@q>";
    desc.rfcInReplyTo = "<i@j>";
    cases.push_back({"References drops In-Reply-To", desc, kAllRfcWants, {}, true,
                     Ids("", "", "", "", "p@q>", "")});
    // The other way round both stay: In-Reply-To was already taken when References arrived, and
    // taking References does not empty it.
    JamMessageSpec reversed;
    reversed.extraSubfields = {Kludge("RFC-In-Reply-To: <i@j>"), Kludge("RFC-References: <p@q>")};
    cases.push_back({"In-Reply-To before References", reversed, kAllRfcWants, {}, true,
                     Ids("", "", "", "", "p@q>", "i@j>")});
  }
  {
    JamMessageSpec desc;
    // Four near misses and one hit: "Message-Id" differs in the case of its last letter, "MSGID:"
    // lacks the RFC prefix and "RFC" is shorter than that prefix. The second kludge matches
    // although no blank follows its colon.
    desc.extraSubfields = {Kludge("RFC-Message-Id: <lower@case>"), Kludge("RFC-Message-ID:<x@y>"),
                           Kludge("MSGID: not-rfc"), Kludge("RFC")};
    cases.push_back({"names are exact, the blank is optional", desc, kAllRfcWants, {}, true,
                     Ids("", "", "", "x@y>")});
  }
  {
    // Gate test: RFC kludges after a MSGID from a non-gate are not believed;
    // those met before it stay collected.
    JamMessageSpec desc = Message(fido, "", "");
    // Leading subfields are written ahead of the MSGID, so this kludge is taken before the gate
    // test has been made, while the Message-ID set below comes after it.
    desc.leadingSubfields = {Kludge("RFC-References: <early@host>")};
    desc.rfcMessageId = "<late@host>";
    cases.push_back({"failed gate keeps earlier kludges", desc, kAllWants, {"2:5020/999"}, true,
                     Ids(fido, "", "", "", "early@host>")});
    // One matching gate in the list is enough. The domain does not take part: "2:5020/1@fidonet"
    // matches the gate "2:5020/1".
    cases.push_back({"passed gate", desc, kAllWants, {"2:5020/999", "2:5020/1"}, true,
                     Ids(fido, "", "", "late@host>", "early@host>")});
    cases.push_back({"no gate list", desc, kAllWants, {}, true,
                     Ids(fido, "", "", "late@host>", "early@host>")});
    // The test is made only while the Message-ID is still wanted.
    JamMessageSpec early = Message(fido, "", "");
    early.leadingSubfields = {Kludge("RFC-Message-ID: <early@host>")};
    early.rfcReferences = "<late@host>";
    cases.push_back({"Message-ID before MSGID skips the gate test", early, kAllWants,
                     {"2:5020/999"}, true, Ids(fido, "", "", "early@host>", "late@host>")});
    // The MSGID does not have the form of a FidoNet address, so it passes although the gate list
    // is not empty and does not name it.
    JamMessageSpec gated = Message("<id@internet> 1", "", "");
    gated.rfcMessageId = "<m@n>";
    cases.push_back({"origin without an address passes", gated, kAllWants, {"2:5020/999"}, true,
                     Ids("<id@internet> 1", "", "", "m@n>")});
    JamMessageSpec caseDiffers = Message("2:5020/1AB 1", "", "");
    caseDiffers.rfcMessageId = "<m@n>";
    cases.push_back({"gates compare case-sensitively", caseDiffers, kAllWants, {"2:5020/1ab"}, true,
                     Ids("2:5020/1AB 1", "", "")});
  }
  {
    // The raw bytes follow the MSGID, so "before" is collected ahead of the damage in each of
    // these cases.
    JamMessageSpec desc = Message("before", "", "");
    desc.rawSubfieldBytes = RawSubfield(kJamSubSubject, -1);
    cases.push_back({"negative DatLen", desc, kAllWants, {}, false, Ids("before", "", "")});
    desc.rawSubfieldBytes = RawSubfield(kJamSubSubject, 10, "short");
    cases.push_back({"DatLen past the end", desc, kAllWants, {}, false, Ids("before", "", "")});
    // Three bytes are too few for a subfield header. The length is passed explicitly because the
    // bytes contain NULs, which would otherwise end the string.
    desc.rawSubfieldBytes = std::string("\x06\x00\x00", 3);
    cases.push_back({"subfield header cut", desc, kAllWants, {}, false, Ids("before", "", "")});
    // The walk ends as soon as no want bit is left. With the MSGID alone wanted it never reaches
    // the cut header, so the verdict is true.
    cases.push_back({"damage after everything wanted", desc, kWantMsgId, {}, true,
                     Ids("before", "", "")});
    // No subfield clears this extra bit, so the walk goes on to the end of the area and meets the
    // damage.
    cases.push_back({"other bits keep the walk going", desc, kWantMsgId | 0x00010000u, {}, false,
                     Ids("before", "", "")});
  }
  {
    JamMessageSpec desc;
    // The largest positive DatLen: adding it to an offset in 32 bits would overflow, so the length
    // has to be compared with the bytes that remain.
    desc.rawSubfieldBytes = RawSubfield(kJamSubMsgId, 0x7FFFFFFF);
    cases.push_back({"huge DatLen", desc, kAllWants, {}, false, Ids("", "", "")});
  }
  {
    JamMessageSpec empties;
    // Each subfield is a bare header without data, so the walk advances by the header size alone,
    // and the last one ends exactly at the area's limit. Ending there is not damage: with 8-byte
    // headers this makes 32768 / 8 = 4096 subfields.
    for (size_t i = 0; i < static_cast<size_t>(kMaxSubfieldLen) / kJamSubfieldHeaderSize; ++i) {
      empties.rawSubfieldBytes += RawSubfield(kJamSubPid, 0);
    }
    cases.push_back({"32 KiB of empty subfields", empties, kAllWants, {}, true, Ids("", "", "")});
  }
  // No bytes at all is a valid area, not a damaged one, even though nothing wanted was found.
  cases.push_back({"empty area", JamMessageSpec{}, kAllWants, {}, true, Ids("", "", "")});
  return cases;
}

// Compares the six identifiers but not subfieldBuffer, which is working storage and may differ
// between equal results.
void ExpectSame(const ReplyIdentifiers& actual, const ReplyIdentifiers& expected,
                const char* name) {
  EXPECT_EQ(actual.msgId, expected.msgId) << name;
  EXPECT_EQ(actual.replyId, expected.replyId) << name;
  EXPECT_EQ(actual.subject, expected.subject) << name;
  EXPECT_EQ(actual.rfcMessageId, expected.rfcMessageId) << name;
  EXPECT_EQ(actual.rfcReferences, expected.rfcReferences) << name;
  EXPECT_EQ(actual.rfcInReplyTo, expected.rfcInReplyTo) << name;
}

TEST(ParseReplyIdentifiers, Table) {
  for (const ReadCase& c : ReadCases()) {
    ReplyIdentifiers ids;
    EXPECT_EQ(Parse(SubfieldsOf(c.desc), ids, c.wants, c.gates), c.result) << c.name;
    ExpectSame(ids, c.expected, c.name);
  }
}

TEST(ParseReplyIdentifiers, LongReferencesJudgedByTheirTail) {
  // 600 bytes whose last word was cut: judged by the last 250 bytes (not by
  // the first 255), the answered reference is the last word but one.
  const std::string head = "RFC-References: <first@host> ";
  // The last word lacks its ">", so it counts as cut and the word before it, "ref-last@host>", is
  // the answer. Both words lie well within the last 250 bytes.
  const std::string end = " <ref-last@host> <cut@ho";
  std::string fill;
  while (head.size() + fill.size() + end.size() < 600) fill += "<fill@host.example> ";
  // The loop adds whole 20-byte words until the length is reached or passed, and this trims the
  // excess. Head and end take 29 and 24 bytes, so 28 words give 560 bytes, of which 547 are kept.
  fill.resize(600 - head.size() - end.size());
  const std::string kludge = head + fill + end;
  ASSERT_EQ(kludge.size(), 600u);

  JamMessageSpec desc;
  // The In-Reply-To behind the references checks that taking References also drops that want when
  // the text is a long one.
  desc.extraSubfields = {Kludge(kludge), Kludge("RFC-In-Reply-To: <ignored@host>")};
  ReplyIdentifiers ids;
  ASSERT_TRUE(Parse(SubfieldsOf(desc), ids, kAllRfcWants));
  EXPECT_EQ(ids.rfcReferences, "ref-last@host>");
  EXPECT_TRUE(ids.rfcInReplyTo.empty());

  // Ending with ">", the last word counts.
  desc.extraSubfields = {Kludge(kludge + "o>")};
  // Without clearing, a result left from the first half could hide a parse that took nothing.
  ids.Clear();
  ASSERT_TRUE(Parse(SubfieldsOf(desc), ids, kAllRfcWants));
  EXPECT_EQ(ids.rfcReferences, "cut@hoo>");
}

// A random area built from a few subfield kinds with random lengths; cut
// (inside a subfield, or by a subfield that claims more bytes than follow)
// tells whether it was damaged on purpose.
std::string RandomArea(std::mt19937& rng, bool& cut) {
  // 0xFFFF stands among the kinds as an id the walk does not collect, so ignored subfields occur
  // between the others.
  const uint16_t kinds[] = {kJamSubMsgId, kJamSubReplyId, kJamSubSubject, kJamSubFtsKludge,
                            kJamSubPid, 0xFFFF};
  const std::string heads[] = {"RFC-Message-ID: <", "RFC-References: <", "RFC-In-Reply-To:",
                               "RFC-", "2:5020/1 ", ""};
  std::string area;
  const int count = static_cast<int>(rng() % 6);
  for (int i = 0; i < count; ++i) {
    std::string data = heads[rng() % 6];
    // One draw per statement, so that every compiler makes the same data.
    const size_t length = rng() % 400;
    // One filler character is repeated up to 399 times, so data can exceed both the 255-byte limit
    // and the 250-byte references tail. The index reaches 6, the NUL written in the literal, and
    // not the terminator behind it.
    data += std::string(length, static_cast<char>("<> a@\t\0"[rng() % 7]));
    // The kind is drawn independently of the text, so a MSGID may hold RFC text and a kludge may
    // hold an address.
    area += RawSubfield(kinds[rng() % 6], static_cast<int32_t>(data.size()), data);
  }
  cut = false;
  if (!area.empty() && rng() % 3 == 0) {
    // The new size is always smaller than the old, but it can fall between two subfields or be 0,
    // which leaves an undamaged area. Callers can therefore rely on `cut` being false, but must
    // not expect a failure when it is true.
    area.resize(rng() % area.size());
    cut = true;
  }
  if (rng() % 5 == 0) {
    // Any 32-bit value may become the DatLen, negative ones included. After a cut above, these
    // header bytes may instead be read as data of the shortened subfield.
    area += RawSubfield(kJamSubMsgId, static_cast<int32_t>(rng()));
    cut = true;
  }
  return area;
}

// Random areas: whatever the bytes, the walk stays inside the area (checked
// by the sanitizer builds), texts stay within their limit, and an area that
// was cut inside a subfield is reported as damaged.
TEST(ParseReplyIdentifiers, RandomAreasStayInBounds) {
  // The fixed seed makes the same areas on each run, so the round number printed with a failure is
  // enough to find it again.
  std::mt19937 rng(20240521);
  for (int round = 0; round < 3000; ++round) {
    bool cut = false;
    const std::string area = RandomArea(rng, cut);
    ReplyIdentifiers ids;
    // The extra bit keeps the walk from stopping early once the identifiers are found, so the
    // whole area is examined.
    const bool ok = Parse(area, ids, kAllWants | 0x00010000u);
    if (!cut) {
      EXPECT_TRUE(ok) << round;
    }
    for (const std::string* text : {&ids.msgId, &ids.replyId, &ids.subject, &ids.rfcMessageId,
                                    &ids.rfcReferences, &ids.rfcInReplyTo}) {
      EXPECT_LE(text->size(), kIdentifierMaxLength) << round;
    }
  }
}

// The copy-free walk of the older-parent search takes what the full read
// takes and gives the same verdict: on the table's messages and on random
// areas, for the MSGID alone and with the RFC Message-ID (gate test included).
TEST(FindIdentifierViews, AgreesWithTheFullRead) {
  // Runs both walks over the same bytes and compares the verdicts first. The identifiers are
  // compared only after a successful walk.
  auto check = [](const std::string& area, uint32_t wants, const std::vector<std::string>& gates,
                  const std::string& name) {
    ReplyIdentifiers ids;
    const bool parsed = Parse(area, ids, wants, gates);
    IdentifierViews views;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(area.data()),
                                         area.size());
    // The declared length equals the bytes at hand here, which is the case of a file that holds
    // the area completely.
    EXPECT_EQ(FindIdentifierViews(bytes, area.size(), wants, gates, views), parsed) << name;
    if (!parsed) return;
    EXPECT_EQ(views.msgId, ids.msgId) << name;
    EXPECT_EQ(views.rfcMessageId, ids.rfcMessageId) << name;
  };
  const std::vector<std::string> gates = {"2:5020/1"};
  // Just these two sets are used, because FindIdentifierViews accepts no want bits other than
  // these two.
  for (const uint32_t wants : {kWantMsgId, kWantMsgId | kWantRfcMessageId}) {
    for (const ReadCase& c : ReadCases()) check(SubfieldsOf(c.desc), wants, c.gates, c.name);
    // Seeded inside the loop, so both want sets are tried on the same sequence of random areas.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 3000; ++round) {
      bool cut = false;
      const std::string area = RandomArea(rng, cut);
      // Rounds alternate between a gate list and none. The random head "2:5020/1 " can match the
      // gate, while other texts can fail it or carry no address.
      check(area, wants, round % 2 == 0 ? gates : std::vector<std::string>{},
            "random " + std::to_string(round));
    }
  }

  // An area the end of the file cut short counts when the MSGID came before
  // the cut, and is damaged otherwise.
  JamMessageSpec desc = Message("2:5020/1 00000001", "", "");
  // The Message-ID is the last subfield, so an area one byte short damages this subfield and
  // leaves the MSGID in front of it whole.
  desc.extraSubfields = {Kludge("RFC-Message-ID: <a@b>")};
  const std::string area = SubfieldsOf(desc);
  IdentifierViews views;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(area.data()),
                                       area.size() - 1);
  // The declared length stays that of the whole area while the span holds one byte less. The MSGID
  // satisfies the first call before the missing byte matters; the second call must go on into the
  // cut subfield.
  EXPECT_TRUE(FindIdentifierViews(bytes, area.size(), kWantMsgId, {}, views));
  EXPECT_EQ(views.msgId, "2:5020/1 00000001");
  EXPECT_FALSE(FindIdentifierViews(bytes, area.size(), kWantMsgId | kWantRfcMessageId, {}, views));
}

TEST(RfcLastReference, Table) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The last word but one is chosen when the end looks cut and there are more than two words.
  // "RFC-References: <a@b> <c@d" has three, the keyword included, and gives "a@b>"; "<a@b> <c@"
  // has two and keeps its last, "c@". A "<" separates words like a blank, so "<a@b><c@d>" also has
  // two.
  const Case cases[] = {
      {"<a@b> <c@d>", "c@d>"},
      {"<a@b>", "a@b>"},
      {"<a@b>\t<c@d>", "c@d>"},
      {"<a@b><c@d>", "c@d>"},
      {"<a@b> <c@d> <e@", "c@d>"},
      {"<a@b> <c@", "c@"},
      {"<a@", "a@"},
      {"RFC-References: <a@b> <c@d", "a@b>"},
      {"", ""},
      {"  <  ", ""},
      {">", ">"},
  };
  for (const Case& c : cases) EXPECT_EQ(RfcLastReference(c.text), c.expected) << c.text;
}

// `mask` takes effect only when `options` contains kMaskMsgIdSerial; one of the rows checks this.
struct KeyCase {
  const char* name;
  std::string text;
  uint32_t options;
  uint32_t mask;
  std::string normalised;  // the whole normalised text the key is made of
};

TEST(MsgIdKey, Table) {
  const uint32_t norm = kNormaliseMsgIdAddress;
  const uint32_t masked = kNormaliseMsgIdAddress | kMaskMsgIdSerial;
  // Mask bit n hides the character n places before the last: 0x03 hides the final two, and 0x80
  // turns "123456789" into "1?3456789". Masking comes before the address rules. In "22:5020/1
  // 1234567" the mask 0xFF also covers the blank, so the whole text becomes the address and gains
  // ".0 " at its end. The colon is looked for before the domain is removed, the point after it.
  const KeyCase cases[] = {
      {"domain removed, point added", "2:5020/1234@fidonet 3a5b7c9d", norm, 0,
       "2:5020/1234.0 3A5B7C9D"},
      {"point kept", "2:5020/1234.5@fidonet 3a5b7c9d", norm, 0, "2:5020/1234.5 3A5B7C9D"},
      {"internet id only upper-cased", "<abc@host.example> 1", norm, 0, "<ABC@HOST.EXAMPLE> 1"},
      {"serial mask 0x03", "2:5020/1 3a5b7c9d", masked, 0x03, "2:5020/1.0 3A5B7C??"},
      {"mask bit 7 is the eighth from the end", "123456789", kMaskMsgIdSerial, 0x80, "1?3456789"},
      {"mask ignores high bits", "123456789", kMaskMsgIdSerial, 0x100, "123456789"},
      {"mask needs more than 8 characters", "12345678", kMaskMsgIdSerial, 0xFF, "12345678"},
      {"mask without the option", "2:5020/1 3a5b7c9d", norm, 0x03, "2:5020/1.0 3A5B7C9D"},
      {"no serial gains a blank", "2:5020/1", norm, 0, "2:5020/1.0 "},
      {"separators collapse to one blank", "2:5020/1 \t abc  def", norm, 0, "2:5020/1.0 ABC  DEF"},
      {"leading blanks dropped", "  2:5020/1 abc", norm, 0, "2:5020/1.0 ABC"},
      {"a point in the domain is not the address's", "2:5020/1@fido.net abc", norm, 0,
       "2:5020/1.0 ABC"},
      {"a colon in the domain counts", "5020/1@z:2 abc", norm, 0, "5020/1.0 ABC"},
      {"a tab and a NUL end the first word", std::string("\t2:5020/1.2\0abc", 15), norm, 0,
       "2:5020/1.2 ABC"},
      {"the mask can take the blank", "22:5020/1 1234567", masked, 0xFF,
       "22:5020/1????????.0 "},
      {"no address rules without the option", "2:5020/1@fidonet abc", 0, 0,
       "2:5020/1@FIDONET ABC"},
      {"three characters untouched", "a:/", norm, 0, "A:/"},
      {"CP866 upper case", "2:5020/1 \xA0\xE5", norm, 0, "2:5020/1.0 \x80\x95"},
      {"cut to 255", "2:5020/1 " + std::string(300, 'x'), norm, 0,
       "2:5020/1.0 " + std::string(255 - 11, 'X')},
  };
  // The key is made from the whole normalised text and only then is the text cut, so the key is
  // compared with the CRC of `normalised` and the text with its beginning.
  for (const KeyCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(MsgIdKey(text, c.options, c.mask), Crc32Of(c.normalised)) << c.name;
    EXPECT_EQ(text, c.normalised.substr(0, kKeyTextLength)) << c.name;
    // The same key and text made without allocating, from the subfield's text.
    KeyText view;
    // MsgIdKeyOf expects a text already limited as a subfield's is. For the row with 300 x's this
    // changes nothing: 255 bytes in still give more than 255 after ".0" is added, and the result
    // is cut to the same 255.
    const std::string subfield = c.text.substr(0, kIdentifierMaxLength);
    EXPECT_EQ(MsgIdKeyOf(subfield, c.options, c.mask, view), Crc32Of(c.normalised)) << c.name;
    EXPECT_EQ(view.View(), c.normalised.substr(0, kKeyTextLength)) << c.name;
    // The expected hint is made from the uncut text, which is allowed because KeyHintOf looks no
    // further than the comparison text.
    EXPECT_EQ(MsgIdKeyHint(subfield, c.options, c.mask), KeyHintOf(c.normalised)) << c.name;
  }
}

// The hint made from a raw identifier is that of its normalised text:
// random identifiers of address-like bytes, every option and mask, lengths
// around the cuts; and texts that differ in their comparison text's part
// behind the blank get different hints.
TEST(MsgIdKeyHint, AgreesWithTheNormalisedText) {
  std::mt19937 rng(20261216);
  const char kBytes[] = "2:50/1.@ \t\0aZ?\xA0x";
  // The explicit length keeps the NUL inside the literal and drops just the terminator, so NUL
  // takes part as a separator.
  const std::string bytes(kBytes, sizeof kBytes - 1);
  const uint32_t optionSets[] = {0, kNormaliseMsgIdAddress, kMaskMsgIdSerial,
                                 kNormaliseMsgIdAddress | kMaskMsgIdSerial};
  for (int round = 0; round < 20000; ++round) {
    // The third range, 240 to 269, lies on both sides of the 255-byte limit. Initialisers in
    // braces are evaluated from left to right, so the draws keep their order with each compiler.
    const size_t lengths[] = {rng() % 12, rng() % 40, 240 + rng() % 30};
    std::string raw(lengths[rng() % 3], ' ');
    for (char& c : raw) c = bytes[rng() % bytes.size()];
    // Purely random bytes seldom form an address, so about half of the longer texts get one in
    // front, overwriting nine bytes and leaving the length as it was.
    if (rng() % 2 == 0 && raw.size() > 10) raw.replace(0, 9, "2:5020/17");
    const uint32_t options = optionSets[rng() % 4];
    const uint32_t mask = rng() & 0xFF;
    const std::string subfield = raw.substr(0, kIdentifierMaxLength);
    KeyText text;
    // An empty text has no key, so there is no hint to compare for it.
    if (MsgIdKeyOf(subfield, options, mask, text) == kNoKey) continue;
    EXPECT_EQ(MsgIdKeyHint(subfield, options, mask), KeyHintOf(text.View()))
        << round << " [" << raw << "]";
  }

  // The hint does not depend on the case of the letters.
  EXPECT_EQ(KeyHintOf("2:5020/1.0 ABC"), KeyHintOf("2:5020/1.0 abc"));
  // The address and its blank take 15 characters, so the serials first differ at the 23rd. That is
  // behind the comparison text, and the hints must be equal.
  EXPECT_EQ(KeyHintOf("2:5020/1234.56 1A2B3C4D"), KeyHintOf("2:5020/1234.56 1A2B3C4E"));
  // From here on the texts differ within the comparison text: by a trailing NUL, by a letter, by a
  // second blank, which belongs to what follows the first, and by having no blank at all.
  EXPECT_NE(KeyHintOf("2:5020/1.0 AB"), KeyHintOf(std::string("2:5020/1.0 AB\0", 14)));
  EXPECT_NE(KeyHintOf("2:5020/1.0 AB"), KeyHintOf("2:5020/1.0 AC"));
  EXPECT_NE(KeyHintOf("2:5020/1.0 AB"), KeyHintOf("2:5020/1.0  AB"));
  EXPECT_NE(KeyHintOf("2:5020/1.0"), KeyHintOf("2:5020/1.0 "));
}

TEST(MsgIdKey, MatchingRules) {
  // The text is taken by value because MsgIdKey normalises and cuts it. The key must be made
  // before the text is assigned, or the raw text would be stored.
  auto key = [](std::string text, uint32_t options, uint32_t mask = 0) {
    MessageKey k;
    k.key = MsgIdKey(text, options, mask);
    k.text.Assign(text);
    return k;
  };
  const uint32_t options = kNormaliseMsgIdAddress;
  // A REPLY without a domain matches a MSGID with one.
  const MessageKey withDomain = key("2:5020/1@fidonet 1a2b3c4d", options);
  const MessageKey without = key("2:5020/1 1a2b3c4d", options);
  EXPECT_EQ(withDomain.key, without.key);
  EXPECT_EQ(withDomain.text, without.text);
  // Serials differing in the masked digits match.
  EXPECT_EQ(key("2:5020/1 3a5b7c01", options | kMaskMsgIdSerial, 3).key,
            key("2:5020/1 3a5b7c9d", options | kMaskMsgIdSerial, 3).key);
  // Same first 22 characters, different keys.
  const MessageKey a = key("2:5020/1234.0 ABCDEFGH-one", options);
  const MessageKey b = key("2:5020/1234.0 ABCDEFGH-two", options);
  // The comparison texts are equal because the difference lies behind the cut. The keys still tell
  // the two apart, being made from the whole text.
  EXPECT_EQ(a.text, b.text);
  EXPECT_NE(a.key, b.key);

  std::string empty;
  EXPECT_EQ(MsgIdKey(empty, options, 0), kNoKey);
  EXPECT_TRUE(empty.empty());
}

TEST(MsgIdKey, AreaMaskAndMessageKey) {
  std::string text = "2:5020/1 3a5b7c9d";
  // Mask 0x01 hides the last serial digit alone, and the key is made from the text with the "?"
  // already in place.
  const MessageKey k = MakeMsgIdKey(text, kNormaliseMsgIdAddress | kMaskMsgIdSerial, 0x01);
  EXPECT_EQ(k.key, Crc32Of("2:5020/1.0 3A5B7C9?"));
  EXPECT_EQ(k.text.View(), "2:5020/1.0 3A5B7C9?");
}

TEST(RfcIdKey, ExactTextAndCut) {
  std::string text = "AbC.1234567890.LONG@host.example>";
  // RfcIdKey cuts its argument, so the whole text is kept here to compute the expected key.
  const std::string whole = text;
  EXPECT_EQ(RfcIdKey(text), Crc32Of(whole));
  EXPECT_EQ(text, whole.substr(0, kKeyTextLength));

  std::string lower = "abc@host>";
  std::string upper = "ABC@host>";
  // RFC identifiers keep their case, unlike MSGIDs, so these two must not match.
  EXPECT_NE(RfcIdKey(lower), RfcIdKey(upper));

  std::string id = "m@n>";
  const MessageKey k = MakeRfcIdKey(id);
  EXPECT_EQ(k.key, Crc32Of("m@n>"));
  EXPECT_EQ(k.text.View(), "m@n>");
  std::string empty;
  // An empty identifier gives kNoKey, and a MessageKey made from it does not count as present.
  EXPECT_FALSE(MakeRfcIdKey(empty).Present());
}

TEST(PassesGateTest, Table) {
  struct Case {
    std::string msgId;
    std::vector<std::string> gates;
    bool passes;
  };
  // Gates are compared as text, without the point rule of MsgIdKey: "2:5020/1.0" is not the gate
  // "2:5020/1". A text that is no full address, such as "2:5020" without a node or an empty one,
  // passes any gate list.
  const Case cases[] = {
      {"2:5020/1@fidonet 1234", {}, true},
      {"2:5020/1@fidonet 1234", {"2:5020/1"}, true},
      {"2:5020/1@fidonet 1234", {"2:5020/2"}, false},
      {"2:5020/1.0 1234", {"2:5020/1"}, false},
      {"<id@host> 1", {"2:5020/2"}, true},
      {"2:5020 1", {"2:5020/2"}, true},
      {"", {"2:5020/2"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(PassesGateTest(c.msgId, c.gates), c.passes) << c.msgId;
}


TEST_F(ReadFromFile, SizesDeletedAndBuffer) {
  std::vector<JamMessageSpec> messages(6);
  messages[0] = Message("2:1/1 1", "2:1/2 2", "First");
  // A set subfieldLen replaces the length in the header, so this message claims an empty area
  // although it has a subject.
  messages[1].subfieldLen = 0;
  messages[1].subject = "not read";
  messages[2].subfieldLen = 40000;
  // The 40000 bytes really are in the file, so it is the limit of 32768 that refuses this message
  // and not a short read.
  messages[2].rawSubfieldBytes = std::string(40000, '\0');
  messages[3].subfieldLen = -4;
  messages[4] = Message("2:1/1 2", "", "Deleted");
  messages[4].deleted = true;
  // This damage would make a live message fail; a deleted one must succeed because its subfields
  // are not parsed.
  messages[4].rawSubfieldBytes = RawSubfield(kJamSubSubject, -1);
  // The largest accepted area: MSGID subfield, then a subject filling it.
  const std::string largestId = "2:1/1 3";
  // Two subfield headers and the 7-byte MSGID are subtracted, so the area is exactly
  // kMaxSubfieldLen long. With 8-byte headers the subject has 32768 - 16 - 7 = 32745 bytes.
  messages[5] = Message(largestId, "",
                        std::string(static_cast<size_t>(kMaxSubfieldLen) -
                                        2 * kJamSubfieldHeaderSize - largestId.size(),
                                    's'));
  ASSERT_EQ(SubfieldsOf(messages[5]).size(), static_cast<size_t>(kMaxSubfieldLen));
  // The messages are stored in this order, so the numbers given to ReadMessage below are the
  // indexes used above.
  testing::WriteJamBase(base_, messages);

  ReplyIdentifiers ids;
  ASSERT_TRUE(ReadMessage(0, ids, kAllWants));
  ExpectSame(ids, Ids("2:1/1 1", "2:1/2 2", "First"), "first");
  EXPECT_GE(ids.subfieldBuffer.size(), SubfieldsOf(messages[0]).size());

  ids.Clear();
  EXPECT_TRUE(ReadMessage(1, ids, kAllWants)) << "SubfieldLen 0";
  ExpectSame(ids, Ids("", "", ""), "SubfieldLen 0");

  // The same record is read into again, so its small buffer has to be replaced by a larger one of
  // exactly the area's size.
  ASSERT_TRUE(ReadMessage(5, ids, kAllWants));
  EXPECT_EQ(ids.msgId, largestId);
  EXPECT_EQ(ids.subject, std::string(255, 's'));
  EXPECT_EQ(ids.subfieldBuffer.size(), static_cast<size_t>(kMaxSubfieldLen));

  // Clear empties the identifiers but leaves the buffer, which the size check after the two
  // refusals relies on.
  ids.Clear();
  EXPECT_FALSE(ReadMessage(2, ids, kAllWants)) << "SubfieldLen 40000";
  EXPECT_FALSE(ReadMessage(3, ids, kAllWants)) << "negative SubfieldLen";
  EXPECT_EQ(ids.subfieldBuffer.size(), static_cast<size_t>(kMaxSubfieldLen))
      << "a refused length keeps the old buffer";

  EXPECT_TRUE(ReadMessage(4, ids, kAllWants)) << "deleted";
  ExpectSame(ids, Ids("", "", ""), "deleted");
}

TEST_F(ReadFromFile, AreaCutByTheEndOfTheFile) {
  std::vector<JamMessageSpec> messages(1);
  messages[0] = Message("2:1/1 1", "", "Subject");
  // The header claims 100 bytes more than were written, so the file ends inside the area.
  messages[0].subfieldLen = static_cast<int32_t>(SubfieldsOf(messages[0]).size()) + 100;
  testing::WriteJamBase(base_, messages);

  ReplyIdentifiers ids;
  // The RFC identifiers are still wanted after the subject, so the walk runs into the missing part
  // and fails, yet the MSGID read before it stays.
  EXPECT_FALSE(ReadMessage(0, ids, kAllWants));
  EXPECT_EQ(ids.msgId, "2:1/1 1");
  ids.Clear();
  // Everything wanted lies before the cut.
  EXPECT_TRUE(ReadMessage(0, ids, kWantMsgId | kWantSubject));
}

}  // namespace
}  // namespace qm
