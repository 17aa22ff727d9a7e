// message_sets.cpp -- the scenarios of the linker property tests, drawn from
// a seed with std::mt19937 (whose output the language fixes, so a seed gives
// the same set everywhere), and their writing as JAM, Squish and *.MSG bases.
#include "testing/message_sets.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "formats/jam/jam_format.h"
#include "linking/link_options.h"
#include "linking/message_key.h"
#include "linking/reply_ids.h"
#include "support/system_services.h"
#include "testing/hudson_base_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/squish_base_writer.h"

namespace qm::testing {
namespace {

// Turns a scenario and a seed into one set of messages, then writes that same set in the shape
// each base format can hold. MakeMessageSet draws the thread shape first, fills in numbers,
// identifiers and subjects from it, lets the scenario reorder or spoil the result, and dates the
// messages last. A message's position in the set is its place in the base and is separate from its
// number: stored links hold numbers, with 0 for no link, while indexOrder holds positions. The
// writers draw nothing themselves; they take the time from the clock, so dates move between runs
// while the rest of the set repeats.
constexpr int64_t kDay = 86400;
constexpr uint32_t kSetOptions = kStripReplyPrefixes | kNormaliseMsgIdAddress | kUseRfcIds;

// Eight digits and the terminating zero fill the nine bytes exactly.
std::string Hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Each draw advances the one generator, so the order of calls is part of what a seed means. A draw
// added, dropped or moved changes everything drawn after it.
class Draw {
 public:
  explicit Draw(uint32_t seed) : rng_(seed) {}
  // 0 .. n-1 (n > 0); the modulo bias does not matter here.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  // Fisher-Yates from the end, with its own draws: the standard does not fix how std::shuffle uses
  // its generator, so that could give another order with another library. Lists of no or one item
  // draw nothing.
  template <class T>
  void Shuffle(std::vector<T>& items) {
    for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[Below(static_cast<uint32_t>(i))]);
  }

