// qmthreads -- shows the reply chains stored in a JAM base or a *.MSG
// directory as an indented thread tree, flagging links that point nowhere,
// disagree with each other or run in circles. Reads only; never loops.
//
//   qmthreads [--ids] <base>
//
// <base> is a JAM base (its path with or without .jhr, .jdx, .jdt or .jlr)
// or a *.MSG directory.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linking/jam_format.h"
#include "linking/msg_format.h"
#include "support/endian.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;

constexpr size_t kShownSubjectLength = 60;
constexpr int kMaxIndent = 30;

struct Message {
  uint32_t number = 0;
  std::string subject;
  std::string msgId;
  std::string replyId;
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;   // JAM only
  uint32_t replyNext = 0;  // JAM: next sibling; *.MSG: next in the chain
};

struct Base {
  bool jam = true;
  std::vector<Message> messages;  // sorted by number
  std::unordered_map<uint32_t, size_t> byNumber;
  size_t skipped = 0;             // deleted, damaged or unreadable entries
  std::vector<std::string> notes;
};

// Control characters shown as "?", long texts cut.
std::string Printable(std::string_view text, size_t max) {
  std::string out;
  for (char c : text.substr(0, std::min(text.size(), max))) {
    out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  }
  if (text.size() > max) out += "...";
  return out;
}

bool ReadFile(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The name of a file in the directory, matched without regard to case.
fs::path FindIgnoringCase(const fs::path& wanted) {
  std::error_code error;
  if (fs::exists(wanted, error)) return wanted;
  const fs::path directory = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
  std::string name = wanted.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    std::string candidate = entry.path().filename().string();
    std::transform(candidate.begin(), candidate.end(), candidate.begin(), ::tolower);
    if (candidate == name) return entry.path();
  }
  return wanted;
}

void Index(Base& base) {
  std::stable_sort(base.messages.begin(), base.messages.end(),
                   [](const Message& a, const Message& b) { return a.number < b.number; });
  for (size_t i = 0; i < base.messages.size(); ++i) {
    if (!base.byNumber.emplace(base.messages[i].number, i).second) {
      base.notes.push_back("message number " + std::to_string(base.messages[i].number) +
                           " occurs more than once; the first one is shown in the tree");
    }
  }
}

// ---- JAM ---------------------------------------------------------------

void ReadJamSubfields(std::string_view area, Message& message) {
  size_t pos = 0;
  while (area.size() - pos >= kJamSubfieldHeaderSize) {
    JamSubfieldHeader subfield;
    DecodeJamSubfieldHeader(reinterpret_cast<const uint8_t*>(area.data() + pos), subfield);
    pos += kJamSubfieldHeaderSize;
    if (subfield.DatLen < 0 || static_cast<size_t>(subfield.DatLen) > area.size() - pos) return;
    const std::string_view data = area.substr(pos, static_cast<size_t>(subfield.DatLen));
    pos += static_cast<size_t>(subfield.DatLen);
    if (subfield.LoID == kJamSubSubject && message.subject.empty()) message.subject = data;
    if (subfield.LoID == kJamSubMsgId && message.msgId.empty()) message.msgId = data;
    if (subfield.LoID == kJamSubReplyId && message.replyId.empty()) message.replyId = data;
  }
}

