// chain_builder_benchmark.cpp -- the cost per record of filling a link list
// (each answer resolved through the identifier table) and of BuildChains'
// main pass, with the fast and with the linear parent search, on generated
// bases with realistic threads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "linking/link_context.h"
#include "linking/chain_builder.h"
#include "linking/crc32.h"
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
std::vector<MessageRecord> MakeBase(int32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<MessageKey> ids;
  ids.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    ids.push_back(MsgIdOf(1 + random() % 9000, static_cast<uint32_t>(random())));
  }
  std::vector<MessageRecord> records;
  records.reserve(static_cast<size_t>(count) * 103 / 100);
  std::geometric_distribution<int32_t> distance(1.0 / 150);
  for (int32_t i = 0; i < count; ++i) {
    MessageRecord m;
    LinkRecord& r = m.record;
    r.number = i + 1;
    m.id = ids[static_cast<size_t>(i)];
    r.headerOffset = 1024 + static_cast<uint32_t>(i) * 200;
    r.zeroMask = kStoredReply1stZero | kStoredReplyToZero | kStoredReplyNextZero;
    const uint32_t kind = random() % 100;
    if (kind < 60 && i > 0) {
      int32_t back = 1 + (random() % 10 < 9 ? distance(random) % 2000 : random() % 20000);
      int32_t parent = i - back;
      if (parent < 0) parent = static_cast<int32_t>(random() % static_cast<uint32_t>(i));
      m.reply = ids[static_cast<size_t>(parent)];
    } else if (kind < 65) {
      m.reply = MsgIdOf(1 + random() % 9000, static_cast<uint32_t>(random()));
    }
    records.push_back(m);
    if (kind >= 65 && kind < 67) {
      MessageRecord twin = m;
      char rfc[64];
      std::snprintf(rfc, sizeof rfc, "%08x@gate.example>", static_cast<unsigned>(random()));
      twin.id.key = Crc32Of(rfc);
      twin.id.text.Assign(rfc);
      twin.reply = MessageKey{};
      records.push_back(twin);
    }
  }
  return records;
}

void Fill(LinkList& list, const std::vector<MessageRecord>& records) {
  list.Done();
  list.Reserve(static_cast<int64_t>(records.size()));
  for (const MessageRecord& m : records) list.Append(m);
  list.Seal();
}

void ClearLinks(LinkList& list) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    LinkRecord& r = list[i];
    r.replyTo = r.reply1st = r.replyNext = 0;
  }
}

// The list filled from records read: the identifiers kept and every answer
// resolved, as the read loop does it.
void BM_ListFill(benchmark::State& state) {
  const std::vector<MessageRecord> records = MakeBase(static_cast<int32_t>(state.range(0)), 1);
  LinkList list;
  size_t memory = 0;
  for (auto _ : state) {
    list.Done();
    list.Reserve(static_cast<int64_t>(records.size()));
    for (const MessageRecord& m : records) list.Append(m);
    memory = list.MemoryUsed();  // the table is still held here
    list.Seal();
    benchmark::DoNotOptimize(list.Count());
  }
  state.counters["ns/record"] = benchmark::Counter(
      static_cast<double>(list.Count()), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
  state.counters["bytes/record"] = static_cast<double>(memory) / list.Count();
}

void RunMainPass(benchmark::State& state, bool fast, uint32_t options) {
  testing::LinkRun run;  // Escape is never looked for
  LinkContext context = run.Context("BENCH");
  LinkList list;
  Fill(list, MakeBase(static_cast<int32_t>(state.range(0)), 2));
  NoSubjects subjects;
  for (auto _ : state) {
    state.PauseTiming();
    ClearLinks(list);
    state.ResumeTiming();
    benchmark::DoNotOptimize(BuildChains(subjects, list, options, false, fast, context));
  }
  state.counters["ns/record"] = benchmark::Counter(
      static_cast<double>(list.Count()), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
}

constexpr uint32_t kDefaultOptions = kStripReplyPrefixes | kNormaliseMsgIdAddress;

void BM_BuildChainsFast(benchmark::State& state) { RunMainPass(state, true, kDefaultOptions); }
void BM_BuildChainsFastRfcOrphans(benchmark::State& state) {
  RunMainPass(state, true, kDefaultOptions | kUseRfcIds | kChainOrphans);
}
void BM_BuildChainsLinear(benchmark::State& state) { RunMainPass(state, false, kDefaultOptions); }

BENCHMARK(BM_ListFill)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildChainsFast)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildChainsFastRfcOrphans)->Arg(1000000)->Unit(benchmark::kMillisecond);
// The linear search scans on from its last hit and wraps, so its cost grows
// with the size of the list: it is meant for small areas only.
BENCHMARK(BM_BuildChainsLinear)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm

BENCHMARK_MAIN();