 private:
  std::mt19937 rng_;
};

// Threads in writing order: parent[i] is -1 (a root) or an earlier message,
// most often a recent one.
std::vector<int32_t> DrawThreads(Draw& draw, int32_t count) {
  std::vector<int32_t> parent(static_cast<size_t>(count), -1);
  for (int32_t i = 1; i < count; ++i) {
    // About a quarter of the later messages stay roots; message 0 is one in any case.
    if (draw.OneIn(4)) continue;
    // One reply in three may answer any earlier message, the others one of the last six at most.
    const uint32_t back = draw.OneIn(3) ? static_cast<uint32_t>(i) : std::min<uint32_t>(static_cast<uint32_t>(i), 6);
    // The parent lies between i - back and i - 1. With i = 10 and back = 6 that is 4 to 9, so a
    // parent is always earlier and the threads hold no circle.
    parent[static_cast<size_t>(i)] = i - 1 - static_cast<int32_t>(draw.Below(back));
  }
  return parent;
}

// Messages 1..count answering as `parent` says: MSGID/REPLY, subjects of
// their thread's root.
std::vector<SetMessage> ThreadMessages(Draw& draw, const std::vector<int32_t>& parent,
                                       uint32_t seed) {
  std::vector<SetMessage> messages(parent.size());
  std::vector<size_t> root(parent.size());
  for (size_t i = 0; i < parent.size(); ++i) {
    SetMessage& m = messages[i];
    m.number = static_cast<uint32_t>(i + 1);
    // One pass is enough because a parent comes before its replies, so its root is already known.
    root[i] = parent[i] < 0 ? i : root[static_cast<size_t>(parent[i])];
    // The address names the thread's root, so a thread shares it, and the serial tells its
    // messages apart. The multiplier is odd, so modulo 2^32 no two positions of a set get the same
    // serial.
    m.msgId = "2:5020/" + std::to_string(root[i] + 1) + " " +
              Hex(0x10000u + seed * 7919u + static_cast<uint32_t>(i) * 2654435761u);
    m.subject = "Topic " + std::to_string(root[i] + 1);
    if (parent[i] >= 0) {
      m.replyId = messages[static_cast<size_t>(parent[i])].msgId;
      m.subject = (draw.OneIn(2) ? "Re: " : "RE: ") + m.subject;
    }
  }
  return messages;
}

// Replies whose REPLY is gone and who reach their parent through the RFC
// References of a gate; every message has a Message-ID.
void AddRfcTwins(Draw& draw, std::vector<SetMessage>& messages, const std::vector<int32_t>& parent,
                 uint32_t seed) {
  for (size_t i = 0; i < messages.size(); ++i) {
    messages[i].rfcMessageId =
        "<" + std::to_string(i + 1) + "." + std::to_string(seed) + "@gate.example>";
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    // Roots are passed over before the draw. Replies not chosen keep their REPLY and get no
    // References, so both ways to a parent occur in one set.
    if (parent[i] < 0 || !draw.OneIn(2)) continue;
    messages[i].replyId.clear();
    messages[i].rfcReferences = messages[static_cast<size_t>(parent[i])].rfcMessageId;
  }
}

// numbers[k] is the new number of the message that was k + 1: with {3, 1, 2}, old 2 becomes 1. A
// link must not exceed the size of the list.
uint32_t Renumbered(const std::vector<uint32_t>& numbers, uint32_t link) {
  return link == 0 ? 0 : numbers[link - 1];
}

// The first two thirds get old dates, one day apart, and the last third is of today, so a run over
// the last days has older parents to look for. With 24 messages, positions 0 to 15 are 365 to 350
// days old and 16 to 23 are of today.
void Date(std::vector<SetMessage>& messages) {
  const size_t fresh = messages.size() - messages.size() / 3;
  for (size_t p = 0; p < messages.size(); ++p) {
    messages[p].daysAgo = p < fresh ? static_cast<int32_t>(365 - p) : 0;
  }
}

}  // namespace

// These names become parts of the parameterised test names, so they must be unique and hold only
// characters GoogleTest accepts there.
const char* ScenarioName(Scenario scenario) {
  switch (scenario) {
    case Scenario::kThreads: return "Threads";
    case Scenario::kRfcTwins: return "RfcTwins";
    case Scenario::kRepliesFirst: return "RepliesFirst";
    case Scenario::kShuffledIndex: return "ShuffledIndex";
    case Scenario::kDamagedIndex: return "DamagedIndex";
    case Scenario::kRepeatedNumber: return "RepeatedNumber";
    case Scenario::kWrongWayLinks: return "WrongWayLinks";
    case Scenario::kStoredCircles: return "StoredCircles";
    case Scenario::kCrcCollisions: return "CrcCollisions";
  }
  return "?";
}

// Kept by hand beside the enumeration: both parameterised suites take their scenarios from here,
// so one left out is not tested by them.
std::vector<Scenario> AllScenarios() {
  return {Scenario::kThreads,       Scenario::kRfcTwins,       Scenario::kRepliesFirst,
          Scenario::kShuffledIndex, Scenario::kDamagedIndex,   Scenario::kRepeatedNumber,
          Scenario::kWrongWayLinks, Scenario::kStoredCircles,  Scenario::kCrcCollisions};
}