bool ReadJamBase(const std::string& basePath, Base& base) {
  std::string header;
  std::string index;
  const fs::path headerPath = FindIgnoringCase(basePath + "." + kJamHeaderExtension);
  const fs::path indexPath = FindIgnoringCase(basePath + "." + kJamIndexExtension);
  if (!ReadFile(headerPath, header) || !ReadFile(indexPath, index)) {
    std::fprintf(stderr, "qmthreads: cannot read %s and %s\n", headerPath.c_str(),
                 indexPath.c_str());
    return false;
  }
  if (header.size() < kJamBaseHeaderSize) {
    std::fprintf(stderr, "qmthreads: %s is shorter than a JAM base header\n", headerPath.c_str());
    return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(header.data());
  for (size_t entry = 0; entry + kJamIndexRecordSize <= index.size();
       entry += kJamIndexRecordSize) {
    JamIndexRecord record;
    DecodeJamIndexRecord(reinterpret_cast<const uint8_t*>(index.data() + entry), record);
    if (static_cast<size_t>(record.HdrOffset) + kJamFixedHeaderSize > header.size()) {
      if (record.HdrOffset != kJamNoHeader) {
        base.notes.push_back("index entry " + std::to_string(entry / kJamIndexRecordSize) +
                             " points outside the header file");
      }
      ++base.skipped;
      continue;
    }
    const size_t offset = static_cast<size_t>(record.HdrOffset);
    JamHeader fixed;
    DecodeJamHeader(bytes + offset, fixed);
    if (!HasJamSignature(fixed)) {
      base.notes.push_back("index entry " + std::to_string(entry / kJamIndexRecordSize) +
                           " points to a header without JAM signature");
      ++base.skipped;
      continue;
    }
    if (IsDeleted(fixed)) {
      ++base.skipped;
      continue;
    }
    Message message;
    message.number = fixed.MessageNumber;
    message.replyTo = fixed.ReplyTo;
    message.reply1st = fixed.Reply1st;
    message.replyNext = fixed.ReplyNext;
    const size_t start = offset + kJamFixedHeaderSize;
    const size_t length = fixed.SubfieldLen < 0
                              ? 0
                              : std::min(static_cast<size_t>(fixed.SubfieldLen),
                                         header.size() - start);
    ReadJamSubfields(std::string_view(header).substr(start, length), message);
    base.messages.push_back(std::move(message));
  }
  return true;
}

// ---- *.MSG -------------------------------------------------------------

// The value of the first kludge line "\x01NAME: value" of the body.
std::string Kludge(std::string_view body, std::string_view name) {
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    if (line.size() > name.size() + 1 && line[0] == kMsgKludgeMark &&
        line.substr(1, name.size()) == name && line[name.size() + 1] == ':') {
      std::string_view value = line.substr(name.size() + 2);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    pos = end + 1;
  }
  return "";
}

bool ReadMsgBase(const fs::path& directory, Base& base) {
  base.jam = false;
  std::error_code error;
  fs::directory_iterator it(directory, error);
  if (error) {
    std::fprintf(stderr, "qmthreads: cannot list %s\n", directory.c_str());
    return false;
  }
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos || dot > 9) continue;
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension != kMsgFileExtension) continue;
    if (!std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    std::string bytes;
    if (entry.is_directory(error) || !ReadFile(entry.path(), bytes)) continue;
    if (bytes.size() < kMsgHeaderSize) {
      base.notes.push_back(name + " is shorter than a message header");
      ++base.skipped;
      continue;
    }
    const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
    Message message;
    message.number = static_cast<uint32_t>(std::stoul(name.substr(0, dot)));
    const std::string_view subject(bytes.data() + kMsgSubjectOffset, kMsgSubjectSize);
    message.subject = std::string(subject.substr(0, subject.find('\0')));
    message.replyTo = GetU16LE(header + kMsgReplyToOffset);
    message.replyNext = GetU16LE(header + kMsgNextReplyOffset);
    const std::string_view body = std::string_view(bytes).substr(kMsgHeaderSize);
    message.msgId = Kludge(body, "MSGID");
    message.replyId = Kludge(body, "REPLY");
    base.messages.push_back(std::move(message));
  }
  return true;
}

// ---- The tree ----------------------------------------------------------

class TreePrinter {
 public:
  TreePrinter(const Base& base, bool showIds)
      : base_(base),
        showIds_(showIds),
        listed_(base.messages.size(), false) {}

  void Print() {
    // Roots first: no parent, or a parent that is not in the base.
    for (size_t i = 0; i < base_.messages.size(); ++i) {
      if (listed_[i] || !IsFirstOfNumber(i)) continue;
      const Message& m = base_.messages[i];
      if (m.replyTo == 0) {
        Thread(i, "");
      } else if (!Exists(m.replyTo)) {
        Thread(i, "ReplyTo #" + std::to_string(m.replyTo) + " is not in the base");
      }
    }
    // What no root reached: its parent does not list it, or a circle.
    for (size_t i = 0; i < base_.messages.size(); ++i) {
      if (listed_[i] || !IsFirstOfNumber(i)) continue;
      Thread(i, "not reached from a thread root (ReplyTo #" +
                    std::to_string(base_.messages[i].replyTo) + ")");
    }
    std::printf("%zu messages, %zu threads, %zu problems", base_.messages.size(), threads_,
                problems_);
    if (base_.skipped) std::printf(", %zu entries skipped (deleted or damaged)", base_.skipped);
    std::printf("\n");
    for (const std::string& note : base_.notes) std::printf("note: %s\n", note.c_str());
  }

 private:
  struct Step {
    size_t message;
    int depth;
    std::string note;
  };

  bool Exists(uint32_t number) const { return number != 0 && base_.byNumber.count(number); }
  bool IsFirstOfNumber(size_t i) const {
    return base_.byNumber.at(base_.messages[i].number) == i;
  }
  size_t At(uint32_t number) const { return base_.byNumber.at(number); }

  void Line(int depth, const Message& m, std::string note) {
    if (!note.empty()) ++problems_;
    const int indent = std::min(depth, kMaxIndent);
    std::printf("%*s", indent * 2, "");
    if (depth > kMaxIndent) std::printf("(level %d) ", depth);
    std::printf("#%u \"%s\"", m.number, Printable(m.subject, kShownSubjectLength).c_str());
    if (base_.jam) {
      std::printf("  ReplyTo=%u Reply1st=%u ReplyNext=%u", m.replyTo, m.reply1st, m.replyNext);
    } else {
      std::printf("  ReplyTo=%u NextReply=%u", m.replyTo, m.replyNext);
    }
    if (showIds_) {
      std::printf("  MSGID=\"%s\" REPLY=\"%s\"", Printable(m.msgId, 80).c_str(),
                  Printable(m.replyId, 80).c_str());
    }
    if (!note.empty()) std::printf("  <-- %s", note.c_str());
    std::printf("\n");
  }

