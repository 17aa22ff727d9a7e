// qmgen -- generates large message bases with realistic threads for the
// benchmarks: JAM bases with the subfields a tosser writes (names, addresses,
// MSGID, REPLY, PID, TZUTC, SEEN-BY, PATH, some gated RFC ids), Squish bases
// with the same kludges in their control information, and *.MSG
// directories. Every reply field is stored empty. Output is reproducible for
// a given seed.
//
//   qmgen jam <basePath> <count> [--days N] [--seed S]
//       a new JAM base; messages spread over the N days (default 365) that
//       end two days ago, oldest first
//   qmgen jam-append <basePath> <count> [--seed S] [--spread]
//       appends messages processed now, replying to the base's latest threads
//       (with --spread: to messages anywhere in the base, old ones included)
//   qmgen squish <basePath> <count> [--days N] [--seed S]
//   qmgen squish-append <basePath> <count> [--seed S] [--spread]
//       the same for a Squish base (.sqd, .sqi)
//   qmgen msg <directory> <count> [--seed S]
//       a *.MSG directory of messages 1..count
//   qmgen hudson <folder> <count> [--days N] [--seed S] [--boards B]
//       a Hudson base (MSG*.BBS) of messages 1..count (at most 32767) over
//       boards 1..B (default 200); each thread stays on its board
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/jam/jam_format.h"
#include "formats/squish/squish_format.h"
#include "support/endian.h"
#include "support/system_services.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/hudson_base_writer.h"
#include "testing/squish_base_writer.h"

namespace {

using qm::testing::JamMessageSpec;
using qm::testing::JamSubfieldSpec;

constexpr int64_t kDay = 86400;
constexpr double kNewThreadShare = 0.25;   // messages that start a thread
constexpr uint32_t kActiveWindow = 3000;   // replies go to one of the latest messages
constexpr double kNoMsgIdShare = 0.02;     // messages without MSGID (old software)
constexpr double kGatedShare = 0.05;       // replies that came through a gate

const char* const kNames[] = {"Ivan Petrov",  "Olga Sidorova", "Pavel Orlov",
                              "Anna Belova",  "Sergey Volkov", "Maria Lebedeva",
                              "Dmitry Zaytsev", "Elena Morozova"};
const char* const kWords[] = {"kernel", "backup", "modem", "nodelist", "tosser", "editor",
                              "linux", "point", "echo", "gateway", "archive", "netmail"};

// What later replies need to know of a message.
struct Posted {
  uint32_t serial;  // MSGID serial; 0 = the message has no MSGID
  uint32_t node;
  uint32_t topic;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  // The next message: a new thread or a reply to one of the latest messages.
  JamMessageSpec Next(uint32_t dateProcessed) {
    JamMessageSpec desc;
    const uint32_t index = static_cast<uint32_t>(posted_.size());
    Posted self{index + 1, Pick(1, 999), 0};
    const Posted* parent = nullptr;
    if (posted_.empty() || Chance(kNewThreadShare)) {
      self.topic = ++topics_;
      desc.subject = Topic(self.topic);
    } else {
      const uint32_t window = spread_ ? index : std::min<uint32_t>(kActiveWindow, index);
      parent = &posted_[index - Pick(1, window)];
      self.topic = parent->topic;
      desc.subject = "Re: " + Topic(self.topic);
      if (parent->serial != 0) desc.replyId = MsgId(*parent);
    }
    if (Chance(kNoMsgIdShare)) self.serial = 0;
    if (self.serial != 0) desc.msgId = MsgId(self);
    if (parent != nullptr && Chance(kGatedShare)) {
      desc.rfcMessageId = "<" + std::to_string(self.serial) + "@gate.example.org>";
      desc.rfcReferences = "<" + std::to_string(parent->serial) + "@gate.example.org>";
    }

    const std::string from = kNames[Pick(0, 7)];
    const std::string address = "2:5020/" + std::to_string(self.node);
    desc.leadingSubfields = {
        JamSubfieldSpec{qm::kJamSubOAddress, 0, address},
        JamSubfieldSpec{qm::kJamSubSenderName, 0, from},
        JamSubfieldSpec{qm::kJamSubReceiverName, 0, parent ? kNames[Pick(0, 7)] : "All"},
    };
    desc.extraSubfields = {
        JamSubfieldSpec{qm::kJamSubPid, 0, "GoldED+/LNX 1.1.5-b20240306"},
        JamSubfieldSpec{qm::kJamSubFtsKludge, 0, "TZUTC: 0300"},
        JamSubfieldSpec{qm::kJamSubSeenBy2D, 0, "5020/1 52 100 " + std::to_string(self.node)},
        JamSubfieldSpec{qm::kJamSubPath2D, 0, "5020/" + std::to_string(self.node) + " 1"},
    };
    desc.dateWritten = dateProcessed;
    desc.dateProcessed = dateProcessed;
    desc.text = "Hello All!\r\rSome words about the " + desc.subject + ".\r\r--- GoldED+\r";
    posted_.push_back(self);
    return desc;
  }

