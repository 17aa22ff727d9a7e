// crashmail_concurrency_posix_test.cpp -- Debian's crashmail tosses packet
// after packet into a JAM area while the built quillmar links that area
// again and again: every message arrives once and whole, and the links at
// the end are those of a fresh relink of a copy.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "formats/jam/jam_format.h"
#include "testing/catalogue_writer.h"
#include "testing/config_fixture.h"
#include "testing/jam_base_writer.h"
#include "testing/packet_writer.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

using testing::PacketMessage;

// The path is fixed, and SetUp skips the test when nothing executable is there, so a machine
// without the package reports a skip and not a failure.
constexpr char kCrashMail[] = "/usr/bin/crashmail";
const testing::FidoAddress kUplink{2, 5020, 1, 0};
const testing::FidoAddress kOurs{2, 5020, 9999, 0};
constexpr int kPackets = 40;
constexpr int kPerPacket = 20;
// 40 packets of 20 make 800 messages, numbered 0 to 799. The checks at the end derive their
// expected counts from this product, so the two factors can be changed freely.
constexpr int kMessages = kPackets * kPerPacket;

// The part before the number is nine characters long, and the check at the end cuts off exactly
// nine and subtracts 100000. Change the prefix or the base number here and that parsing must
// follow.
std::string MsgIdOf(int i) { return "2:5020/1 " + std::to_string(100000 + i); }
// The closing full stop matters: the text is searched for as a substring, and without it the body
// of message 1 would also be found in that of message 12.
std::string BodyOf(int i) { return "Body of message " + std::to_string(i) + "."; }

// Message i of the whole toss: threads of up to twelve, replies to the
// thread's root or to the message before, across packets.
PacketMessage Message(int i) {
  // The result depends on i alone, so the check can call this again for the expected subject.
  // Message 12 is a root, 13 replies to 12, 14 to 13 and 15 to 12 again. Message 20 opens the
  // second packet and replies to 19 in the first, so links have to be made across tosses.
  PacketMessage m;
  m.area = "FIDO.BUSY";
  m.msgId = MsgIdOf(i);
  const int root = i - i % 12;
  m.subject = "Thread " + std::to_string(root);
  if (i != root) {
    m.reply = MsgIdOf(i % 2 == 0 ? i - 1 : root);
    m.subject = "Re: " + m.subject;
  }
  m.body = BodyOf(i);
  m.origin = kUplink;
  return m;
}

class CrashMailConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kCrashMail, X_OK) != 0) {
      GTEST_SKIP() << kCrashMail << " is missing (install crashmail)";
    }
    ASSERT_TRUE(dir_.WriteFile("jam/.keep", ""));
    prefs_ = testing::WriteTosserConfiguration(
        kTosserCrashMail, dir_.Path(),
        {{"FIDO.BUSY", dir_.File("jam/busy"), kKindEchomail, kBaseJam, 0, 'A'}});
    ASSERT_FALSE(prefs_.empty());
    ASSERT_TRUE(testing::WriteCatalogue(dir_.File("quillmar.lng"), testing::TestKeyMessages()));
    testing::WriteLines(dir_.File("quillmar.ini"),
                        {"HeaderExtension jhr", "IndexExtension jdx", "ConsoleTitle no"});
  }

  testing::ProgramResult Quillmar(std::vector<std::string> args) {
    args.insert(args.begin(), {"/basedir", dir_.Path()});
    return testing::RunQuillmar(args, dir_.Path());
  }

  testing::ScratchDirectory dir_;
  std::string prefs_;
};

