// qmdemo -- writes the message bases of the demo setup: a JAM echo area whose
// threads are linked by MSGID and REPLY (one reply came through a gate and
// carries only RFC ids), a Squish echo area with a question that got more
// than nine answers, a JAM area linked by subject, a *.MSG netmail directory
// and a bad-mail area. Every reply field is stored empty.
//
//   qmdemo <directory>     (the bases go to <directory>/jam, /squish and /msg)
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "support/system_services.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/squish_base_writer.h"

namespace {

using qm::testing::JamMessageSpec;
using qm::testing::JamSubfieldSpec;
using qm::testing::MsgSpec;

constexpr int64_t kHour = 3600;

struct DemoMessage {
  const char* from;
  const char* subject;
  const char* msgId;
  const char* reply;
  const char* rfcMessageId = "";
  const char* rfcReferences = "";
};

// Messages written over the last hours, oldest first, so that the default
// LinkDepth of a week takes them all.
JamMessageSpec JamMessage(const DemoMessage& m, int hoursAgo) {
  JamMessageSpec desc;
  desc.msgId = m.msgId;
  desc.replyId = m.reply;
  desc.subject = m.subject;
  desc.rfcMessageId = m.rfcMessageId;
  desc.rfcReferences = m.rfcReferences;
  desc.leadingSubfields = {JamSubfieldSpec{qm::kJamSubSenderName, 0, m.from},
                           JamSubfieldSpec{qm::kJamSubReceiverName, 0, "All"}};
  desc.extraSubfields = {JamSubfieldSpec{qm::kJamSubPid, 0, "GoldED+ 1.1.5"},
                         JamSubfieldSpec{qm::kJamSubSeenBy2D, 0, "5020/1 2"},
                         JamSubfieldSpec{qm::kJamSubPath2D, 0, "5020/1"}};
  const auto date = static_cast<uint32_t>(qm::SecondsNow() - hoursAgo * kHour);
  desc.dateWritten = date;
  desc.dateProcessed = date;
  desc.text = std::string("Hello All!\r\r") + m.subject + "\r";
  return desc;
}

void WriteJam(const std::string& basePath, const std::vector<DemoMessage>& messages) {
  std::vector<JamMessageSpec> descs;
  int hoursAgo = static_cast<int>(messages.size()) + 1;
  for (const DemoMessage& m : messages) descs.push_back(JamMessage(m, hoursAgo--));
  qm::testing::WriteJamBase(basePath, descs);
}

// The same messages as a Squish base; the kludges go into the control
// information.
void WriteSquish(const std::string& basePath, const std::vector<DemoMessage>& messages) {
  std::vector<qm::testing::SquishMessageSpec> descs;
  int hoursAgo = static_cast<int>(messages.size()) + 1;
  for (const DemoMessage& m : messages) {
    qm::testing::SquishMessageSpec desc;
    desc.msgId = m.msgId;
    desc.replyId = m.reply;
    desc.subject = m.subject;
    desc.rfcMessageId = m.rfcMessageId;
    desc.rfcReferences = m.rfcReferences;
    desc.extraControl = "\x01PID: GoldED+ 1.1.5";
    desc.from = m.from;
    desc.dateWritten = qm::SecondsNow() - hoursAgo-- * kHour;
    desc.text = std::string("Hello All!\r\r") + m.subject + "\r";
    descs.push_back(desc);
  }
  qm::testing::WriteSquishBase(basePath, descs);
}

void WriteDemo(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "jam");
  std::filesystem::create_directories(root / "squish");