  // Makes the generator continue a base of count messages written with the
  // same seed, without writing them again.
  void Skip(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Next(0);
  }

  // From now on replies answer any earlier message, not only the latest.
  void SpreadReplies() { spread_ = true; }

  uint32_t Pick(uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(random_);
  }

 private:
  bool Chance(double share) { return std::uniform_real_distribution<double>(0, 1)(random_) < share; }
  static std::string Topic(uint32_t topic) {
    return std::string("About the ") + kWords[topic % 12] + " " + std::to_string(topic);
  }
  static std::string MsgId(const Posted& p) {
    char text[40];
    std::snprintf(text, sizeof text, "2:5020/%u %08x", p.node, p.serial);
    return text;
  }

  std::mt19937 random_;
  std::vector<Posted> posted_;
  uint32_t topics_ = 0;
  bool spread_ = false;
};

uint32_t Number(const char* text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value == 0 || value > 50000000) {
    throw std::invalid_argument(std::string("not a count: ") + text);
  }
  return static_cast<uint32_t>(value);
}

struct Options {
  uint32_t days = 365;
  uint32_t seed = 1;
  bool spread = false;
  uint32_t boards = 200;
};

Options ReadOptions(int argc, char** argv, int first) {
  Options options;
  for (int i = first; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--days") == 0) {
      options.days = Number(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--boards") == 0) {
      options.boards = Number(argv[++i]);
    } else if (std::strcmp(argv[i], "--spread") == 0) {
      options.spread = true;
    } else if (i + 1 < argc && std::strcmp(argv[i], "--seed") == 0) {
      options.seed = Number(argv[++i]);
    } else {
      throw std::invalid_argument(std::string("unknown option: ") + argv[i]);
    }
  }
  return options;
}

void MakeParent(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
}

void GenerateJam(const std::string& basePath, uint32_t count, const Options& options) {
  MakeParent(basePath);
  Generator generator(options.seed);
  const int64_t end = qm::SecondsNow() - 2 * kDay;
  const int64_t span = static_cast<int64_t>(options.days) * kDay;
  qm::testing::JamBaseWriter writer(basePath);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t date = end - span + span * i / count;
    writer.Add(generator.Next(static_cast<uint32_t>(date)));
  }
  writer.Finish();
}

// Appends to the three files by hand: the writer only makes new bases.
void AppendJam(const std::string& basePath, uint32_t count, const Options& options) {
  const std::string headerPath = basePath + "." + qm::kJamHeaderExtension;
  const std::string indexPath = basePath + "." + qm::kJamIndexExtension;
  const std::string textPath = basePath + "." + qm::kJamTextExtension;
  std::fstream header(headerPath, std::ios::in | std::ios::out | std::ios::binary);
  std::ofstream index(indexPath, std::ios::app | std::ios::binary);
  std::ofstream text(textPath, std::ios::app | std::ios::binary);
  if (!header || !index || !text) throw std::runtime_error("cannot open the base " + basePath);

  uint8_t baseBytes[qm::kJamBaseHeaderSize];
  if (!header.read(reinterpret_cast<char*>(baseBytes), sizeof baseBytes)) {
    throw std::runtime_error(headerPath + ": no base header");
  }
  qm::JamBaseHeader base;
  qm::DecodeJamBaseHeader(baseBytes, base);
  const uint64_t existing = std::filesystem::file_size(indexPath) / qm::kJamIndexRecordSize;
  uint64_t headerEnd = std::filesystem::file_size(headerPath);
  uint64_t textEnd = std::filesystem::file_size(textPath);

  Generator generator(options.seed);
  generator.Skip(static_cast<uint32_t>(existing));
  if (options.spread) generator.SpreadReplies();
  header.seekp(static_cast<std::streamoff>(headerEnd));
  const int64_t now = qm::SecondsNow();
  for (uint32_t i = 0; i < count; ++i) {
    const JamMessageSpec desc = generator.Next(static_cast<uint32_t>(now - count + i));
    const uint32_t number = base.BaseMsgNum + static_cast<uint32_t>(existing) + i;
    const std::string bytes =
        qm::testing::EncodeJamMessageHeader(desc, number, static_cast<uint32_t>(textEnd));
    header.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    text.write(desc.text.data(), static_cast<std::streamsize>(desc.text.size()));
    uint8_t entry[qm::kJamIndexRecordSize];
    qm::EncodeJamIndexRecord(qm::JamIndexRecord{desc.userCrc, static_cast<uint32_t>(headerEnd)},
                             entry);
    index.write(reinterpret_cast<const char*>(entry), sizeof entry);
    headerEnd += bytes.size();
    textEnd += desc.text.size();
  }
  base.ActiveMsgs += count;
  ++base.ModCounter;
  qm::EncodeJamBaseHeader(base, baseBytes);
  header.seekp(0);
  header.write(reinterpret_cast<const char*>(baseBytes), sizeof baseBytes);
  if (!header || !index || !text) throw std::runtime_error("cannot write the base " + basePath);
}