TEST_F(CrashMailConcurrencyTest, TossingWhileLinkingLosesNothingAndLinksAsAFreshRelink) {
  // The tosser thread clears this flag on its way out, also after a packet it could not write, so
  // the linking loop ends either way. The failure list needs no lock: only that thread writes it,
  // and it is read after the join.
  std::atomic<bool> tossing{true};
  std::vector<std::string> tossFailures;
  std::thread tosser([&] {
    for (int p = 0; p < kPackets; ++p) {
      std::vector<PacketMessage> mail;
      for (int i = p * kPerPacket; i < (p + 1) * kPerPacket; ++i) mail.push_back(Message(i));
      char name[16];
      std::snprintf(name, sizeof name, "%08x.pkt", p + 1);
      if (!testing::WritePacket(dir_.File(name), kUplink, kOurs, mail)) {
        tossFailures.push_back("cannot write " + std::string(name));
        break;
      }
      // A toss counts as good only if crashmail exits with 0 and has removed the packet. The
      // packet is written in full before crashmail starts.
      const testing::ProgramResult toss =
          testing::RunProgram(kCrashMail, {"SETTINGS", prefs_, "TOSS"}, dir_.Path());
      if (toss.exitCode != 0 || dir_.Exists(name)) {
        tossFailures.push_back(std::string(name) + ": " + toss.output + toss.errors);
      }
    }
    tossing = false;
  });
  int runs = 0;
  std::vector<std::string> runFailures;
  // Failures are collected here and asserted after the join: a fatal assertion inside the loop
  // would return while the thread is still joinable, which ends the whole process.
  while (tossing) {
    // The base does not exist until crashmail has tossed into the area, so wait for its header
    // file before linking.
    if (!dir_.Exists("jam/busy.jhr")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const testing::ProgramResult run = Quillmar({"/BN", dir_.File("jam/busy")});
    ++runs;
    if (run.exitCode != 0) runFailures.push_back(run.output + run.errors);
  }
  tosser.join();
  ASSERT_TRUE(tossFailures.empty()) << tossFailures.front() << dir_.ReadFile("crashmail.log");
  EXPECT_TRUE(runFailures.empty()) << runFailures.front();
  EXPECT_GE(runs, 2);
  // Mail may have arrived after the last run in the loop, so one more run, with the tosser
  // finished, completes the links.
  const testing::ProgramResult last = Quillmar({"/BN", dir_.File("jam/busy")});
  ASSERT_EQ(last.exitCode, 0) << last.output;

  // Every message once, with its identifier, subject and text.
  const testing::JamReadBase read = testing::ReadJamBase(dir_.File("jam/busy"));
  const std::string text = testing::ReadJamFileBytes(dir_.File("jam/busy.jdt"));
  std::map<std::string, int> seen;
  for (const testing::JamReadMessage& m : read.messages) {
    EXPECT_FALSE(m.subfieldsDamaged);
    std::string msgId, subject;
    for (const auto& subfield : m.subfields) {
      if (subfield.loId == kJamSubMsgId) msgId = subfield.data;
      if (subfield.loId == kJamSubSubject) subject = subfield.data;
    }
    // "2:5020/1 100037" gives 37. An identifier too short to hold a number gives -1 and fails the
    // range check, which is fatal because the number selects the expected message below.
    const auto number = msgId.size() > 9 ? std::stoi(msgId.substr(9)) - 100000 : -1;
    ASSERT_TRUE(number >= 0 && number < kMessages) << msgId;
    EXPECT_EQ(++seen[msgId], 1) << msgId << " twice";
    EXPECT_EQ(subject, Message(number).subject) << msgId;
    // The sum is taken in 64 bits so that a damaged offset and length cannot wrap round and pass
    // the check.
    ASSERT_LE(uint64_t{m.header.Offset} + m.header.TxtLen, text.size()) << msgId;
    EXPECT_NE(text.substr(m.header.Offset, m.header.TxtLen).find(BodyOf(number)), std::string::npos)
        << msgId;
  }
  // No identifier came twice and each is in range, so 800 different ones mean that none is
  // missing.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kMessages));

  // A copy relinked from nothing ("/CLEAN") gets the same links.
  std::filesystem::create_directories(dir_.File("copy"));
  for (const char* ext : {".jhr", ".jdx", ".jdt", ".jlr"}) {
    if (dir_.Exists(std::string("jam/busy") + ext)) {
      std::filesystem::copy_file(dir_.File(std::string("jam/busy") + ext),
                                 dir_.File(std::string("copy/busy") + ext));
    }
  }
  const testing::ProgramResult fresh = Quillmar({"/BN", dir_.File("copy/busy"), "/CLEAN"});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
  const auto links = testing::ReadJamReplyFields(dir_.File("jam/busy"));
  EXPECT_EQ(links, testing::ReadJamReplyFields(dir_.File("copy/busy")));
  size_t linked = 0;
  for (const auto& fields : links) linked += fields.replyTo != 0 ? 1 : 0;
  // Threads start at every twelfth number, and the division rounds up for the short last one: (800
  // + 11) / 12 is 67 roots, which leaves 733 replies that must point at a message.
  EXPECT_EQ(linked, static_cast<size_t>(kMessages - (kMessages + 11) / 12)) << "every reply";
}

}  // namespace
}  // namespace qm
