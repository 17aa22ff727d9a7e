// colliding_ids_benchmark.cpp -- identifiers chosen to collide: every MSGID
// and REPLY text of a base forged to one CRC-32 (four appended bytes forge
// any CRC-32), and a thread of orphans whose missing parents' ids collide.
// Each case runs on the same base with honest keys as well; the cost per
// record of the forged base must stay within a small multiple of that.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>

#include "linking/chain_builder.h"
#include "linking/crc32.h"
#include "linking/key_trie.h"
#include "linking/link_context.h"
#include "linking/link_list.h"
#include "linking/link_options.h"
#include "testing/link_fixture.h"

namespace qm {
namespace {

class NoSubjects : public SubjectSource {
 public:
  void ReadSubject(const LinkRecord&, std::string& subject) override { subject = "none"; }
};

// Appends four bytes to text so that its CRC-32 becomes target: the bytes
// are found by running the table backwards from the wanted register.
class CrcForger {
 public:
  CrcForger() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[i] = c;
      byTop_[c >> 24] = static_cast<uint8_t>(i);
    }
  }
  std::string Forge(const std::string& text, uint32_t target) const {
    uint8_t index[4];
    uint32_t s = ~target;
    for (int k = 3; k >= 0; --k) {
      index[k] = byTop_[s >> 24];
      s = (s ^ table_[index[k]]) << 8;
    }
    uint32_t c = ~Crc32Of(text);
    std::string forged = text;
    for (int k = 0; k < 4; ++k) {
      forged += static_cast<char>((c ^ index[k]) & 0xFF);
      c = (c >> 8) ^ table_[index[k]];
    }
    return forged;
  }

 private:
  std::array<uint32_t, 256> table_{};
  std::array<uint8_t, 256> byTop_{};
};

constexpr uint32_t kForgedKey = 0x5EED5EEDu;

MessageKey Key(const CrcForger& forger, uint32_t serial, bool collide) {
  char text[32];
  std::snprintf(text, sizeof text, "2:5020/1 %08X", serial);
  MessageKey key;
  const std::string id = collide ? forger.Forge(text, kForgedKey) : std::string(text);
  key.key = Crc32Of(id);
  key.text.Assign(id);
  return key;
}

// Half thread starters, half replies to a random earlier starter; or, for
// orphans, every message a reply to a message the base does not hold.
void MakeBase(LinkList& list, int32_t count, bool collide, bool orphans) {
  static const CrcForger forger;
  std::mt19937 random(7);
  std::vector<MessageKey> starters;
  for (int32_t i = 0; i < count; ++i) {
    LinkRecord r;
    r.number = i + 1;
    r.headerOffset = static_cast<uint32_t>(1024 + i * 200);
    r.zeroMask = kStoredReply1stZero | kStoredReplyToZero | kStoredReplyNextZero;
    const MessageKey id = Key(forger, static_cast<uint32_t>(2 * i), collide);
    r.idKey = id.key;
    r.idText = id.text;
    if (orphans) {
      const MessageKey gone = Key(forger, static_cast<uint32_t>(2 * i + 1), collide);
      r.replyKey = gone.key;
      r.replyText = gone.text;
    } else if (i % 2 == 1) {
      const MessageKey& parent = starters[random() % starters.size()];
      r.replyKey = parent.key;
      r.replyText = parent.text;
    } else {
      starters.push_back(id);
    }
    list.Append(r);
  }
}

void Run(benchmark::State& state, bool orphans) {
  testing::LinkRun run;
  LinkContext context = run.Context("BENCH");
  LinkList list;
  MakeBase(list, static_cast<int32_t>(state.range(0)), state.range(1) != 0, orphans);
  KeyTrie trie = MakeLinkTrie(list);
  AddRangeToLinkTrie(trie, list, 0, list.Count());
  NoSubjects subjects;
  const uint32_t options = kStripReplyPrefixes | (orphans ? kChainOrphans : 0);
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < list.Count(); ++i) {
      LinkRecord& r = list[i];
      r.replyTo = r.reply1st = r.replyNext = 0;
      r.lastChild = kNoLastChild;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(BuildChains(subjects, list, options, false, &trie, context));
  }
  state.counters["ns/record"] = benchmark::Counter(
      static_cast<double>(list.Count()), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
}

void BM_CollidingReplies(benchmark::State& state) { Run(state, false); }
void BM_CollidingOrphans(benchmark::State& state) { Run(state, true); }

// Second argument: 0 honest keys, 1 every identifier forged to one CRC-32.
BENCHMARK(BM_CollidingReplies)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollidingOrphans)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm

BENCHMARK_MAIN();
