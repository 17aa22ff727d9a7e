// ifnews_gate_posix_test.cpp -- gated mail as a real gate writes it: Debian's
// ifgate (ifnews, the news-to-FidoNet gate of ifmail) turns a generated set
// of Usenet threads into packets, crashmail tosses them into a JAM area, and
// quillmar links the area with the RFC ids on. Every article must end under
// the parent its References header names, although replies arrive before
// their parents. The References headers are written on one line: ifnews
// derives REPLY from the first line of a folded header only, and crashmail
// keeps only the first 99 bytes of a kludge in a JAM base, so a folded
// header longer than that names no parent anywhere in the base. Needs root:
// ifnews runs setuid as the gate's user and writes packets only that user
// and root may read.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

constexpr char kIfNews[] = "/usr/lib/ifmail/ifnews";
constexpr char kCrashMail[] = "/usr/bin/crashmail";

struct Article {
  int number = 0;  // the subject is "Article <number>"
  int parent = -1;
  std::string messageId;
};

// Threads as newsreaders write them: Message-IDs of several shapes, every
// reply naming its whole ancestry in References.
std::vector<Article> ThreadSet() {
  const char* shapes[] = {"<%d.5f3a$gate@news.example.org>", "<slrn.%d.x7@host.example.net>",
                          "<87zz%dabc.fsf@example.com>",
                          "<verylongmessageidentifier.%d.1702890000@some.long.host.example.org>"};
  std::vector<Article> articles;
  uint32_t random = 11;
  for (int i = 0; i < 26; ++i) {
    Article a;
    a.number = i + 1;
    // Four roots; every other article answers an earlier one, picked by a
    // fixed pseudo-random sequence: threads of several depths and widths.
    random = random * 1103515245u + 12345u;
    if (i >= 4) a.parent = static_cast<int>((random >> 16) % static_cast<uint32_t>(i));
    char id[128];
    std::snprintf(id, sizeof id, shapes[i % 4], i + 1);
    a.messageId = id;
    articles.push_back(a);
  }
  return articles;
}

std::string References(const std::vector<Article>& articles, int index) {
  std::vector<std::string> chain;
  for (int p = articles[index].parent; p >= 0; p = articles[p].parent) {
    chain.insert(chain.begin(), articles[p].messageId);
  }
  std::string text;
  for (size_t i = 0; i < chain.size(); ++i) text += (i > 0 ? " " : "") + chain[i];
  return text;
}

std::string NewsArticle(const std::vector<Article>& articles, int index) {
  const Article& a = articles[index];
  std::string text = "Path: news.example.org!not-for-mail\n";
  text += "From: Poster " + std::to_string(a.number) + " <poster" + std::to_string(a.number) +
          "@example.com>\n";
  text += "Newsgroups: test.threads\n";
  text += "Subject: Article " + std::to_string(a.number) + "\n";
  text += "Date: Fri, 18 Dec 2026 03:" + std::to_string(10 + a.number) + ":00 +0000\n";
  text += "Message-ID: " + a.messageId + "\n";
  if (a.parent >= 0) text += "References: " + References(articles, index) + "\n";
  text += "\nText of article " + std::to_string(a.number) + ".\n";
  return text;
}

class IfNewsGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kIfNews, X_OK) != 0) GTEST_SKIP() << kIfNews << " is missing (install ifgate)";
    if (::access(kCrashMail, X_OK) != 0) GTEST_SKIP() << kCrashMail << " is missing (install crashmail)";
    if (::geteuid() != 0) GTEST_SKIP() << "the packets of ifnews are readable by root only";
    namespace fs = std::filesystem;
    // ifnews runs as the gate's user: its folders are open to it.
    fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const char* folder : {"gate", "gate/outb", "jam"}) {
      fs::create_directories(dir_.File(folder));
      fs::permissions(dir_.File(folder), fs::perms::all);
    }
    ASSERT_TRUE(dir_.WriteFile("gate/Areas", "FIDO.TEST test.threads world\n"));
    ASSERT_TRUE(dir_.WriteFile("gate/config",
                               "logfile " + dir_.File("gate/iflog") + "\ndebugfile " +
                                   dir_.File("gate/ifdebug") + "\naddress 2:5020/1\nmyfqdn gate.example.org\n" +
                                   "outbound " + dir_.File("gate/outb") + "\ninbound " +
                                   dir_.File("gate/inb") + "\ndatabase " + dir_.File("gate/ifdbm") +
                                   "\nsequencer " + dir_.File("gate/seq") + "\nareas " +
                                   dir_.File("gate/Areas") + "\nmaptabdir /usr/lib/ifmail/maptabs\n" +
                                   "defaultftnchar cp437\ndefaultrfcchar iso-8859-1\nmaxpsize 0\n" +
                                   "newslog " + dir_.File("gate/newslog") + "\nmsgidbm " +
                                   dir_.File("gate/ifmsgids") + "\n"));
    prefs_ = testing::WriteTosserConfiguration(
        kTosserCrashMail, dir_.Path(), {{"FIDO.TEST", dir_.File("jam/fidotest"), kKindEchomail, kBaseJam, 0, 'A'}});
    ASSERT_FALSE(prefs_.empty());
  }

  // The articles as one rnews batch, in the order given, through ifnews to
  // the node 2:5020/9999; its packets go to crashmail's inbound.
  void Gate(const std::vector<Article>& articles, const std::vector<int>& order) {
    std::string batch;
    for (int index : order) {
      const std::string article = NewsArticle(articles, index);
      batch += "#! rnews " + std::to_string(article.size()) + "\n" + article;
    }
    ASSERT_TRUE(dir_.WriteFile("gate/batch", batch));
    // Level 1: the article's RFC ids go along as ^ARFC- kludges.
    const testing::ProgramResult gate = testing::RunProgram(
        "/bin/sh", {"-c", std::string(kIfNews) + " -l 1 -I " + dir_.File("gate/config") + " f9999.n5020 <" + dir_.File("gate/batch")},
        dir_.Path());
    ASSERT_EQ(gate.exitCode, 0) << gate.output << gate.errors << dir_.ReadFile("gate/iflog");
    int packets = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.File("gate/outb"))) {
      if (!entry.is_regular_file()) continue;
      ++packets;
      char name[16];
      std::snprintf(name, sizeof name, "%08x.pkt", packets);  // the names crashmail tosses
      std::filesystem::copy_file(entry.path(), dir_.File(name));
    }
    ASSERT_GT(packets, 0) << dir_.ReadFile("gate/iflog");
  }

  testing::ScratchDirectory dir_;
  std::string prefs_;
};

TEST_F(IfNewsGateTest, EveryArticleEndsUnderTheParentItsReferencesName) {
  const std::vector<Article> articles = ThreadSet();
  // Arrival order: replies before their parents here and there.
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(articles.size()); ++i) order.push_back(i);
  for (size_t i = 1; i + 1 < order.size(); i += 4) std::swap(order[i], order[i + 1]);
  std::swap(order[0], order[order.size() - 1]);
  int early = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const int parent = articles[order[i]].parent;
    for (size_t j = i + 1; j < order.size() && parent >= 0; ++j) early += order[j] == parent;
  }
  ASSERT_GE(early, 3);
  Gate(articles, order);

  const testing::ProgramResult toss =
      testing::RunProgram(kCrashMail, {"SETTINGS", prefs_, "TOSS"}, dir_.Path());
  ASSERT_EQ(toss.exitCode, 0) << toss.output << toss.errors;

  std::filesystem::copy_file(std::string(QM_BINARY_DIR) + "/quillmar.lng", dir_.File("quillmar.lng"));
  ASSERT_TRUE(dir_.WriteFile("quillmar.ini",
                             "TosserType=CRASHMAIL\nTosserPath=" + prefs_ +
                                 "\nConsoleTitle=no\nKludgeLink\n  AreaID=FIDO.TEST\n"
                                 "  Options=STRIPREPLY,NORMALISEADDRESS,RFCIDS\nEND\n"));
  const testing::ProgramResult run =
      testing::RunQuillmar({"/basedir", dir_.Path(), "/E", "FIDO.TEST"}, dir_.Path());
  ASSERT_EQ(run.exitCode, 0) << run.output;

  // Message number of each article, by its subject.
  const testing::JamReadBase base = testing::ReadJamBase(dir_.File("jam/fidotest"));
  std::map<int, uint32_t> numberOf;
  std::map<uint32_t, uint32_t> replyTo;
  for (const testing::JamReadMessage& message : base.messages) {
    for (const testing::JamSubfieldSpec& subfield : message.subfields) {
      if (subfield.loId == 6 && subfield.data.rfind("Article ", 0) == 0) {
        numberOf[std::stoi(subfield.data.substr(8))] = message.header.MessageNumber;
      }
    }
    replyTo[message.header.MessageNumber] = message.header.ReplyTo;
  }
  ASSERT_EQ(numberOf.size(), articles.size()) << toss.output << dir_.ReadFile("crashmail.log");
  for (const Article& a : articles) {
    const uint32_t expected = a.parent < 0 ? 0 : numberOf[articles[a.parent].number];
    EXPECT_EQ(replyTo[numberOf[a.number]], expected)
        << "article " << a.number << " (" << a.messageId << "), parent "
        << (a.parent < 0 ? 0 : articles[a.parent].number);
  }
}

}  // namespace
}  // namespace qm
