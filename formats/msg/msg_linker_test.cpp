// msg_linker_test.cpp -- the *.MSG linker end to end: directories written by
// the fixture writer, linked through LinkMsgArea, reply fields read back.
#include "formats/msg/msg_linker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "config/settings.h"
#include "linking/link_options.h"
#include "formats/msg/msg_format.h"
#include "support/file_faults.h"
#include "support/paths.h"
#include "testing/catalogue_writer.h"
#include "testing/link_fixture.h"
#include "testing/msg_base_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::MsgReplyFields;
using testing::MsgSpec;
using Replies = std::map<int32_t, MsgReplyFields>;

// A MSGID of the fixtures' node with serial n.
std::string Id(int n) {
  char serial[16];
  // The serial is written in hexadecimal, so Id(100) ends in 00000064. The address and its blank
  // take nine characters, which KludgeLinesAreFoundAsWritten relies on when it cuts them off with
  // substr(9).
  std::snprintf(serial, sizeof serial, "%08x", n);
  return std::string("2:5020/1 ") + serial;
}

// An empty msgId or reply makes a message without that kludge. The tests pass number 0 when they
// set fileName themselves, since the number then doesn't name the file.
MsgSpec Message(int32_t number, const std::string& msgId, const std::string& reply = "",
                const std::string& subject = "Subject") {
  MsgSpec desc;
  desc.number = number;
  desc.msgId = msgId;
  desc.reply = reply;
  desc.subject = subject;
  return desc;
}

// Following next-reply numbers from any message ends within the directory's
// size, and every next reply points back through its reply-to number.
void ExpectSoundChains(const Replies& replies) {
  for (const auto& [start, fields] : replies) {
    int32_t at = start;
    size_t steps = 0;
    // A chain of n messages has at most n - 1 links, so more than n steps prove a circle. With two
    // messages pointing at each other the walk stops at three steps and the check below fails,
    // instead of running forever.
    while (steps <= replies.size()) {
      const auto it = replies.find(at);
      if (it == replies.end() || it->second.nextReply == 0) break;
      const auto next = replies.find(it->second.nextReply);
      // A next reply without a file of that number is not an error here: the walk ends at the
      // following lookup. Numbers above 65535 take this way, because the field holds just their
      // low 16 bits.
      if (next != replies.end()) {
        EXPECT_EQ(next->second.replyTo, MsgReplyField(at)) << "message " << it->second.nextReply;
      }
      at = it->second.nextReply;
      ++steps;
    }
    EXPECT_LE(steps, replies.size()) << "next-reply numbers from " << start << " run in a circle";
  }
}

// Keys typed in order; the first quietPolls questions find no key waiting.
class KeyboardScript : public KeyboardInput {
 public:
  explicit KeyboardScript(std::vector<int> keys, int quietPolls = 0)
      : keys_(std::move(keys)), quiet_(quietPolls) {}
  bool KeyPressed() override {
    // Each question uses up one quiet poll, so quietPolls decides at which poll of the linker the
    // first key turns up.
    if (quiet_ > 0) {
      --quiet_;
      return false;
    }
    return next_ < keys_.size();
  }
  // Reading moves on to the next key, while KeyPressed leaves it in place. With the keys used up
  // the answer is 0.
  int ReadKey() override { return next_ < keys_.size() ? keys_[next_++] : 0; }

 private:
  std::vector<int> keys_;
  size_t next_ = 0;
  int quiet_;
};

// The message catalogue is written once for the suite, while the scratch directory, the settings
// and the counters are new for each test. A test writes a base, calls Link, and then compares the
// reply fields in the files, the log text and the counters.
class MsgLinkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    catalogue_ = new testing::ScratchDirectory();
    // The log lines expected by the tests are put together from these texts, blanks and commas
    // included. Numbers 1 and 2 give "2 messages, 1 links.", and "Cannot open" has no leading
    // blank, so it follows the area name directly.
    const std::vector<testing::CatalogueEntry> texts = {
        {1, " messages,"},         {2, " links."},      {3, " subjects,"},
        {4, " subject links."},    {15, " - Escape."},  {16, " - memory "},
        {18, "Damaged message #"}, {36, "Cannot open"}, {38, " in"},
        {39, " - skipped."},       {47, " bytes, kept"}, {52, " messages."}};
    ASSERT_TRUE(testing::WriteCatalogue(catalogue_->File("test.lng"), texts));
  }
  static void TearDownTestSuite() {
    delete catalogue_;
    catalogue_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(run_.catalogue.Init(catalogue_->File("test.lng")));
    run_.settings.ConsoleTitle = false;
    SetArea(base_);
  }

  // Listings kept from this test's directory must not be found by the next test.
  void TearDown() override { ForgetAllDirectoryListings(); }

  void SetArea(const std::string& path) {
    area_.Tag = "FIDO.TEST";
    area_.Path = path;
    area_.BaseType = kBaseMsg;
  }

  // A new run: counts start at 0, the Escape poll is made again from the
  // settings.
  void ResetRun() {
    areasLinked_ = messagesRead_ = linksMade_ = 0;
    run_.escape.reset();
  }

  LinkOptions Options(uint32_t bits) {
    LinkOptions options;
    options.Options = bits;
    return options;
  }

  void Write(const std::vector<MsgSpec>& messages) { testing::WriteMsgBase(base_, messages); }

  // Returns the outcome and adds the counts to the fixture's counters, so a test that links
  // several times calls ResetRun before it looks at them. The listings are dropped first because
  // the tests rewrite the directory between links.
  LinkOutcome Link(uint32_t bits = 9, LinkMode mode = LinkMode::kReplyIds) {
    ForgetAllDirectoryListings();
    // Made anew for each link, so changes a test makes to the settings, the area name or the
    // keyboard take effect.
    LinkContext context = run_.Context(areaName_);
    context.msgToLink = msgToLink_;
    const LinkResult result = LinkMsgArea(area_, mode, Options(bits), context);
    areasLinked_ += result.linked ? 1 : 0;
    messagesRead_ += result.messages;
    linksMade_ += result.links;
    return result.outcome;
  }

  Replies Read() const { return testing::ReadMsgBaseReplies(base_); }
  const std::string& LogText() const { return run_.reporter.lines; }

  static testing::ScratchDirectory* catalogue_;
  testing::ScratchDirectory scratch_;
  // Must stay below scratch_, whose path it is built from: members are initialized in the order of
  // their declaration. The directory itself does not exist until Write is called, and the missing
  // directory test depends on that.
  std::string base_ = scratch_.Path() + "base/";
  testing::LinkRun run_;
  AreaRecord area_;
  std::string areaName_ = "FIDO.TEST";
  std::optional<int32_t> msgToLink_;
  int32_t areasLinked_ = 0;
  int32_t messagesRead_ = 0;
  int32_t linksMade_ = 0;
};

