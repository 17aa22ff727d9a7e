// seed_writer.cpp -- writes the seed corpus of every fuzz harness with the
// project's fixture writers: seed_writer OUTPUT_FOLDER SOURCE_FOLDER BUILD_FOLDER
// makes OUTPUT_FOLDER/<harness>/<n> files. No seed is kept in the sources.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "areas/tosser_areas.h"
#include "fuzz/fuzz_input.h"
#include "formats/jam/jam_format.h"
#include "linking/link_options.h"
#include "testing/catalogue_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/hudson_base_writer.h"
#include "testing/squish_base_writer.h"
#include "testing/tosser_writers.h"

namespace {

using namespace qm;
using qm::fuzz::JoinParts;

// Builds small message bases, area files and configurations, puts the control bytes of the harness
// in front and stores each result as one seed. Thread() supplies the messages for most of the base
// formats, so they all start from the same reply structure. Formats that need real files are
// written below g_output, read back and removed again. main sets g_output before any seed function
// runs, and a failure travels up to it as an exception.
std::string g_output;

void Seed(const std::string& harness, const std::string& bytes) {
  // Counts across all harnesses, so file numbers depend on the order of calls in main: reply_ids
  // gets seed1 to seed4 and encoded_words goes on with seed5.
  static int counter = 0;
  const std::string folder = g_output + "/" + harness;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder + "/seed" + std::to_string(++counter), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Stops the whole program rather than leave a corpus with a seed missing.
  if (!out) throw std::runtime_error("cannot write a seed in " + folder);
}

// Lowest byte first, the order in which TakeWord reads it back: 0x10080 becomes the bytes 80 00 01
// 00.
std::string Word(uint32_t w) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((w >> (8 * i)) & 0xFF);
  return s;
}

// Binary mode keeps line ends and control bytes as they are; a file that cannot be opened yields
// an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Messages 2 and 3 both answer message 1 by identifier, while the references of message 3 also
// name the RFC identifier of message 2, so the result can differ with kUseRfcIds. Message 4
// answers an identifier that none of the four has and starts out with links already stored.
std::vector<testing::JamMessageSpec> Thread() {
  std::vector<testing::JamMessageSpec> messages(4);
  messages[0].msgId = "2:5020/1 0000abcd";
  messages[0].subject = "=?koi8-r?B?8NLJ18XU?= Question";
  messages[1].msgId = "2:5020/2 00001234";
  messages[1].replyId = "2:5020/1 0000abcd";
  messages[1].subject = "Re: Question";
  messages[1].rfcMessageId = "<m2@gate.example>";
  messages[2].msgId = "2:5020/3 00005678";
  messages[2].replyId = "2:5020/1 0000abcd";
  messages[2].subject = "Re^2: Question";
  messages[2].rfcReferences = "<m1@gate.example> <m2@gate.example>";
  messages[3].msgId = "fido.example 11111111";
  messages[3].replyId = "2:5020/9 00000000";
  messages[3].subject = "=?cp866?Q?=80=AF?= other";
  messages[3].replyTo = 7;
  messages[3].reply1st = 2;
  return messages;
}

void ReplyIdSeeds() {
  uint32_t number = 1;
  for (const auto& m : Thread()) {
    // The fixed header is cut off below because the harness parses a bare subfield area.
    const std::string header = testing::EncodeJamMessageHeader(m, number++, 0);
    const uint32_t wants = kWantMsgId | kWantReplyId | kWantSubject | kWantRfcReferences |
                           kWantRfcInReplyTo | kUseRfcIds;
    Seed("reply_ids", Word(wants) + header.substr(kJamFixedHeaderSize));
  }
}

void SubjectSeeds() {
  // The empty first part makes JoinParts begin with a separator, so the subject ends there and
  // "a=b" becomes the part after it.
  for (const auto& m : Thread()) Seed("encoded_words", Word(9) + m.subject + JoinParts({"", "a=b"}));
  Seed("encoded_words", Word(0xFFFF) + "Re[3]: FWD: =?utf-8?Q?caf=C3=A9?= =?x?B?YWJj");
}

void CatalogueSeeds(const std::string& build) {
  const std::string path = g_output + "/small.lng";
  if (!testing::WriteCatalogue(path, {{1, " messages,"}, {2, " links made."}, {2090, "Repeated"}})) {
    throw std::runtime_error("cannot write a catalogue");
  }
  Seed("catalogue", FileBytes(path));
  // Leaves only the harness folders in the output folder.
  std::filesystem::remove(path);
  Seed("catalogue", FileBytes(build + "/quillmar.lng"));
}