// A generated message as a Squish base holds it: the kludges in the control
// information, SEEN-BY and PATH at the end of the text.
qm::testing::SquishMessageSpec SquishMessage(const JamMessageSpec& jam, int64_t date) {
  qm::testing::SquishMessageSpec desc;
  desc.msgId = jam.msgId;
  desc.replyId = jam.replyId;
  desc.subject = jam.subject;
  desc.rfcMessageId = jam.rfcMessageId;
  desc.rfcReferences = jam.rfcReferences;
  desc.from = jam.leadingSubfields[1].data;
  desc.to = jam.leadingSubfields[2].data;
  desc.extraControl = "\x01PID: GoldED+/LNX 1.1.5-b20240306\x01TZUTC: 0300";
  desc.text = jam.text + "SEEN-BY: " + jam.extraSubfields[2].data + "\r\x01PATH: " +
              jam.extraSubfields[3].data + "\r";
  desc.dateWritten = date;
  return desc;
}

void GenerateSquish(const std::string& basePath, uint32_t count, const Options& options) {
  MakeParent(basePath);
  Generator generator(options.seed);
  const int64_t end = qm::SecondsNow() - 2 * kDay;
  const int64_t span = static_cast<int64_t>(options.days) * kDay;
  qm::testing::SquishBaseWriter writer(basePath);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t date = end - span + span * i / count;
    writer.Add(SquishMessage(generator.Next(0), date));
  }
  writer.Finish();
}

// Appends frames behind the base's last one, chains them in and indexes
// them, as a tosser does.
void AppendSquish(const std::string& basePath, uint32_t count, const Options& options) {
  const std::string dataPath = basePath + "." + qm::kSquishDataExtension;
  const std::string indexPath = basePath + "." + qm::kSquishIndexExtension;
  std::fstream data(dataPath, std::ios::in | std::ios::out | std::ios::binary);
  std::ofstream index(indexPath, std::ios::app | std::ios::binary);
  if (!data || !index) throw std::runtime_error("cannot open the base " + basePath);

  uint8_t headerBytes[qm::kSquishBaseHeaderSize];
  qm::SquishBaseHeader header;
  if (!data.read(reinterpret_cast<char*>(headerBytes), sizeof headerBytes) ||
      !qm::ParseSquishBaseHeader(headerBytes, header, nullptr)) {
    throw std::runtime_error(dataPath + ": no Squish base header");
  }
  const uint64_t existing = std::filesystem::file_size(indexPath) / qm::kSquishIndexRecordSize;
  Generator generator(options.seed);
  generator.Skip(static_cast<uint32_t>(existing));
  if (options.spread) generator.SpreadReplies();

  const int64_t now = qm::SecondsNow();
  std::string frames;
  std::string entries;
  uint32_t previous = header.last_frame;
  uint32_t offset = header.end_frame;
  for (uint32_t i = 0; i < count; ++i) {
    const qm::testing::SquishMessageSpec desc = SquishMessage(generator.Next(0), now - count + i);
    const size_t at = frames.size();
    qm::testing::AppendSquishFrame(desc, header.uid, frames);
    auto* frame = reinterpret_cast<uint8_t*>(frames.data() + at);
    qm::PutU32LE(frame + qm::kSquishFramePrevOffset, previous);
    if (previous >= header.end_frame) {
      qm::PutU32LE(reinterpret_cast<uint8_t*>(frames.data() + (previous - header.end_frame)) +
                       qm::kSquishFrameNextOffset,
                   offset);
    } else if (previous != 0) {
      uint8_t next[4];
      qm::PutU32LE(next, offset);
      data.seekp(static_cast<std::streamoff>(previous + qm::kSquishFrameNextOffset));
      data.write(reinterpret_cast<const char*>(next), sizeof next);
    }
    if (header.begin_frame == 0) header.begin_frame = offset;
    uint8_t entry[qm::kSquishIndexRecordSize];
    qm::EncodeSquishIndexRecord({offset, header.uid, qm::testing::SquishToNameHash(desc.to)},
                                entry);
    entries.append(reinterpret_cast<const char*>(entry), sizeof entry);
    ++header.uid;
    previous = offset;
    offset = header.end_frame + static_cast<uint32_t>(frames.size());
  }
  data.seekp(static_cast<std::streamoff>(header.end_frame));
  data.write(frames.data(), static_cast<std::streamsize>(frames.size()));
  index.write(entries.data(), static_cast<std::streamsize>(entries.size()));
  header.num_msg += count;
  header.high_msg += count;
  header.last_frame = previous;
  header.end_frame = offset;
  qm::EncodeSquishBaseHeader(header, headerBytes);
  data.seekp(0);
  data.write(reinterpret_cast<const char*>(headerBytes), sizeof headerBytes);
  if (!data || !index) throw std::runtime_error("cannot write the base " + basePath);
}