testing::ScratchDirectory* MsgLinkerTest::catalogue_ = nullptr;

// ---- Finding and ordering the message files ---------------------------------------

TEST_F(MsgLinkerTest, ReadsNumberedFilesInNumberOrderOnly) {
  // Neither of the two extra files may be read: one has the right extension but no number, the
  // other a number but a different extension. Both name message 7 as their parent, so reading them
  // would change the chain and the counts.
  MsgSpec readme = Message(0, Id(99), Id(7));
  readme.fileName = "readme.msg";
  readme.replyTo = 5;
  MsgSpec other = Message(0, Id(98), Id(7));
  other.fileName = "5.txt";
  // Message 12 is written before 7 so that the order of writing can't pass for the order of
  // numbers.
  Write({Message(12, Id(12), Id(7)), Message(7, Id(7)), readme, other});
  std::filesystem::create_directories(base_ + "3.msg");  // a directory is no message

  EXPECT_EQ(Link(), LinkOutcome::kDone);

  const Replies replies = Read();
  EXPECT_EQ(replies.at(7), (MsgReplyFields{0, 12}));
  EXPECT_EQ(replies.at(12), (MsgReplyFields{7, 0}));
  // The value 5 set beforehand is still there, which shows that the file was not rewritten. A
  // message that was read and left unlinked would have had it cleared to 0.
  EXPECT_EQ(testing::ReadMsgReplyFields(base_ + "readme.msg"), (MsgReplyFields{5, 0}));
  EXPECT_NE(LogText().find("FIDO.TEST - 2 messages, 1 links."), std::string::npos) << LogText();
  EXPECT_EQ(areasLinked_, 1);
  EXPECT_EQ(messagesRead_, 2);
  EXPECT_EQ(linksMade_, 1);
}

TEST_F(MsgLinkerTest, FileNamesInAnyCaseAndNamesSharingANumber) {
  MsgSpec upper = Message(2, Id(2), Id(1));
  upper.fileName = "2.MSG";
  // "02.msg" reads as 2 as well, but message 2 is the file "2.msg" in any
  // case, read once.
  MsgSpec padded = Message(0, Id(50), Id(1));
  padded.fileName = "02.msg";
  // The values 9 here and 8 below serve as marks: neither is a message of this base, so finding
  // them afterwards shows that the files were left alone.
  padded.nextReply = 9;
  // "4.old.msg" reads as 4, and there is no file "4.msg": nothing to read.
  MsgSpec dotted = Message(0, Id(4), Id(1));
  dotted.fileName = "4.old.msg";
  dotted.nextReply = 8;
  Write({Message(1, Id(1)), upper, padded, dotted});

  EXPECT_EQ(Link(), LinkOutcome::kDone);

  // The upper case file is linked and rewritten under its own spelling, which matters where the
  // file system tells the cases apart.
  EXPECT_EQ(testing::ReadMsgReplyFields(base_ + "2.MSG"), (MsgReplyFields{1, 0}));
  EXPECT_EQ(testing::ReadMsgReplyFields(base_ + "1.msg"), (MsgReplyFields{0, 2}));
  EXPECT_EQ(testing::ReadMsgReplyFields(base_ + "02.msg"), (MsgReplyFields{0, 9}));
  EXPECT_EQ(testing::ReadMsgReplyFields(base_ + "4.old.msg"), (MsgReplyFields{0, 8}));
  EXPECT_EQ(messagesRead_, 2);
}

// A missing directory is not linked (the area stays in the import list); an
// empty one is linked with nothing in it.
TEST_F(MsgLinkerTest, MissingDirectoryIsNotLinkedAndAnEmptyOneIsLinkedWithNothing) {
  // The missing case has to come first, because the second pass creates the directory.
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "empty directory" : "missing directory");
    if (exists) std::filesystem::create_directories(base_);
    ResetRun();
    EXPECT_EQ(Link(), exists ? LinkOutcome::kDone : LinkOutcome::kNotLinked);
    EXPECT_EQ(areasLinked_, exists ? 1 : 0);
    EXPECT_EQ(messagesRead_, 0);
  }
  // This line can come from the empty directory alone, since the missing one ends before a result
  // is reported.
  EXPECT_NE(LogText().find("FIDO.TEST - 0 messages, 0 links."), std::string::npos);
}