// The candidates do not depend on a seed, so every set with the same options gets the same pairs.
// The static map keeps them, and the search runs once for each options and pair count.
std::vector<std::pair<std::string, std::string>> CollidingMsgIds(uint32_t options, size_t pairs) {
  // A birthday search: some 2^16 texts give a pair on average.
  static std::map<std::pair<uint32_t, size_t>, std::vector<std::pair<std::string, std::string>>>
      found;
  auto& result = found[{options, pairs}];
  if (result.size() >= pairs) return result;
  result.clear();
  std::unordered_map<uint32_t, std::string> byKey;
  KeyText text;
  for (uint32_t i = 1; result.size() < pairs; ++i) {
    // The odd multiplier gives a different text for each i, so equal keys mean two different
    // identifiers and not one met twice.
    const std::string id = "2:5020/77 " + Hex(i * 2654435761u);
    const uint32_t key = MsgIdKeyOf(id, options, 0, text);
    auto [at, fresh] = byKey.emplace(key, id);
    if (!fresh) {
      result.emplace_back(at->second, id);
      // The partner is taken out so that no text serves in two pairs; a third text with this key
      // waits for a fourth.
      byKey.erase(at);
    }
  }
  return result;
}

MessageSet MakeMessageSet(Scenario scenario, uint32_t seed) {
  // The scenario is added so that one seed draws different threads in different scenarios.
  Draw draw(seed * 2246822519u + static_cast<uint32_t>(scenario));
  MessageSet set;
  set.scenario = scenario;
  set.seed = seed;
  set.options = kSetOptions;
  // 24 to 63 messages; the cases below count on n being well above 3.
  const int32_t count = 24 + static_cast<int32_t>(draw.Below(40));
  const std::vector<int32_t> parent = DrawThreads(draw, count);
  std::vector<SetMessage> messages = ThreadMessages(draw, parent, seed);
  const uint32_t n = static_cast<uint32_t>(messages.size());

  switch (scenario) {
    case Scenario::kThreads:
      break;
    case Scenario::kRfcTwins:
      AddRfcTwins(draw, messages, parent, seed);
      break;
    case Scenario::kRepliesFirst: {
      // New numbers, then stored in number order: many a reply comes first.
      std::vector<uint32_t> numbers(n);
      for (uint32_t i = 0; i < n; ++i) numbers[i] = i + 1;
      draw.Shuffle(numbers);
      // The threads survive because replies name their parent by identifier text, and no number
      // links have been stored yet.
      for (SetMessage& m : messages) m.number = Renumbered(numbers, m.number);
      std::sort(messages.begin(), messages.end(),
                [](const SetMessage& a, const SetMessage& b) { return a.number < b.number; });
      break;
    }
    case Scenario::kShuffledIndex:
      // Only positions move. The numbers stay with their messages, so index order and number order
      // part.
      draw.Shuffle(messages);
      break;
    case Scenario::kDamagedIndex: {
      set.sameInEveryFormat = false;
      set.indexOrder.resize(n);
      for (uint32_t i = 0; i < n; ++i) set.indexOrder[i] = i;
      // Up to three entries are led to other messages: indexOrder[4] = 9 lists message 9 again and
      // takes entry 4 from message 4. The right side is evaluated first, so the target is drawn
      // before the entry.
      for (int k = 0; k < 3; ++k) set.indexOrder[draw.Below(n)] = draw.Below(n);
      break;
    }
    case Scenario::kRepeatedNumber: {
      // An early message carries the highest number as well, as a damaged
      // index can have it; and one more pair somewhere.
      set.sameInEveryFormat = false;
      messages[1].number = messages[n - 1].number;
      // From 2 to n - 2, which leaves the pair at 1 and n - 1 whole. The source may be a itself,
      // giving no second pair, or one of that pair, giving three messages with one number.
      const uint32_t a = 2 + draw.Below(n - 3);
      messages[a].number = messages[draw.Below(n)].number;
      break;
    }
    case Scenario::kWrongWayLinks: {
      set.sameInEveryFormat = false;
      for (uint32_t i = 0; i < n; ++i) {
        const int32_t p = parent[i];
        if (p >= 0 && draw.OneIn(3)) {
          // The parent is stored as the reply of its own reply. When several replies do this, the
          // last one stands.
          messages[static_cast<size_t>(p)].replyTo = messages[i].number;
          messages[i].reply1st = messages[static_cast<size_t>(p)].number;
        }
        // Without the test for i > 0, Below would divide by zero. The link leads back to an
        // earlier message.
        if (i > 0 && draw.OneIn(5)) messages[i].replyNext = messages[draw.Below(i)].number;
        // Numbers end at n, so these links lead to no message: with n = 30, to 80 to 89 here and
        // to 100 below.
        if (draw.OneIn(7)) messages[i].replyTo = n + 50 + draw.Below(10);
        if (draw.OneIn(9)) messages[i].reply1st = n + 70;
      }
      break;
    }
    case Scenario::kStoredCircles: {
      set.sameInEveryFormat = false;
      for (int k = 0; k < 2; ++k) {
        // The draws may coincide, so a circle can shrink to two messages or to one that answers
        // itself.
        const uint32_t a = draw.Below(n), b = draw.Below(n), c = draw.Below(n);
        messages[a].replyTo = messages[b].number;
        messages[b].replyTo = messages[c].number;
        messages[c].replyTo = messages[a].number;
        const uint32_t d = draw.Below(n), e = draw.Below(n);
        messages[d].reply1st = messages[e].number;
        messages[e].replyNext = messages[d].number;
      }
      break;
    }
    case Scenario::kCrcCollisions: {
      // Two pairs of identifiers with one key, each pair's messages in the
      // base; their replies must find the right one of the two.
      const auto colliding = CollidingMsgIds(set.options, 2);
      for (const auto& [first, second] : colliding) {
        for (const std::string* id : {&first, &second}) {
          const uint32_t at = draw.Below(n);
          const std::string old = messages[at].msgId;
          // Replies are moved to the new identifier before the message takes it, so the thread
          // holds together and each reply now names one of two texts with the same key.
          for (SetMessage& m : messages) {
            if (m.replyId == old) m.replyId = *id;
          }
          messages[at].msgId = *id;
        }
      }
      break;
    }
  }
  // After the switch, because dates go by position and some cases reorder the messages.
  Date(messages);
  set.messages = std::move(messages);
  return set;
}

