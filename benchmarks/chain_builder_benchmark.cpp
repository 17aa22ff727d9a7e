// chain_builder_benchmark.cpp -- the cost per record of building the key
// trie over a link list and of BuildChains' main pass, with the trie and
// with the linear parent search, on generated bases with realistic threads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "linking/link_context.h"
#include "linking/chain_builder.h"
#include "linking/crc32.h"
#include "linking/key_trie.h"
#include "linking/link_list.h"
#include "linking/link_options.h"
#include "testing/link_fixture.h"

namespace qm {
namespace {

// Never asked: the main pass alone runs (no subject linking).
class NoSubjects : public SubjectSource {
 public:
  void ReadSubject(const LinkRecord&, std::string& subject) override { subject = "none"; }
};

MessageKey MsgIdOf(uint32_t node, uint32_t serial) {
  char text[64];
  std::snprintf(text, sizeof text, "2:5020/%u.0 %08X", node, serial);
  MessageKey key;
  key.key = Crc32Of(text);
  key.text.Assign(text);
  return key;
}

// A base of `count` messages: about 60% replies whose parent lies mostly
// within the previous 2,000 messages, 5% orphans (their parent is gone), 2%
// gated messages with an RFC twin record, the rest thread starters.
void MakeBase(LinkList& list, int32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<MessageKey> ids;
  ids.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    ids.push_back(MsgIdOf(1 + random() % 9000, static_cast<uint32_t>(random())));
  }
  std::geometric_distribution<int32_t> distance(1.0 / 150);
  for (int32_t i = 0; i < count; ++i) {
    LinkRecord r;
    r.number = i + 1;
    r.idKey = ids[static_cast<size_t>(i)].key;
    r.idText = ids[static_cast<size_t>(i)].text;
    r.headerOffset = 1024 + i * 200;
    r.zeroMask = kStoredReply1stZero | kStoredReplyToZero | kStoredReplyNextZero;
    const uint32_t kind = random() % 100;
    if (kind < 60 && i > 0) {
      int32_t back = 1 + (random() % 10 < 9 ? distance(random) % 2000 : random() % 20000);
      int32_t parent = i - back;
      if (parent < 0) parent = static_cast<int32_t>(random() % static_cast<uint32_t>(i));
      r.replyKey = ids[static_cast<size_t>(parent)].key;
      r.replyText = ids[static_cast<size_t>(parent)].text;
    } else if (kind < 65) {
      MessageKey gone = MsgIdOf(1 + random() % 9000, static_cast<uint32_t>(random()));
      r.replyKey = gone.key;
      r.replyText = gone.text;
    }
    list.Append(r);
    if (kind >= 65 && kind < 67) {
      LinkRecord twin = r;
      char rfc[64];
      std::snprintf(rfc, sizeof rfc, "%08x@gate.example>", static_cast<unsigned>(random()));
      twin.idKey = Crc32Of(rfc);
      twin.idText.Assign(rfc);
      twin.replyKey = kNoKey;
      list.Append(twin);
    }
  }
}

void ClearLinks(LinkList& list) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    LinkRecord& r = list[i];
    r.replyTo = r.reply1st = r.replyNext = 0;
    r.lastChild = kNoLastChild;
  }
}

void BM_TrieBuild(benchmark::State& state) {
  LinkList list;
  MakeBase(list, static_cast<int32_t>(state.range(0)), 1);
  size_t memory = 0;
  for (auto _ : state) {
    KeyTrie trie = MakeLinkTrie(list);
    if (state.range(1) != 0) {
      AddRangeToLinkTrie(trie, list, 0, list.Count());
    } else {
      for (int32_t p = 0; p < list.Count(); ++p) AddToLinkTrie(trie, list, p);
    }
    memory = trie.MemoryUsed();
    benchmark::DoNotOptimize(memory);
  }
  state.counters["ns/record"] = benchmark::Counter(
      static_cast<double>(list.Count()), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
  state.counters["bytes/key"] = static_cast<double>(memory) / list.Count();
}

void RunMainPass(benchmark::State& state, bool withTrie, uint32_t options) {
  testing::LinkRun run;  // Escape is never looked for
  LinkContext context = run.Context("BENCH");
  LinkList list;
  MakeBase(list, static_cast<int32_t>(state.range(0)), 2);
  KeyTrie trie = MakeLinkTrie(list);
  if (withTrie) AddRangeToLinkTrie(trie, list, 0, list.Count());
  NoSubjects subjects;
  for (auto _ : state) {
    state.PauseTiming();
    ClearLinks(list);
    state.ResumeTiming();
    benchmark::DoNotOptimize(BuildChains(subjects, list, options, false, withTrie ? &trie : nullptr, context));
  }
  state.counters["ns/record"] = benchmark::Counter(
      static_cast<double>(list.Count()), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
}

constexpr uint32_t kDefaultOptions = kStripReplyPrefixes | kNormaliseMsgIdAddress;

void BM_BuildChainsTrie(benchmark::State& state) { RunMainPass(state, true, kDefaultOptions); }
void BM_BuildChainsTrieRfcOrphans(benchmark::State& state) {
  RunMainPass(state, true, kDefaultOptions | kUseRfcIds | kChainOrphans);
}
void BM_BuildChainsLinear(benchmark::State& state) { RunMainPass(state, false, kDefaultOptions); }

// Second argument: 0 inserts one record after the other, 1 fills the empty
// trie from the whole list (AddRangeToLinkTrie).
BENCHMARK(BM_TrieBuild)->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildChainsTrie)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildChainsTrieRfcOrphans)->Arg(1000000)->Unit(benchmark::kMillisecond);
// The linear search scans on from its last hit and wraps, so its cost grows
// with the size of the list: it is meant for small areas only.
BENCHMARK(BM_BuildChainsLinear)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm

BENCHMARK_MAIN();