TEST_F(MsgLinkerTest, AreaPathWithEnvironmentVariableAndPrimaryBaseName) {
  Write({Message(1, Id(1)), Message(2, Id(2), Id(1))});
  testing::SetVariable("QM_MSG_TEST_BASE", scratch_.Path());
  SetArea("%QM_MSG_TEST_BASE%base");  // no trailing separator: one is added
  // Mixed case on purpose: the tag is compared in upper case, and the log then shows the base's
  // own name in its place.
  areaName_ = "!primaryMsgBase";

  EXPECT_EQ(Link(), LinkOutcome::kDone);
  testing::UnsetVariable("QM_MSG_TEST_BASE");

  EXPECT_EQ(Read().at(2), (MsgReplyFields{1, 0}));
  EXPECT_NE(LogText().find("Primary Msg base - 2 messages, 1 links."), std::string::npos)
      << LogText();
}

// ---- Chains ------------------------------------------------------------------------

TEST_F(MsgLinkerTest, ThreadsBecomeSingleChainsInThreadOrder) {
  struct Case {
    const char* name;
    std::vector<MsgSpec> messages;
    // Maps a message number to its reply-to and next-reply. Reply-to names the message just before
    // it in the chain, not always the one it answers: in the first case message 3 answers 1 but
    // holds 2.
    Replies expected;
    // Counts the neighbours joined in the chains, so four messages in one chain have three links
    // and two chains of two have two.
    int32_t links;
  };
  const std::vector<Case> cases = {
      {"three replies to one message",
       {Message(1, Id(1)), Message(2, Id(2), Id(1)), Message(3, Id(3), Id(1)),
        Message(4, Id(4), Id(1))},
       {{1, {0, 2}}, {2, {1, 3}}, {3, {2, 4}}, {4, {3, 0}}},
       3},
      {"a reply to a reply comes right after it",
       {Message(1, Id(1)), Message(2, Id(2), Id(1)), Message(3, Id(3), Id(2)),
        Message(4, Id(4), Id(1))},
       {{1, {0, 2}}, {2, {1, 3}}, {3, {2, 4}}, {4, {3, 0}}},
       3},
      {"two threads stay apart",
       {Message(1, Id(1)), Message(2, Id(2)), Message(3, Id(3), Id(2)), Message(4, Id(4), Id(1))},
       {{1, {0, 4}}, {2, {0, 3}}, {3, {2, 0}}, {4, {1, 0}}},
       2},
      {"a reply to a missing message and a message without kludges stay unlinked",
       {Message(1, Id(1)), Message(2, "", ""), Message(3, Id(3), Id(77))},
       {{1, {0, 0}}, {2, {0, 0}}, {3, {0, 0}}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the case before would otherwise be linked along with the new ones.
    std::filesystem::remove_all(base_);
    Write(c.messages);
    ResetRun();
    EXPECT_EQ(Link(), LinkOutcome::kDone);
    EXPECT_EQ(Read(), c.expected);
    EXPECT_EQ(linksMade_, c.links);
  }
}

TEST_F(MsgLinkerTest, OldReplyFieldsAreReplacedAndClearedWhenUnlinked) {
  // Message 3 has no parent and no reply, so both of its old numbers must become 0. Message 2 has
  // its old 9 replaced by 1.
  MsgSpec stale = Message(3, Id(3));
  stale.replyTo = 40;
  stale.nextReply = 41;
  MsgSpec reply = Message(2, Id(2), Id(1));
  reply.replyTo = 9;
  Write({Message(1, Id(1)), reply, stale});

  EXPECT_EQ(Link(), LinkOutcome::kDone);

  EXPECT_EQ(Read(), (Replies{{1, {0, 2}}, {2, {1, 0}}, {3, {0, 0}}}));
}

TEST_F(MsgLinkerTest, LinksThatWouldCloseACircleAreNotMade) {
  struct Case {
    const char* name;
    std::vector<MsgSpec> messages;
    // In each case one link fewer than there are replies: the one that would close the circle is
    // refused. The ring below a thread has four replies, from 2, 3, 4 and 5, and gets three links.
    int32_t links;
  };
  const std::vector<Case> cases = {
      {"two messages answering each other",
       {Message(1, Id(1), Id(2)), Message(2, Id(2), Id(1))},
       1},
      {"a message answering itself", {Message(1, Id(1), Id(1))}, 0},
      {"three messages in a ring",
       {Message(1, Id(1), Id(3)), Message(2, Id(2), Id(1)), Message(3, Id(3), Id(2))},
       2},
      {"a ring below an ordinary thread",
       {Message(1, Id(1)), Message(2, Id(2), Id(1)), Message(3, Id(3), Id(4)),
        Message(4, Id(4), Id(3)), Message(5, Id(5), Id(3))},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base_);
    Write(c.messages);
    ResetRun();
    EXPECT_EQ(Link(), LinkOutcome::kDone);
    EXPECT_EQ(linksMade_, c.links);
    // The cases check the count and the soundness of the chains but not the exact fields. Which
    // link of a ring is dropped depends on the order in which the messages are visited.
    ExpectSoundChains(Read());
  }
  // The pair: message 2 (visited first) is linked under 1; the link back fails.
  std::filesystem::remove_all(base_);
  Write(cases[0].messages);
  Link();
  EXPECT_EQ(Read(), (Replies{{1, {0, 2}}, {2, {1, 0}}}));
}

TEST_F(MsgLinkerTest, OrphansAnsweringOneMissingMessageAreChainedWhenAsked) {
  const std::vector<MsgSpec> fido = {Message(3, Id(3), Id(100)), Message(5, Id(5), Id(100)),
                                     Message(7, Id(7), Id(100)), Message(8, Id(8), Id(200))};
  std::vector<MsgSpec> gated;
  // The same four orphans as above, but they name their missing parents by RFC references and have
  // no REPLY. The expected chain is therefore the same one.
  for (int32_t n : {3, 5, 7, 8}) {
    MsgSpec desc = Message(n, Id(n));
    desc.rfcReferences = n == 8 ? "<other@gate.example>" : "<gone@gate.example>";
    gated.push_back(desc);
  }
  struct Case {
    const char* name;
    // A reference, so the cases share the two lists declared above, which outlive them.
    const std::vector<MsgSpec>& messages;
    uint32_t options;
    Replies expected;
  };
  // Messages 3, 5 and 7 answer the same missing message and form the chain 7, 3, 5. Message 8 is
  // the only one to answer its missing parent, so there is nothing to join it to.
  const std::vector<Case> cases = {
      {"not asked for", fido, 9, {{3, {0, 0}}, {5, {0, 0}}, {7, {0, 0}}, {8, {0, 0}}}},
      // The first orphan met (the highest number) becomes the others' parent.
      {"by REPLY", fido, 9 | kChainOrphans, {{3, {7, 5}}, {5, {3, 0}}, {7, {0, 3}}, {8, {0, 0}}}},
      {"by RFC references", gated, 9 | kChainOrphans | kUseRfcIds,
       {{3, {7, 5}}, {5, {3, 0}}, {7, {0, 3}}, {8, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base_);
    Write(c.messages);
    EXPECT_EQ(Link(c.options), LinkOutcome::kDone);
    EXPECT_EQ(Read(), c.expected);
  }
}

TEST_F(MsgLinkerTest, AreaOptionsReachTheKeysAndTheSubjects) {
  struct Case {
    const char* name;
    LinkMode mode;
    uint32_t options;
    uint32_t softMask;
    std::string charPairs;
    std::vector<MsgSpec> messages;
    bool linked;
  };
  // The serials differ in their last two digits, so the link depends on the mask. The domain in
  // the reply must not prevent it.
  const std::vector<MsgSpec> serials = {Message(1, "2:5020/1 3a5b7c9d"),
                                        Message(2, Id(2), "2:5020/1@fidonet 3a5b7c00")};
  // These differ in one letter once the reply prefix and the blanks are gone. They count as the
  // same subject only when the character pair is given.
  const std::vector<MsgSpec> subjects = {Message(1, "", "", "Hello"),
                                         Message(2, "", "", "Re:  xello")};
  const std::vector<Case> cases = {
      {"serial digits masked", LinkMode::kReplyIds, 9 | kMaskMsgIdSerial, 0x103, "", serials, true},
      {"serial digits compared", LinkMode::kReplyIds, 9 | kMaskMsgIdSerial, 0, "", serials, false},
      {"subject characters translated", LinkMode::kSubject, 1 | kTranslateSubjectChars, 0, "xH",
       subjects, true},
      {"subject characters kept", LinkMode::kSubject, 1 | kTranslateSubjectChars, 0, "", subjects,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base_);
    Write(c.messages);
    // Calls LinkMsgArea directly, since Link passes on nothing but the option bits. For that
    // reason the listings are dropped and the context is made here as well.
    LinkOptions options = Options(c.options);
    options.SoftMsgIdMask = c.softMask;
    options.CharPairs = c.charPairs;
    ForgetAllDirectoryListings();
    LinkContext context = run_.Context(areaName_);
    EXPECT_EQ(LinkMsgArea(area_, c.mode, options, context).outcome, LinkOutcome::kDone);
    EXPECT_EQ(Read().at(2).replyTo, c.linked ? 1 : 0);
  }
}

TEST_F(MsgLinkerTest, KludgeLinesAreFoundAsWritten) {
  struct Case {
    const char* name;
    std::string body;  // the text of message 2 (which has no kludges of its own)
    bool linked;
  };
  // The escape ends before the R because R is no hexadecimal digit. A keyword that begins with A
  // to F would be swallowed by the escape and would need a literal of its own.
  const std::string reply = "\x01REPLY: " + Id(1);
  // Kludges are looked for from the start of the text up to the first line that is neither empty
  // nor a kludge. CR, LF and both together end a line, so the last cases fail by their position or
  // their keyword and not by their line ends.
  const std::vector<Case> cases = {
      {"plain", reply + "\rText\r", true},
      {"keyword in lower case", "\x01reply: " + Id(1) + "\r", true},
      {"no blank after the colon", "\x01REPLY:" + Id(1) + "\r", true},
      {"with the address's domain", "\x01REPLY: 2:5020/1@fidonet " + Id(1).substr(9) + "\r", true},
      {"after other kludges", "\x01PID: x\r\x01MSGID: 1:2/3 4\r" + reply + "\r", true},
      {"after empty lines", "\r\n\r" + reply + "\r", true},
      {"LF line ends", "\x01PID: x\n" + reply + "\nText\n", true},
      {"CR LF line ends", "\x01PID: x\r\n" + reply + "\r\nText\r\n", true},
      {"after the first text line", "Text\r" + reply + "\r", false},
      {"another keyword that begins alike", "\x01REPLYTO: " + Id(1) + "\r", false},
      {"behind a long text line", std::string(300, 'x') + "\r" + reply + "\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base_);
    // Written without kludges of its own, so the text under test is the only place where a REPLY
    // can come from.
    MsgSpec child = Message(2, "");
    child.body = c.body;
    Write({Message(1, Id(1)), child});
    EXPECT_EQ(Link(), LinkOutcome::kDone);
    EXPECT_EQ(Read().at(2).replyTo, c.linked ? 1 : 0);
  }
}

TEST_F(MsgLinkerTest, GatedMailIsLinkedByItsRfcIdentifiers) {
  std::string longReferences;
  // Thirty older identifiers come to 680 characters, and the one that matters stands behind them.
  // A reader that kept just the beginning of the line would miss it.
  for (int i = 0; i < 30; ++i) longReferences += "<older" + std::to_string(i) + "@gate.example> ";
  longReferences += "<root@gate.example>";
  struct Case {
    const char* name;
    uint32_t options;
    MsgSpec child;
    bool linked;
  };
  // The child has a MSGID but no REPLY, so a link can come only from the RFC lines.
  auto child = [](const std::string& references, const std::string& inReplyTo) {
    MsgSpec desc = Message(2, Id(2));
    desc.rfcReferences = references;
    desc.rfcInReplyTo = inReplyTo;
    return desc;
  };
  // The parent is the last complete identifier of the references. In the third case "<cut@" has no
  // closing bracket, so the one before it is taken.
  const std::vector<Case> cases = {
      {"last of the references", 9 | kUseRfcIds, child("<a@b.example> <root@gate.example>", ""),
       true},
      {"in-reply-to", 9 | kUseRfcIds, child("", "<root@gate.example>"), true},
      {"a cut last reference is passed over", 9 | kUseRfcIds,
       child("<a@b.example> <root@gate.example> <cut@", ""), true},
      {"references longer than a line buffer", 9 | kUseRfcIds, child(longReferences, ""), true},
      {"not asked for", 9, child("<root@gate.example>", ""), false},
      {"another message", 9 | kUseRfcIds, child("<other@gate.example>", ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base_);
    MsgSpec root = Message(1, Id(1));
    root.rfcMessageId = "<root@gate.example>";
    Write({root, c.child});
    EXPECT_EQ(Link(c.options), LinkOutcome::kDone);
    EXPECT_EQ(Read().at(2).replyTo, c.linked ? 1 : 0);
    // Checks the other end of the link too, since a link is two fields in two files.
    EXPECT_EQ(Read().at(1).nextReply, c.linked ? 2 : 0);
  }
}

TEST_F(MsgLinkerTest, UnlinkedMessagesAreLinkedBySubjectWhenAsked) {
  MsgSpec hello = Message(1, Id(1), "", "Hello");
  MsgSpec plain = Message(2, "", "", "Re: Hello");
  // Names a parent that is not in the base. It has a reply identifier, so the plain subject pass
  // leaves it alone, and another option is needed to include it.
  MsgSpec orphan = Message(3, Id(3), Id(77), "Re: Hello");
  MsgSpec lone = Message(4, "", "", "Something else");
  struct Case {
    const char* name;
    uint32_t options;
    Replies expected;
  };
  // With both options message 3 goes behind 2 and not behind 1, because 2 is the latest earlier
  // message with that subject. Message 4 shares its subject with no other and stays unlinked.
  const std::vector<Case> cases = {
      {"not asked for", 9, {{1, {0, 0}}, {2, {0, 0}}, {3, {0, 0}}, {4, {0, 0}}}},
      {"messages without a reply identifier",
       9 | kLinkUnlinkedBySubject,
       {{1, {0, 2}}, {2, {1, 0}}, {3, {0, 0}}, {4, {0, 0}}}},
      {"also messages whose parent is missing",
       9 | kLinkUnlinkedBySubject | kSubjectPassTakesUnparented,
       {{1, {0, 2}}, {2, {1, 3}}, {3, {2, 0}}, {4, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base_);
    Write({hello, plain, orphan, lone});
    EXPECT_EQ(Link(c.options), LinkOutcome::kDone);
    EXPECT_EQ(Read(), c.expected);
  }
}

TEST_F(MsgLinkerTest, SubjectPassNeverLinksAThreadUnderItself) {
  // 2 answers 1 by its identifiers; 1 has no parent and the subject of its own
  // reply, so the only earlier message with its subject is in its thread.
  Write({Message(1, Id(1), "", "Re: Topic"), Message(2, Id(2), Id(1), "Topic"),
         Message(3, "", "", "Topic")});
  EXPECT_EQ(Link(9 | kLinkUnlinkedBySubject), LinkOutcome::kDone);
  const Replies replies = Read();
  ExpectSoundChains(replies);
  EXPECT_EQ(replies.at(1).replyTo, 0);
  // Message 3 joins the end of the thread, which gives the chain 1, 2, 3 with message 1 still at
  // its head.
  EXPECT_EQ(replies.at(3).replyTo, 2);
}

TEST_F(MsgLinkerTest, SubjectModeLinksEachMessageToTheLatestWithItsSubject) {
  Write({Message(1, "", "", "Hello"), Message(2, "", "", "Re: Hello"), Message(3, "", "", "Other"),
         Message(4, "", "", "RE: Hello")});
  EXPECT_EQ(Link(9, LinkMode::kSubject), LinkOutcome::kDone);
  // Message 4 points to 2, the latest before it with the subject, and not to 1 where the subject
  // began. Reply prefixes are dropped in either case, which leaves two distinct subjects for the
  // log line.
  EXPECT_EQ(Read(), (Replies{{1, {0, 2}}, {2, {1, 4}}, {3, {0, 0}}, {4, {2, 0}}}));
  EXPECT_NE(LogText().find("FIDO.TEST - 2 subjects, 2 subject links."), std::string::npos)
      << LogText();
  EXPECT_EQ(messagesRead_, 4);
}

TEST_F(MsgLinkerTest, ResultLineOfTheExampleThread) {
  Write(
      {Message(1, "", "", "Hello"), Message(2, "", "", "Re: Hello"), Message(3, "", "", "Other")});
  EXPECT_EQ(Link(9, LinkMode::kSubject), LinkOutcome::kDone);
  // Two subjects but one link: "Other" stands alone, and the first "Hello" has nothing before it.
  EXPECT_EQ(Read(), (Replies{{1, {0, 2}}, {2, {1, 0}}, {3, {0, 0}}}));
  EXPECT_NE(LogText().find("FIDO.TEST - 2 subjects, 1 subject links."), std::string::npos);
}

// ---- Write-back ----------------------------------------------------------------------

TEST_F(MsgLinkerTest, SecondRunRewritesNothing) {
  for (const LinkMode mode : {LinkMode::kReplyIds, LinkMode::kSubject}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::filesystem::remove_all(base_);
    std::vector<MsgSpec> messages;
    // Numbers above 65535 matter here. The header keeps 1 for 65537 and 0 for 131072, so comparing
    // it with the full numbers would find a difference on each run and rewrite those files.
    for (int32_t n : {1, 2, 3, 65537, 65538, 131072, 70000}) {
      messages.push_back(Message(n, Id(n), n == 1 ? "" : Id(1), n == 1 ? "Topic" : "Re: Topic"));
    }
    Write(messages);
    EXPECT_EQ(Link(9, mode), LinkOutcome::kDone);

    std::map<std::string, std::string> bytes;
    std::map<std::string, std::filesystem::file_time_type> times;
    // Two days back is far beyond the step of any file time, so a rewrite in the second run can't
    // go unnoticed.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    for (const auto& entry : std::filesystem::directory_iterator(base_)) {
      const std::string name = entry.path().filename().string();
      std::filesystem::last_write_time(entry.path(), old);
      // As the file system keeps it (Windows' C runtime sets whole seconds).
      times[name] = std::filesystem::last_write_time(entry.path());
      // The bytes are compared as well as the times, which also covers a change that happened to
      // keep the time.
      bytes[name] = scratch_.ReadFile("base/" + name);
    }
    EXPECT_EQ(Link(9, mode), LinkOutcome::kDone);
    for (const auto& entry : std::filesystem::directory_iterator(base_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(std::filesystem::last_write_time(entry.path()), times[name]) << name;
      EXPECT_EQ(scratch_.ReadFile("base/" + name), bytes[name]) << name;
    }
  }
}

TEST_F(MsgLinkerTest, NumbersAboveTheFieldRangeKeepTheirLowBits) {
  Write({Message(65537, Id(1)), Message(65538, Id(2), Id(1)), Message(200000, Id(3), Id(2))});
  EXPECT_EQ(Link(), LinkOutcome::kDone);
  // The keys are full numbers and the values are what the fields hold: 65537 becomes 1, 65538
  // becomes 2 and 200000 becomes 3392.
  EXPECT_EQ(Read(), (Replies{{65537, {0, 2}}, {65538, {1, 200000 & 0xFFFF}}, {200000, {2, 0}}}));
}

TEST_F(MsgLinkerTest, OnlyTheReplyFieldsOfAHeaderChange) {
  MsgSpec root = Message(1, Id(1), "", "Topic");
  root.attributes = 0x1234;
  MsgSpec reply = Message(2, Id(2), Id(1), "Re: Topic");
  reply.body = "Line one\rLine two\r";
  Write({root, reply});
  const std::string before1 = scratch_.ReadFile("base/1.msg");
  const std::string before2 = scratch_.ReadFile("base/2.msg");

  EXPECT_EQ(Link(), LinkOutcome::kDone);

  const std::string after1 = scratch_.ReadFile("base/1.msg");
  const std::string after2 = scratch_.ReadFile("base/2.msg");
  ASSERT_EQ(after1.size(), before1.size());
  ASSERT_EQ(after2.size(), before2.size());
  for (size_t i = 0; i < after1.size(); ++i) {
    // The field is two bytes with the low one first. The new value 2 fits in the low byte, and the
    // high byte was 0 before, so one byte of the file differs.
    if (i == kMsgNextReplyOffset) {
      EXPECT_EQ(after1[i], 2);
    } else {
      EXPECT_EQ(after1[i], before1[i]) << "byte " << i;
    }
  }
  for (size_t i = 0; i < after2.size(); ++i) {
    // Message 2 is the last of the chain, so its reply-to changes to 1 and its next-reply stays 0.
    if (i == kMsgReplyToOffset) {
      EXPECT_EQ(after2[i], 1);
    } else {
      EXPECT_EQ(after2[i], before2[i]) << "byte " << i;
    }
  }
}

// Files that cannot be opened for writing (read-only files, a disk that
// refuses) are reported one by one and count no links; the area counts as
// not linked.
TEST_F(MsgLinkerTest, FilesThatCannotBeOpenedForWritingCountNoLinks) {
  const std::vector<MsgSpec> thread = {Message(1, Id(1), "", "Topic"),
                                       Message(2, Id(2), Id(1), "Re: Topic")};
  // A whole run opens each file to read it, then each file it writes.
  Write(thread);
  int64_t opens;
  {
    // Counts the file operations while it is in scope. The first run finds out how many opens
    // there are, so that the second can refuse exactly those made for writing.
    fs::ScopedFileFaults counting;
    EXPECT_EQ(Link(), LinkOutcome::kDone);
    opens = counting.Calls(fs::FileOp::kOpen);
  }
  // Two messages opened twice each. If this number changes, the third open below is no longer the
  // first one for writing, hence the ASSERT.
  ASSERT_EQ(opens, 4);
  std::filesystem::remove_all(base_);
  Write(thread);
  const std::string before1 = scratch_.ReadFile("base/1.msg");
  const std::string before2 = scratch_.ReadFile("base/2.msg");
  ResetRun();
  run_.reporter.lines.clear();
  {
    // Opens 1 and 2 read the messages and pass. From the third on they are refused, which hits
    // both headers.
    fs::ScopedFileFaults refused({{fs::FileOp::kOpen, 3, EACCES, -1, true}});
    EXPECT_EQ(Link(), LinkOutcome::kNotLinked);
  }
  EXPECT_EQ(messagesRead_, 2);
  // The one link is taken off once, although both of its headers failed. The messages still count
  // as read.
  EXPECT_EQ(linksMade_, 0);
  EXPECT_EQ(scratch_.ReadFile("base/1.msg"), before1);
  EXPECT_EQ(scratch_.ReadFile("base/2.msg"), before2);
  // The whole log is compared, so an extra line would show as well. Each refused file has a line
  // of its own, and the result line follows with the corrected count.
  EXPECT_EQ(LogText(), "FIDO.TESTCannot open " + base_ + "1.msg\nFIDO.TESTCannot open " + base_ +
                           "2.msg\nFIDO.TEST - 2 messages, 0 links.\n");
}

// ---- Hostile and damaged files ---------------------------------------------------

TEST_F(MsgLinkerTest, ShortFilesAreReportedAndLeftAlone) {
  MsgSpec empty = Message(3, Id(3), Id(1));
  // The three cuts surround the limit: nothing at all, one byte less than a header, and exactly a
  // header. The last is a valid message without text.
  empty.cutTo = 0;
  MsgSpec cut = Message(5, Id(5), Id(1));
  cut.cutTo = static_cast<int32_t>(kMsgHeaderSize) - 1;
  MsgSpec headerOnly = Message(6, "", "");
  headerOnly.body.clear();
  headerOnly.cutTo = static_cast<int32_t>(kMsgHeaderSize);
  // Ends as 0 although the message links to nothing, which shows that a file of just a header is
  // read and written like the others.
  headerOnly.replyTo = 3;
  Write({Message(1, Id(1)), Message(2, Id(2), Id(1)), empty, cut, headerOnly,
         Message(7, Id(7), Id(1))});
  const std::string cutBytes = scratch_.ReadFile("base/5.msg");

  EXPECT_EQ(Link(), LinkOutcome::kDone);

  const std::string log = LogText();
  EXPECT_NE(log.find("FIDO.TEST: Damaged message #3 in " + base_ + "3.msg - skipped."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Damaged message #5 in"), std::string::npos);
  EXPECT_EQ(log.find("Damaged message #6"), std::string::npos);
  EXPECT_EQ(scratch_.ReadFile("base/5.msg"), cutBytes);
  EXPECT_EQ(scratch_.ReadFile("base/3.msg"), "");
  const Replies replies = Read();
  EXPECT_EQ(replies.at(1), (MsgReplyFields{0, 2}));
  // Message 7 comes right after 2 because the damaged 3 and 5, which answer 1 as well, never enter
  // the chain.
  EXPECT_EQ(replies.at(2), (MsgReplyFields{1, 7}));
  EXPECT_EQ(replies.at(6), (MsgReplyFields{0, 0}));
  EXPECT_EQ(replies.at(7), (MsgReplyFields{2, 0}));
  // Messages 1, 2, 6 and 7 are counted and the two damaged ones are not.
  EXPECT_NE(log.find("FIDO.TEST - 4 messages, 2 links."), std::string::npos);
}

TEST_F(MsgLinkerTest, HostileTextsNeitherCrashNorLink) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(4711);
  std::vector<MsgSpec> messages = {Message(1, Id(1))};
  for (int32_t n = 2; n < 40; ++n) {
    MsgSpec desc = Message(n, "", "");
    std::string body;
    const size_t length = random() % 3000;
    for (size_t i = 0; i < length; ++i) {
      // Five of the sixteen values give the bytes that matter to a reader of kludge lines, so they
      // turn up far more often than among evenly spread bytes. The rest may be any byte.
      const uint32_t r = random() % 16;
      body += r == 0   ? '\x01'
              : r == 1 ? '\r'
              : r == 2 ? '\n'
              : r == 3 ? '\0'
              : r == 4 ? ':'
                       : static_cast<char>(random());
    }
    desc.body = body;
    // Letters repeat after 26 messages, so 2 and 28 share a subject. The subject links therefore
    // have something to join.
    desc.subject = std::string(72, static_cast<char>('A' + n % 26));  // no terminating NUL
    desc.kludges = {"MSGID:", "REPLY", "RFC-References: " + std::string(600, '<'),
                    "RFC-Message-ID: " + std::string(400, '>')};
    messages.push_back(desc);
  }
  Write(messages);
  for (const uint32_t options :
       {9u, 9u | kUseRfcIds | kChainOrphans | kLinkUnlinkedBySubject, 0x7FFu}) {
    SCOPED_TRACE(options);
    EXPECT_EQ(Link(options), LinkOutcome::kDone);
    ExpectSoundChains(Read());
    // Runs on the files the reply identifier run has just rewritten, so old fields from one mode
    // must not spoil the chains of the other.
    EXPECT_EQ(Link(options, LinkMode::kSubject), LinkOutcome::kDone);
    ExpectSoundChains(Read());
  }
}

// ---- Limits, Escape and the fast lookup --------------------------------------------

TEST_F(MsgLinkerTest, MsgToLinkLimitsTheRecordsReadPerDirectory) {
  struct Case {
    std::optional<int32_t> msgToLink;
    uint32_t options;
    int32_t read;
  };
  // With RFC identifiers 50 messages fill the limit of 100 records. A limit of 101 leaves room to
  // begin the 51st message, which is then taken with both of its records.
  const std::vector<Case> cases = {
      {100, 9, 100},
      {std::nullopt, 9, 150},
      // RFC records count too: two records for every message.
      {100, 9 | kUseRfcIds, 50},
      {101, 9 | kUseRfcIds, 51},
  };
  std::vector<MsgSpec> messages;
  for (int32_t n = 1; n <= 150; ++n) {
    MsgSpec desc = Message(n, Id(n), n > 1 ? Id(n - 1) : "");
    desc.rfcMessageId = "<" + std::to_string(n) + "@gate.example>";
    desc.replyTo = 999;  // stays where the message is not read
    messages.push_back(desc);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.msgToLink.value_or(-1)) + " " + std::to_string(c.options));
    std::filesystem::remove_all(base_);
    Write(messages);
    msgToLink_ = c.msgToLink;
    ResetRun();
    EXPECT_EQ(Link(c.options), LinkOutcome::kDone);
    EXPECT_EQ(messagesRead_, c.read);
    const Replies replies = Read();
    // The last message read is linked to the one before it, so the limit ends the reading without
    // harming what was read. The next message still has its 999.
    EXPECT_EQ(replies.at(c.read).replyTo, c.read - 1);
    // Without a limit message 150 is the last, and there is no following one to look up.
    if (c.read < 150) {
      EXPECT_EQ(replies.at(c.read + 1).replyTo, 999);
    }
  }
}

TEST_F(MsgLinkerTest, EscapeEndsTheAreaWithoutWriting) {
  std::vector<MsgSpec> messages;
  for (int32_t n = 1; n <= 30; ++n) {
    MsgSpec desc = Message(n, Id(n), n > 1 ? Id(1) : "");
    // No message has this number, so a header written in spite of Escape would show at once.
    desc.replyTo = 500;
    messages.push_back(desc);
  }
  Write(messages);
  run_.settings.EscapeAction = kActionEndArea;
  run_.settings.EscapeCheckEvery = 5;
  // The first key is not Escape and must be passed over without hiding the 27 behind it. A poll
  // comes after each five steps, so Escape is met long before the 30 messages are done.
  KeyboardScript keyboard({'a', 27, 'b'});
  run_.keyboardInput = &keyboard;

  EXPECT_EQ(Link(), LinkOutcome::kEscape);

  for (const auto& [number, fields] : Read()) EXPECT_EQ(fields, (MsgReplyFields{500, 0})) << number;
  EXPECT_NE(LogText().find("FIDO.TEST - Escape."), std::string::npos) << LogText();
  EXPECT_EQ(areasLinked_, 0);
}

TEST_F(MsgLinkerTest, EscapeAfterTheAreaStopsTheRunOnlyWhenAsked) {
  for (const int32_t action : {kActionEndArea, kActionEndRun}) {
    SCOPED_TRACE(action);
    std::filesystem::remove_all(base_);
    Write({Message(1, Id(1)), Message(2, Id(2), Id(1))});
    run_.settings.EscapeAction = action;
    run_.settings.EscapeCheckEvery = 0;   // not polled while reading and linking
    // The one quiet answer goes to the poll that LinkMsgArea makes after reading. The key is then
    // found by the question at the very end, after the headers are written.
    KeyboardScript keyboard({27}, 1);  // pressed once reading is over
    run_.keyboardInput = &keyboard;
    // The Escape poll has to be made again, or the second pass would go on with the action and
    // keyboard of the first.
    ResetRun();
    EXPECT_EQ(Link(), action == kActionEndRun ? LinkOutcome::kEscape : LinkOutcome::kDone);
    // The area itself was linked and written either way.
    EXPECT_EQ(areasLinked_, 1);
    EXPECT_EQ(Read().at(2), (MsgReplyFields{1, 0}));
    // The run's own line: the message alone, without the area's name.
    EXPECT_EQ(("\n" + LogText()).find("\n - Escape.") != std::string::npos,
              action == kActionEndRun);
  }
}

TEST_F(MsgLinkerTest, FastLookupLinksLikeTheLinearSearch) {
  std::mt19937 random(20240229);
  std::vector<MsgSpec> messages;
  int32_t number = 0;
  for (int i = 0; i < 400; ++i) {
    // Steps of one to three leave gaps, so some of the replies made below name numbers that no
    // message has.
    number += 1 + static_cast<int32_t>(random() % 3);
    std::string reply;
    const uint32_t kind = random() % 10;
    // The first message is left out because its number may be 1, which would make the remainder
    // below a division by 0. From the second on the result is at least 1 and lies at most 30
    // numbers back.
    if (kind < 6 && i > 0)
      reply = Id(number - 1 - static_cast<int32_t>(random() % std::min(number - 1, 30)));
    if (kind == 6) reply = Id(number + 1 + static_cast<int32_t>(random() % 20));  // a later message
    // The numbers reach 1200 at most, so these parents are certainly missing. Drawing them from 40
    // values lets several orphans share one, which the orphan pass needs.
    if (kind == 7) reply = Id(100000 + static_cast<int32_t>(random() % 40));      // missing ones
    MsgSpec desc = Message(number, Id(number), reply, "Topic " + std::to_string(random() % 25));
    if (random() % 2) desc.subject = "Re: " + desc.subject;
    messages.push_back(desc);
  }
  const uint32_t options = 9 | kChainOrphans | kLinkUnlinkedBySubject | kSubjectPassTakesUnparented;
  Replies results[2];
  int32_t links[2];
  for (int fast = 0; fast < 2; ++fast) {
    std::filesystem::remove_all(base_);
    Write(messages);
    // At 0 the 400 records exceed the threshold and the fast lookup is used. At 1 << 30 they never
    // do, and the linear search runs.
    run_.settings.FastLookupThreshold = fast ? 0 : 1 << 30;
    ResetRun();
    EXPECT_EQ(Link(options), LinkOutcome::kDone);
    results[fast] = Read();
    links[fast] = linksMade_;
    ExpectSoundChains(results[fast]);
  }
  // The same messages are written anew for both runs, so a difference can come only from the way
  // of searching.
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(links[0], links[1]);
  // Makes sure that there was something to compare: two runs that linked next to nothing would
  // agree as well.
  EXPECT_GT(links[0], 200);
}

}  // namespace
}  // namespace qm