void ConfigSeeds(const std::string& source) {
  Seed("config", FileBytes(source + "/share/quillmar.ini"));
  // A compact file that goes through a macro, a condition on it, an area section closed by END and
  // an include.
  Seed("config",
       "#DEFINE X 5\r\nLinkDepth=${X}\r\n#IFDEF X\r\nLogClasses=ERROR,SUMMARY\r\n#ENDIF\r\n"
       "SubjLink\r\nAreaID=FIDO.*\r\nRelink=ON\r\nEND\r\n#INCLUDE quillmar.ini\r\n");
  // Hostile files: includes and "@" lists that name a device, a directory
  // or the process's memory (refused or read as files without waiting), and
  // a macro that names itself.
  Seed("config",
       "#INCLUDE /dev/zero\r\n#INCLUDE /proc/self/mem\r\n#INCLUDE /\r\n"
       "#DEFINE A ${A}${A}\r\nLinkDepth=${A}\r\nExcludeLink=@/dev/zero\r\n");
}

void XltSeeds() {
  std::string table;
  // Swaps neighbours: i = 0 gives 129 and i = 1 gives 128. Every value from 128 to 255 occurs
  // once, so the table holds no line end that would break its line.
  for (int i = 0; i < 128; ++i) table += static_cast<char>(128 + (i ^ 1));
  Seed("xlt", "; tables\r\nKOI8-R " + table + "\r\nUNKNOWN " + table + "\r\n");
}

void AreaIndexSeeds() {
  // One entry with ordinary values, one with every field at its 32-bit maximum and one with short,
  // unpadded numbers.
  Seed("area_index", "FIDO.ONE  00000007 00000010 1234ABCD 00000400\r\n"
                     "FIDO.TWO  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF\r\nNOSUCH 1 2 3 4\r\n");
}

// husky's preprocessor at its limits: values that double at every "set"
// (an expansion past the 64 KiB line cap), a pattern that makes a
// back-tracking matcher take the product of the lengths, many variables,
// and includes that are no regular files.
void HostileHuskySeeds() {
  // V0 has 16 characters and each step doubles that, so Vk expands to 16 * 2^k. V11 has 32768 and
  // still fits a line, V12 reaches 65536, the cap, and V30 would need 16 GiB.
  std::vector<std::string> bomb = {"set V0=0123456789abcdef"};
  for (int k = 1; k <= 30; ++k) {
    bomb.push_back("set V" + std::to_string(k) + "=[V" + std::to_string(k - 1) + "][V" +
                   std::to_string(k - 1) + "]");
  }
  bomb.push_back("EchoArea BOMB.[V11] /b -b Jam");
  Seed("tosser", std::string(1, '\7') + testing::TextLines(bomb, "\n"));
  // The text has no "b", so the first pattern cannot match; trying its 10000 letters at each of
  // some 10000 starting points would cost about 100 million steps. The second condition is short
  // and leads to the other area line.
  Seed("tosser", std::string(1, '\7') +
                     testing::TextLines({"set S=" + std::string(20000, 'a'),
                                         "set P=*" + std::string(10000, 'a') + "b",
                                         "if [S]=~[P]", "EchoArea NO /n", "elseif [S]=~*a?a*",
                                         "EchoArea YES /y", "endif"},
                                        "\n"));
  std::vector<std::string> many;
  for (int i = 0; i < 2000; ++i) many.push_back("set V" + std::to_string(i) + "=" + std::to_string(i));
  // Uses the first and the last variable, so a lookup has to reach both ends of the 2000.
  many.push_back("EchoArea T[V0].[V1999] /t");
  Seed("tosser", std::string(1, '\7') + testing::TextLines(many, "\n"));
  // The area line after the includes gives the parser something to read once it is past them.
  Seed("tosser", std::string(1, '\7') + testing::TextLines({"include /dev/zero", "include /",
                                                             "include /proc/self/mem",
                                                             "EchoArea AFTER /a"},
                                                            "\n"));
}