  // RU.LINUX: two threads, a reply to a reply, and a gated reply that only
  // has RFC ids (linked by them when the area's Options include RFCIDS).
  WriteJam((root / "jam" / "ru.linux").string(),
           {
               {"Ivan Petrov", "Kernel 6.9 on a Pentium III?", "2:5020/100 6a1b0001", ""},
               {"Olga Sidorova", "Re: Kernel 6.9 on a Pentium III?", "2:5020/200 6a1b0002",
                "2:5020/100 6a1b0001"},
               {"Pavel Orlov", "Backup to tape in 2024", "2:5030/15 6a1b0003", ""},
               {"Ivan Petrov", "Re: Kernel 6.9 on a Pentium III?", "2:5020/100 6a1b0004",
                "2:5020/200 6a1b0002"},
               {"Anna Belova", "Re: Backup to tape in 2024", "2:5030/27 6a1b0005",
                "2:5030/15 6a1b0003", "<tape-1@news.example.org>"},
               {"Gate Reader", "Re: Backup to tape in 2024", "", "",
                "<tape-2@news.example.org>", "<tape-1@news.example.org>"},
               {"Olga Sidorova", "Re: Kernel 6.9 on a Pentium III?", "2:5020/200 6a1b0007",
                "2:5020/100 6a1b0001"},
           });

  // RU.FIDONET, a Squish base: a question with eleven answers (replies[]
  // lists the first nine; the last two carry only their replyto) and an
  // answer to an answer.
  std::vector<DemoMessage> fidonet = {
      {"Pavel Orlov", "Who still runs a Squish base?", "2:5020/300 6a1d0001", ""}};
  const char* answerers[] = {"Ivan Petrov",   "Olga Sidorova", "Anna Belova", "Sergey Volkov",
                             "Maria Lebedeva", "Dmitry Zaytsev", "Nodelist Keeper",
                             "Gate Reader",   "Boris Kuznetsov", "Elena Smirnova",
                             "Yuri Popov"};
  std::vector<std::string> ids;  // held until the base is written
  for (int i = 0; i < 11; ++i) {
    ids.push_back("2:5020/" + std::to_string(400 + i) + " 6a1d01" + std::to_string(10 + i));
  }
  for (int i = 0; i < 11; ++i) {
    fidonet.push_back({answerers[i], "Re: Who still runs a Squish base?", ids[i].c_str(),
                       "2:5020/300 6a1d0001"});
  }
  fidonet.push_back({"Pavel Orlov", "Re: Who still runs a Squish base?", "2:5020/300 6a1d0002",
                     ids[0].c_str()});
  WriteSquish((root / "squish" / "ru.fidonet").string(), fidonet);

  // FIDO.CHAT: no identifiers at all; linked by subject.
  WriteJam((root / "jam" / "fido.chat").string(),
           {
               {"Sergey Volkov", "Weekend meeting", "", ""},
               {"Maria Lebedeva", "New point software", "", ""},
               {"Dmitry Zaytsev", "Re: Weekend meeting", "", ""},
               {"Sergey Volkov", "Re: New point software", "", ""},
               {"Anna Belova", "RE: Weekend meeting", "", ""},
           });

  // BADMAIL: never linked (an area of the bad-mail kind).
  WriteJam((root / "jam" / "badmail").string(),
           {{"Unknown", "Lost message", "2:5020/999 00000001", ""}});

  // NETMAIL: a *.MSG directory with one conversation.
  std::vector<MsgSpec> netmail(4);
  const char* subjects[] = {"Node list update", "Re: Node list update", "Re: Node list update",
                            "Point request"};
  const char* msgIds[] = {"2:5020/1 6a1c0001", "2:5020/100 6a1c0002", "2:5020/1 6a1c0003",
                          "2:5020/300 6a1c0004"};
  const char* replies[] = {"", "2:5020/1 6a1c0001", "2:5020/100 6a1c0002", ""};
  for (int i = 0; i < 4; ++i) {
    netmail[i].number = i + 1;
    netmail[i].subject = subjects[i];
    netmail[i].msgId = msgIds[i];
    netmail[i].reply = replies[i];
    netmail[i].from = i % 2 ? "Ivan Petrov" : "Nodelist Keeper";
    netmail[i].to = i % 2 ? "Nodelist Keeper" : "Ivan Petrov";
  }
  qm::testing::WriteMsgBase((root / "msg" / "netmail").string(), netmail);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qmdemo <directory>\n");
    return 2;
  }
  try {
    WriteDemo(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qmdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}