  void Mention(int depth, uint32_t number, const std::string& what) {
    ++problems_;
    std::printf("%*s#%u  <-- %s\n", std::min(depth, kMaxIndent) * 2, "", number, what.c_str());
  }

  // Prints the message and everything below it; an explicit stack keeps long
  // chains from exhausting the call stack.
  void Thread(size_t root, const std::string& rootNote) {
    ++threads_;
    listed_[root] = true;
    std::vector<Step> stack{{root, 0, rootNote}};
    while (!stack.empty()) {
      Step step = std::move(stack.back());
      stack.pop_back();
      const Message& m = base_.messages[step.message];
      std::string note = step.note;  // grows with the message's own findings
      if (base_.jam && m.reply1st != 0 && !Exists(m.reply1st)) {
        note += (note.empty() ? "" : "; ") + std::string("Reply1st #") +
                std::to_string(m.reply1st) + " is not in the base";
      }
      Line(step.depth, m, note);
      std::vector<Step> children = base_.jam ? JamChildren(step) : MsgChain(step);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }

  // The replies of a JAM message: Reply1st, then each one's ReplyNext.
  std::vector<Step> JamChildren(const Step& parent) {
    std::vector<Step> children;
    const Message& p = base_.messages[parent.message];
    uint32_t number = p.reply1st;
    while (number != 0 && Exists(number)) {
      const size_t i = At(number);
      if (listed_[i]) {
        Mention(parent.depth + 1, number, "listed already: the links run in a circle");
        break;
      }
      listed_[i] = true;
      const Message& c = base_.messages[i];
      std::string note;
      if (c.replyTo != p.number) {
        note = "ReplyTo should be #" + std::to_string(p.number);
      }
      children.push_back(Step{i, parent.depth + 1, note});
      if (c.replyNext != 0 && !Exists(c.replyNext)) {
        children.back().note += (note.empty() ? "" : "; ") + std::string("ReplyNext #") +
                                std::to_string(c.replyNext) + " is not in the base";
      }
      number = c.replyNext;
    }
    return children;
  }

  // A *.MSG thread is one chain: each NextReply names the next message, whose
  // ReplyTo names the one before it. Members are shown one level in.
  std::vector<Step> MsgChain(const Step& parent) {
    std::vector<Step> chain;
    if (parent.depth > 0) return chain;  // the root walks the whole chain
    uint32_t previous = base_.messages[parent.message].number;
    uint32_t number = base_.messages[parent.message].replyNext;
    while (number != 0) {
      if (!Exists(number)) {
        Mention(1, number, "NextReply of #" + std::to_string(previous) + " is not in the base");
        break;
      }
      const size_t i = At(number);
      if (listed_[i]) {
        Mention(1, number, "listed already: the chain runs in a circle");
        break;
      }
      listed_[i] = true;
      const Message& c = base_.messages[i];
      std::string note;
      if (c.replyTo != previous) note = "ReplyTo should be #" + std::to_string(previous);
      chain.push_back(Step{i, 1, note});
      previous = number;
      number = c.replyNext;
    }
    return chain;
  }

  const Base& base_;
  bool showIds_;
  std::vector<bool> listed_;  // shown, or waiting on the stack to be shown
  size_t threads_ = 0;
  size_t problems_ = 0;
};

int Usage() {
  std::fprintf(stderr,
               "usage: qmthreads [--ids] <base>\n"
               "  <base>  a JAM base (path with or without .jhr) or a *.MSG directory\n"
               "  --ids   show the MSGID and REPLY of every message\n");
  return 2;
}

// The base path of a JAM file name: any of the four extensions goes.
std::string JamBasePath(std::string path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return path;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
  for (const char* known : {kJamHeaderExtension, kJamIndexExtension, kJamTextExtension,
                            kJamLastReadExtension}) {
    if (extension == known) return path.substr(0, dot);
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  bool showIds = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ids") {
      showIds = true;
    } else if (arg == "-h" || arg == "--help" || !path.empty()) {
      return Usage();
    } else {
      path = arg;
    }
  }
  if (path.empty()) return Usage();

  Base base;
  std::error_code error;
  const bool ok = fs::is_directory(path, error) ? ReadMsgBase(path, base)
                                                : ReadJamBase(JamBasePath(path), base);
  if (!ok) return 1;
  Index(base);
  std::printf("%s (%s)\n", path.c_str(), base.jam ? "JAM" : "*.MSG");
  TreePrinter(base, showIds).Print();
  return 0;
}