void WriteJamSet(const std::string& basePath, const MessageSet& set) {
  const int64_t now = SecondsNow();
  std::vector<JamMessageSpec> specs;
  std::vector<int64_t> offsets;
  int64_t offset = static_cast<int64_t>(kJamBaseHeaderSize);
  for (size_t p = 0; p < set.messages.size(); ++p) {
    const SetMessage& m = set.messages[p];
    JamMessageSpec s;
    s.number = m.number;
    s.msgId = m.msgId;
    s.replyId = m.replyId;
    s.subject = m.subject;
    s.rfcMessageId = m.rfcMessageId;
    s.rfcReferences = m.rfcReferences;
    s.replyTo = m.replyTo;
    s.reply1st = m.reply1st;
    s.replyNext = m.replyNext;
    // The seconds taken off shrink with the position, so messages of the same day still rise in
    // time and the last is one second before now.
    s.dateWritten = s.dateProcessed = static_cast<uint32_t>(
        now - m.daysAgo * kDay - static_cast<int64_t>(set.messages.size() - p));
    offsets.push_back(offset);
    // The running sum matches the file only while headers lie back to back after the base header
    // and have the encoded size, so every text must be in the spec by now.
    offset += static_cast<int64_t>(EncodeJamMessageHeader(s, m.number, 0).size());
    specs.push_back(std::move(s));
  }
  // A second pass, since an entry may lead to a later header whose offset was not known in the
  // first. An empty order changes nothing.
  for (size_t i = 0; i < set.indexOrder.size(); ++i) {
    if (set.indexOrder[i] != i) specs[i].hdrOffset = static_cast<int32_t>(offsets[set.indexOrder[i]]);
  }
  WriteJamBase(basePath, specs);
}