// The first byte of each seed, 0 to 7, tells which kind of area file follows; 7 stands for the
// husky format, also in HostileHuskySeeds().
void TosserSeeds() {
  HostileHuskySeeds();
  const std::string path = "/var/spool/fido/one";
  // The byte is built with a count because a plain "\0" literal would convert to an empty string
  // and the selector would be lost.
  Seed("tosser", std::string(1, '\0') + testing::FastEchoFile({{"FIDO.ONE", path}, {"FIDO.TWO", path, 3}}));
  Seed("tosser", std::string(1, '\1') + testing::GEchoFile({{"FIDO.ONE", path}}));
  Seed("tosser", std::string(1, '\2') + testing::TextLines({"; areas", "!" + path + " FIDO.ONE 2:5020/1", "P FIDO.TWO"}));
  Seed("tosser", std::string(1, '\3') + testing::IMailFile({{"FIDO.ONE", path}}));
  Seed("tosser", std::string(1, '\4') + testing::FMailFile({{"FIDO.ONE", path}}));
  Seed("tosser", std::string(1, '\5') + testing::WaterGateFile({{"FIDO.ONE", path}}));
  Seed("tosser", std::string(1, '\6') + testing::TextLines({"AREA FIDO.ONE \"" + path + "\" JAM", "NETMAIL x y MSG"}, "\n"));
  Seed("tosser", std::string(1, '\7') + testing::TextLines({"EchoArea FIDO.ONE " + path + " -b Jam", "ImportLog /tmp/x"}, "\n"));
  // husky's preprocessor: variables, conditions, the comment character and
  // an include of the file itself (refused as a circle).
  Seed("tosser", std::string(1, '\7') +
                     testing::TextLines({"set BASE=/var/spool/fido", "if [OS]==UNIX", "commentChar ;",
                                         "EchoAreaDefaults -b Squish ; defaults",
                                         "EchoArea FIDO.ONE [BASE]/one", "elseif [module]=~quill*",
                                         "LocalArea LOCAL \"[BASE]/local area\" -b Msg", "else",
                                         "ifdef BASE", "NetmailArea NETMAIL [BASE]/netmail", "endif",
                                         "endif", "include tosser.cfg", "EchoTossLog `echo x`",
                                         "BadArea BAD passthrough"},
                                        "\n"));
}

// The first two tags are those the import list harness sets up, the second in lower case; an
// unknown tag with trailing text and an empty line follow.
void ImportSeeds() { Seed("import_list", "FIDO.ONE\r\nlocal.two\r\nUNKNOWN.TAG extra\r\n\r\n"); }

void JamSeeds() {
  const std::string base = g_output + "/seedbase";
  testing::WriteJamBase(base, Thread());
  const std::string files = JoinParts({FileBytes(base + ".jhr"), FileBytes(base + ".jdx")});
  // The base is needed only for its bytes; removing a name that does not exist is no error here.
  for (const char* ext : {".jhr", ".jdx", ".jdt", ".jlr"}) std::filesystem::remove(base + ext);
  Seed("jam_base", Word(0x80) + files);                            // whole base, kludges
  // 0x41 is bit 0 for subject mode and bit 6 for relink. Bit 6 belongs to the depth as well, but
  // 0x80 overrides the depth.
  Seed("jam_base", Word(0x80 | 0x41) + files);                     // subject mode, relink
  // LinkOfControl reads the option bits from bit 8 on, hence the shift.
  Seed("jam_base", Word(0x80 | ((kUseRfcIds | kChainOrphans) << 8)) + files);
}

// The thread as a Squish base, and the same with a frame without control
// information, stored links, a frame that is not a message and an index
// entry that points past the file.
void SquishSeeds() {
  const std::string base = g_output + "/seedbase";
  std::vector<testing::SquishMessageSpec> messages;
  for (const auto& m : Thread()) {
    testing::SquishMessageSpec s;
    s.msgId = m.msgId;
    s.replyId = m.replyId;
    s.subject = m.subject;
    s.rfcMessageId = m.rfcMessageId;
    s.rfcReferences = m.rfcReferences;
    s.dateWritten = 1700000000;
    messages.push_back(s);
  }
  // Reads the base and removes it, so both variants can be written under the same name.
  auto files = [&base] {
    std::string both = JoinParts({FileBytes(base + ".sqd"), FileBytes(base + ".sqi")});
    for (const char* ext : {".sqd", ".sqi"}) std::filesystem::remove(base + ext);
    return both;
  };
  testing::WriteSquishBase(base, messages);
  // Has to be taken before the messages are altered and the base is written again.
  const std::string plain = files();
  messages[0].clen = 0;  // no control information at all
  messages[1].replyTo = 1;
  messages[0].replies = {3, 2, 0xFFFFFFFFu};
  messages[2].frameType = kSquishFrameUpdate;
  messages[3].indexOfs = 0x7FFFFFF0u;
  // Copied after the change above, so the fifth message repeats the identifiers of the second and
  // its stored replyTo of 1.
  messages.push_back(messages[1]);
  messages.back().umsgid = 2;
  testing::WriteSquishBase(base, messages);
  const std::string damaged = files();
  for (const std::string& both : {plain, damaged}) {
    Seed("squish_reader", Word(30) + both);
    Seed("squish_base", Word(0x80) + both);                          // whole base, kludges
    Seed("squish_base", Word(0x80 | 0x41) + both);                   // subject mode, relink
    Seed("squish_base", Word(0x80 | ((kUseRfcIds | kChainOrphans) << 8)) + both);
    // The last two entries as the window, completed from the older ones.
    Seed("squish_base", Word(0x10000 | ((8 - 2) << 1) | (kUseRfcIds << 8)) + both);
  }
}

