// qmthreads -- shows the reply chains stored in a JAM base, a Squish base, a
// *.MSG directory or a board of a Hudson base as an indented thread tree,
// flagging links that point nowhere, disagree with each other or run in
// circles. Reads only; never loops.
//
//   qmthreads [--ids] <base>
//
// <base> is a JAM base (its path with or without .jhr, .jdx, .jdt or .jlr),
// a Squish base (with or without .sqd, .sqi or .sql), a *.MSG directory, or
// BOARD,FOLDER: one board of the Hudson base (201..500: the Goldbase) in
// FOLDER.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qmthreads/thread_bases.h"

namespace {

using namespace qm::threads;

constexpr size_t kShownSubjectLength = 60;
constexpr int kMaxIndent = 30;

// Control characters shown as "?", long texts cut.
std::string Printable(std::string_view text, size_t max) {
  std::string out;
  for (char c : text.substr(0, std::min(text.size(), max))) {
    out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  }
  if (text.size() > max) out += "...";
  return out;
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
    uint32_t missing = 0;  // not a message: this number is named but not in the base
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
    if (base_.format == Format::kJam) {
      std::printf("  ReplyTo=%u Reply1st=%u ReplyNext=%u", m.replyTo, m.reply1st, m.replyNext);
    } else if (base_.format == Format::kSquish) {
      std::printf("  replyto=%u replies=", m.replyTo);
      size_t used = m.replies.size();
      while (used > 0 && m.replies[used - 1] == 0) --used;
      for (size_t i = 0; i < std::max<size_t>(used, 1); ++i) {
        std::printf("%s%u", i == 0 ? "" : ",", m.replies[i]);
      }
    } else if (base_.format == Format::kHudson) {
      std::printf("  ReplyTo=%u SeeAlso=%u", m.replyTo, m.replyNext);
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
      if (step.missing != 0) {
        Mention(step.depth, step.missing, step.note);
        continue;
      }
      const Message& m = base_.messages[step.message];
      std::string note = step.note;  // grows with the message's own findings
      if (base_.format == Format::kJam && m.reply1st != 0 && !Exists(m.reply1st)) {
        note += (note.empty() ? "" : "; ") + std::string("Reply1st #") +
                std::to_string(m.reply1st) + " is not in the base";
      }
      Line(step.depth, m, note);
      std::vector<Step> children = base_.format == Format::kJam      ? JamChildren(step)
                                   : base_.format == Format::kSquish ? SquishChildren(step)
                                                                     : MsgChain(step);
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

  // The answers of a Squish message: its replies[] in order, then those that
  // name it in their replyto without being listed (expected only when all
  // nine places are taken).
  std::vector<Step> SquishChildren(const Step& parent) {
    std::vector<Step> children;
    const Message& p = base_.messages[parent.message];
    size_t used = 0;
    for (uint32_t number : p.replies) {
      if (number == 0) continue;
      ++used;
      if (!Exists(number) || listed_[At(number)]) {
        const std::string what = !Exists(number) ? "in replies[] of #" + std::to_string(p.number) +
                                                       " but not in the base"
                                                 : "listed already: the links run in a circle";
        children.push_back(Step{0, parent.depth + 1, what, number});
        continue;
      }
      const size_t i = At(number);
      listed_[i] = true;
      const Message& c = base_.messages[i];
      std::string note;
      if (c.replyTo != p.number) note = "replyto should be #" + std::to_string(p.number);
      children.push_back(Step{i, parent.depth + 1, note});
    }
    const auto answers = base_.answers.find(p.number);
    if (answers == base_.answers.end()) return children;
    for (size_t i : answers->second) {
      if (listed_[i] || !IsFirstOfNumber(i)) continue;
      listed_[i] = true;
      std::string note;
      if (used < qm::kSquishReplyCount) {
        note = "not in the replies[] of #" + std::to_string(p.number);
      }
      children.push_back(Step{i, parent.depth + 1, note});
    }
    return children;
  }

  // A *.MSG thread is one chain: each NextReply names the next message, whose
  // ReplyTo names the one before it. Members are shown one level in. A
  // Hudson thread is the same chain, through SeeAlso.
  std::vector<Step> MsgChain(const Step& parent) {
    const char* next = base_.format == Format::kHudson ? "SeeAlso" : "NextReply";
    std::vector<Step> chain;
    if (parent.depth > 0) return chain;  // the root walks the whole chain
    uint32_t previous = base_.messages[parent.message].number;
    uint32_t number = base_.messages[parent.message].replyNext;
    while (number != 0) {
      if (!Exists(number)) {
        Mention(1, number,
                std::string(next) + " of #" + std::to_string(previous) + " is not in the base");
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
               "  <base>  a JAM base (path with or without .jhr), a Squish base (with or\n"
               "          without .sqd), a *.MSG directory, or BOARD,FOLDER: one board\n"
               "          of the Hudson base in FOLDER (201..500: its Goldbase)\n"
               "  --ids   show the MSGID and REPLY of every message\n");
  return 2;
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
  if (!ReadBase(path, base)) return 1;
  std::printf("%s (%s)\n", path.c_str(), FormatName(base.format));
  TreePrinter(base, showIds).Print();
  return 0;
}