void WriteSquishSet(const std::string& basePath, const MessageSet& set) {
  const int64_t now = SecondsNow();
  std::vector<SquishMessageSpec> specs;
  for (size_t p = 0; p < set.messages.size(); ++p) {
    const SetMessage& m = set.messages[p];
    SquishMessageSpec s;
    s.umsgid = m.number;
    s.msgId = m.msgId;
    s.replyId = m.replyId;
    s.subject = m.subject;
    s.rfcMessageId = m.rfcMessageId;
    s.rfcReferences = m.rfcReferences;
    s.replyTo = m.replyTo;
    // Squish lists replies instead of chaining them, so the next link of the chain is stored as a
    // second reply.
    s.replies[0] = m.reply1st;
    s.replies[1] = m.replyNext;
    s.dateWritten = now - m.daysAgo * kDay - static_cast<int64_t>(set.messages.size() - p);
    specs.push_back(std::move(s));
  }
  SquishBaseOptions options;
  options.indexOrder = set.indexOrder;
  WriteSquishBase(basePath, specs, options);
}

void WriteMsgSet(const std::string& directory, const MessageSet& set) {
  std::vector<MsgSpec> specs;
  std::set<uint32_t> numbers;
  for (const SetMessage& m : set.messages) {
    // A number names one file, so the first message with it is kept and later ones are dropped. In
    // the repeated number scenario the early message wins over the last.
    if (!numbers.insert(m.number).second) continue;
    MsgSpec s;
    s.number = static_cast<int32_t>(m.number);
    s.subject = m.subject;
    s.msgId = m.msgId;
    s.reply = m.replyId;
    s.rfcMessageId = m.rfcMessageId;
    s.rfcReferences = m.rfcReferences;
    // The field has 16 bits. Drawn links stay at or below n + 59, at most 122, and fit.
    s.replyTo = static_cast<uint16_t>(m.replyTo);
    s.nextReply = static_cast<uint16_t>(m.replyNext);
    specs.push_back(std::move(s));
  }
  WriteMsgBase(directory, specs);
}

void WriteHudsonSet(const std::string& folder, const MessageSet& set) {
  const int64_t now = SecondsNow();
  HudsonBaseShape shape;
  // A damaged order is written out as records: a message listed twice becomes two records on each
  // board, and one not listed becomes none.
  const size_t entries = set.indexOrder.empty() ? set.messages.size() : set.indexOrder.size();
  for (size_t i = 0; i < entries; ++i) {
    const size_t p = set.indexOrder.empty() ? i : set.indexOrder[i];
    const SetMessage& m = set.messages[p];
    for (const uint16_t board : {kFirstBoard, kSecondBoard}) {
      const uint32_t shift = board == kFirstBoard ? 0 : kSecondBoardNumbers;
      // Zero must stay zero, or a message without a link would seem to point at a number of the
      // second board.
      const auto shifted = [shift](uint32_t link) { return link == 0 ? 0 : link + shift; };
      HudsonMessageDesc d;
      d.number = m.number + shift;
      d.board = board;
      d.msgId = m.msgId;
      d.replyId = m.replyId;
      d.subject = m.subject;
      // The hexadecimal escape ends at the R. A name starting with a digit or a letter from A to F
      // would be read as part of it.
      if (!m.rfcMessageId.empty()) d.kludges += "\x01RFC-Message-ID: " + m.rfcMessageId + "\r";
      if (!m.rfcReferences.empty()) d.kludges += "\x01RFC-References: " + m.rfcReferences + "\r";
      // Hudson keeps one link down: the first reply.
      d.replyTo = shifted(m.replyTo);
      d.seeAlso = shifted(m.reply1st);
      // Dated by the message's position p and not by the record, so all copies of a message carry
      // the same time.
      d.date = now - m.daysAgo * kDay - static_cast<int64_t>(set.messages.size() - p);
      shape.messages.push_back(std::move(d));
    }
  }
  WriteHudsonBase(folder, shape);
}

}  // namespace qm::testing
