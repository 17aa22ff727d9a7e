// older_parent_messages.h -- the messages of the completed-daily-run tests
// (LinkOlderParents), the same for every base format: old threads with
// today's replies to them, and random older parts with today's messages.
// Desc is a format's message description (JamMessageSpec,
// SquishMessageSpec); a maker gives one with MSGID, REPLY and age set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "linking/link_options.h"

namespace qm::testing {

template <class Desc>
using MessageMaker =
    std::function<Desc(const std::string& msgId, const std::string& replyId, int64_t daysAgo)>;

// A base's older part, linked by an earlier full run, and today's messages,
// linked with the area option word `options`.
template <class Desc>
struct OlderAndFresh {
  uint32_t options = 0;
  std::vector<Desc> older;
  std::vector<Desc> fresh;
};

// The option word of an area that sets none: reply prefixes stripped,
// MSGID addresses normalised.
constexpr uint32_t kPlainAreaOptions = kStripReplyPrefixes | kNormaliseMsgIdAddress;

inline std::string HexNumber(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", value);
  return text;
}

// Threads started 365, 60 and 30 days ago (numbers 1-3, 4-6, 7-9), each a
// root, a reply and a reply to that; the 30-day root came through a gate.
// Today's (10-16): to the 365-day root (its MSGID with a domain), to the
// 60-day reply, to the 30-day root, to the 365-day root again, to today's
// 12, to a message not in the base, and a gated reply reaching the 30-day
// root through its RFC reference. RFC ids on.
template <class Desc>
OlderAndFresh<Desc> OldThreadsWithTodaysReplies(const MessageMaker<Desc>& msg) {
  OlderAndFresh<Desc> set;
  set.options = kPlainAreaOptions | kUseRfcIds;
  for (int64_t age : {365, 60, 30}) {
    const std::string root = "2:5020/" + std::to_string(age) + " 00000001";
    const std::string reply = "2:5020/" + std::to_string(age) + " 00000002";
    set.older.push_back(msg(root, "", age));
    set.older.push_back(msg(reply, root, age - 1));
    set.older.push_back(msg("2:5020/" + std::to_string(age) + " 00000003", reply, age - 2));
  }
  set.older[6].rfcMessageId = "<thread30@example.org>";
  set.fresh = {
      msg("2:5020/9 00000001", "2:5020/365@fidonet 00000001", 0),
      msg("2:5020/9 00000002", "2:5020/60 00000002", 0),
      msg("2:5020/9 00000003", "2:5020/30 00000001", 0),
      msg("2:5020/9 00000004", "2:5020/365 00000001", 0),
      msg("2:5020/9 00000005", "2:5020/9 00000003", 0),
      msg("2:5020/9 00000006", "2:5020/1 deadbeef", 0),
      msg("news@example.org 7", "", 0),
  };
  set.fresh[6].rfcMessageId = "<reply7@example.org>";
  set.fresh[6].rfcReferences = "<thread30@example.org>";
  return set;
}

// A random base: messages of the older part (one to 100 days back, the last
// few inside a week's window) answer older ones (now and then one of the
// first three, which so collect more than nine answers) or missing ones,
// some share a MSGID (the first in the index is the parent; the copies
// stay out of the week's window, where the window's own would win), some came
// through gates; today's answer anything earlier, nothing, or a missing one.
template <class Desc>
OlderAndFresh<Desc> RandomOlderAndFresh(uint32_t seed, const MessageMaker<Desc>& msg) {
  std::mt19937 random(seed);
  const auto chance = [&](uint32_t n) { return random() % n == 0; };
  const auto earlier = [&](uint32_t i) {
    return chance(4) ? random() % std::min(i, 3u) : random() % i;
  };
  OlderAndFresh<Desc> set;
  set.options = chance(2) ? kPlainAreaOptions : kPlainAreaOptions | kUseRfcIds;
  const int32_t olderCount = 40 + static_cast<int32_t>(random() % 80);
  const int32_t freshCount = 1 + static_cast<int32_t>(random() % 30);
  std::vector<Desc>& older = set.older;
  for (int32_t i = 0; i < olderCount; ++i) {
    const int64_t age = std::max<int64_t>(1, 100 - int64_t{i} * 100 / olderCount);
    Desc m = msg("2:5020/" + std::to_string(i % 7 + 1) + " " +
                     HexNumber(static_cast<uint32_t>(i + 1)),
                 "", age);
    if (i > 0 && i < olderCount * 4 / 5 && chance(12)) {
      m.msgId = older[random() % static_cast<uint32_t>(i)].msgId;   // a duplicate
    }
    if (chance(4)) m.rfcMessageId = "<old" + std::to_string(i) + "@example.org>";
    if (i > 0 && chance(2)) {
      const Desc& parent = older[earlier(static_cast<uint32_t>(i))];
      m.replyId = parent.msgId;
      if (!parent.rfcMessageId.empty() && chance(2)) m.rfcReferences = parent.rfcMessageId;
    } else if (chance(8)) {
      m.replyId = "2:9999/1 " + HexNumber(random());
    }
    older.push_back(m);
  }
  std::vector<Desc>& fresh = set.fresh;
  for (int32_t k = 0; k < freshCount; ++k) {
    Desc m = msg("2:5021/1 " + HexNumber(static_cast<uint32_t>(k + 1)), "", 0);
    if (chance(3)) m.rfcMessageId = "<new" + std::to_string(k) + "@example.org>";
    if (!chance(5)) {
      const uint32_t j = earlier(static_cast<uint32_t>(olderCount + k));
      const Desc& parent = j < older.size() ? older[j] : fresh[j - older.size()];
      if (!parent.rfcMessageId.empty() && chance(3)) {
        m.rfcInReplyTo = parent.rfcMessageId;   // gated: no REPLY at all
        if (chance(2)) m.replyId = "2:9999/2 " + HexNumber(random());
      } else {
        m.replyId = parent.msgId;
      }
    } else if (chance(2)) {
      m.replyId = "2:9999/3 " + HexNumber(random());
    }
    fresh.push_back(m);
  }
  return set;
}

}  // namespace qm::testing