void MsgSeeds() {
  std::vector<std::string> files;
  const auto thread = Thread();
  for (size_t i = 0; i < thread.size(); ++i) {
    testing::MsgSpec m;
    m.number = static_cast<int32_t>(i + 1);
    m.subject = thread[i].subject;
    m.msgId = thread[i].msgId;
    m.reply = thread[i].replyId;
    m.rfcMessageId = thread[i].rfcMessageId;
    m.rfcReferences = thread[i].rfcReferences;
    files.push_back(testing::EncodeMsgFile(m));
  }
  // Four files for a harness that takes eight; SplitParts fills the others with empty parts. The
  // depth bits stay zero since that harness does not read them.
  Seed("msg_base", Word(0) + JoinParts(files));
  Seed("msg_base", Word(1 | (kUseRfcIds << 8)) + JoinParts(files));
}

// Two boards of a Hudson base with the same thread, one message of the
// second board deleted, another with its links stored the wrong way; as
// the harness's input: MSGINFO, MSGIDX, MSGHDR, MSGTXT, MSGTOIDX.
void HudsonSeeds() {
  const std::string folder = g_output + "/hudson-base";
  std::filesystem::create_directories(folder);
  testing::HudsonBaseShape shape;
  const auto thread = Thread();
  for (uint16_t board = 1; board <= 2; ++board) {
    for (const auto& m : thread) {
      testing::HudsonMessageDesc h;
      h.board = board;
      h.msgId = m.msgId;
      h.replyId = m.replyId;
      h.subject = m.subject;
      // The \x01 escape ends at the R, which is no hexadecimal digit. The kludge is added only
      // where the thread has an RFC identifier.
      if (!m.rfcMessageId.empty()) h.kludges = "\x01RFC-Message-ID: " + m.rfcMessageId + "\r";
      shape.messages.push_back(h);
    }
  }
  // Indices 0 to 3 are board 1 and 4 to 7 board 2, so this deletes the second message of board 2.
  shape.messages[5].deletion = testing::HudsonDeletion::kIndexMarker;
  // Counted from 1, these are messages 7 and 8: 7 is stored as an answer to 8, although its reply
  // identifier names the first message of the thread.
  shape.messages[6].replyTo = 8;
  shape.messages[7].seeAlso = 7;
  testing::WriteHudsonBase(folder, shape);
  std::vector<std::string> files;
  // The order must be that of kFiles in the harness, which tells the parts apart by position
  // alone.
  for (const char* name : {kHudsonInfoName, kHudsonIndexName, kHudsonHeaderName, kHudsonTextName,
                           kHudsonToIndexName}) {
    files.push_back(testing::ReadJamFileBytes(testing::HudsonPath(folder, HudsonLayout::kHudson, name)));
  }
  std::filesystem::remove_all(folder);
  const std::string base = JoinParts(files);
  Seed("hudson_base", Word(0x80) + base);                            // board 1, kludges
  // The harness adds 1 to the top byte, so 1 there selects board 2.
  Seed("hudson_base", Word(0x80 | 0x41 | (1u << 24)) + base);        // board 2, subject, relink
  Seed("hudson_base", Word(0x80 | ((kUseRfcIds | kChainOrphans) << 8)) + base);
  // The depth field holds 8 - 2 = 6, which LinkOfControl turns into -2; bit 16 turns
  // LinkOlderParents on, again for board 2.
  Seed("hudson_base", Word(0x10000 | ((8 - 2) << 1) | (kUseRfcIds << 8) | (1u << 24)) + base);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: seed_writer OUTPUT_FOLDER SOURCE_FOLDER BUILD_FOLDER\n");
    return 2;
  }
  g_output = argv[1];
  try {
    // Needed before CatalogueSeeds, which writes a file straight into this folder.
    std::filesystem::create_directories(g_output);
    ReplyIdSeeds();
    SubjectSeeds();
    CatalogueSeeds(argv[3]);
    ConfigSeeds(argv[2]);
    XltSeeds();
    AreaIndexSeeds();
    TosserSeeds();
    ImportSeeds();
    JamSeeds();
    SquishSeeds();
    MsgSeeds();
    HudsonSeeds();
  } catch (const std::exception& error) {
    // Errors of the file system library arrive here too. The exit code is 1 for a failed run and 2
    // for wrong arguments; seeds written before the failure stay.
    std::fprintf(stderr, "seed_writer: %s\n", error.what());
    return 1;
  }
  return 0;
}