void GenerateMsg(const std::string& directory, uint32_t count, const Options& options) {
  if (count > 65535) throw std::invalid_argument("*.MSG reply fields hold numbers up to 65535");
  std::filesystem::create_directories(directory);
  Generator generator(options.seed);
  for (uint32_t i = 1; i <= count; ++i) {
    const JamMessageSpec jam = generator.Next(0);
    qm::testing::MsgSpec desc;
    desc.number = static_cast<int32_t>(i);
    desc.subject = jam.subject;
    desc.from = jam.leadingSubfields[1].data;
    desc.to = jam.leadingSubfields[2].data;
    desc.msgId = jam.msgId;
    desc.reply = jam.replyId;
    desc.rfcMessageId = jam.rfcMessageId;
    desc.rfcReferences = jam.rfcReferences;
    desc.kludges = {"PID: GoldED+/LNX 1.1.5", "TZUTC: 0300"};
    desc.body = jam.text + "SEEN-BY: 5020/1 52 100\r\x01PATH: 5020/1\r";
    qm::testing::WriteMsgFile(directory + "/" + qm::testing::MsgFileName(desc), desc);
  }
}

// A Hudson base: the kludges at the top of each message's text. One
// generator per board keeps every thread on its board.
void GenerateHudson(const std::string& folder, uint32_t count, const Options& options) {
  const qm::HudsonGeometry& geometry = qm::GeometryOf(qm::HudsonLayout::kHudson);
  if (count > geometry.maxNumber || options.boards > geometry.maxBoard) {
    throw std::invalid_argument("a Hudson base holds at most 32767 messages on 200 boards");
  }
  std::filesystem::create_directories(folder);
  std::vector<Generator> boards;
  for (uint32_t b = 0; b < options.boards; ++b) boards.emplace_back(options.seed * 1000 + b);
  std::mt19937 random(options.seed);
  const int64_t end = qm::SecondsNow() - 2 * kDay;
  const int64_t span = static_cast<int64_t>(options.days) * kDay;
  qm::testing::HudsonBaseShape shape;
  shape.messages.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t board = std::uniform_int_distribution<uint32_t>(1, options.boards)(random);
    const JamMessageSpec jam = boards[board - 1].Next(0);
    qm::testing::HudsonMessageDesc m;
    m.board = static_cast<uint16_t>(board);
    m.msgId = jam.msgId;
    m.replyId = jam.replyId;
    m.subject = jam.subject;
    m.from = jam.leadingSubfields[1].data;
    m.to = jam.leadingSubfields[2].data;
    m.kludges = "\x01PID: GoldED+/LNX 1.1.5-b20240306\r\x01TZUTC: 0300\r";
    m.text = jam.text + "SEEN-BY: " + jam.extraSubfields[2].data + "\r\x01PATH: " +
             jam.extraSubfields[3].data + "\r";
    m.date = end - span + span * i / count;
    shape.messages.push_back(std::move(m));
  }
  qm::testing::WriteHudsonBase(folder, shape);
}

int Usage() {
  std::fprintf(stderr,
               "usage: qmgen jam <basePath> <count> [--days N] [--seed S]\n"
               "       qmgen jam-append <basePath> <count> [--seed S] [--spread]\n"
               "       qmgen squish <basePath> <count> [--days N] [--seed S]\n"
               "       qmgen squish-append <basePath> <count> [--seed S] [--spread]\n"
               "       qmgen msg <directory> <count> [--seed S]\n"
               "       qmgen hudson <folder> <count> [--days N] [--seed S] [--boards B]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string command = argv[1];
  try {
    const uint32_t count = Number(argv[3]);
    const Options options = ReadOptions(argc, argv, 4);
    if (command == "jam") {
      GenerateJam(argv[2], count, options);
    } else if (command == "jam-append") {
      AppendJam(argv[2], count, options);
    } else if (command == "squish") {
      GenerateSquish(argv[2], count, options);
    } else if (command == "squish-append") {
      AppendSquish(argv[2], count, options);
    } else if (command == "msg") {
      GenerateMsg(argv[2], count, options);
    } else if (command == "hudson") {
      GenerateHudson(argv[2], count, options);
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qmgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
