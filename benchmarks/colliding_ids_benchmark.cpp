// colliding_ids_benchmark.cpp -- identifiers chosen to collide: every MSGID
// and REPLY text of a base forged to one CRC-32 (four appended bytes forge
// any CRC-32), and a thread of orphans whose missing parents' ids collide.
// Each case runs on the same base with honest keys as well; the cost per
// record of the forged base must stay within a small multiple of that.
// The last case is a daily run with LinkOlderParents on JAM and Squish
// bases whose new replies all answer older messages, every MSGID and REPLY
// of them sharing one CRC-32 after the linker's normalising.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "linking/chain_builder.h"
#include "linking/crc32.h"
#include "formats/jam/jam_linker.h"
#include "linking/link_context.h"
#include "linking/link_list.h"
#include "linking/link_options.h"
#include "linking/reply_ids.h"
#include "formats/squish/squish_linker.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"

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
std::vector<MessageRecord> MakeBase(int32_t count, bool collide, bool orphans) {
  static const CrcForger forger;
  std::mt19937 random(7);
  std::vector<MessageKey> starters;
  std::vector<MessageRecord> records;
  for (int32_t i = 0; i < count; ++i) {
    MessageRecord m;
    LinkRecord& r = m.record;
    r.number = i + 1;
    r.headerOffset = static_cast<uint32_t>(1024 + i * 200);
    r.zeroMask = kStoredReply1stZero | kStoredReplyToZero | kStoredReplyNextZero;
    const MessageKey id = Key(forger, static_cast<uint32_t>(2 * i), collide);
    m.id = id;
    if (orphans) {
      m.reply = Key(forger, static_cast<uint32_t>(2 * i + 1), collide);
    } else if (i % 2 == 1) {
      m.reply = starters[random() % starters.size()];
    } else {
      starters.push_back(id);
    }
    records.push_back(m);
  }
  return records;
}

void Run(benchmark::State& state, bool orphans) {
  testing::LinkRun run;
  LinkContext context = run.Context("BENCH");
  const std::vector<MessageRecord> records =
      MakeBase(static_cast<int32_t>(state.range(0)), state.range(1) != 0, orphans);
  LinkList list;
  NoSubjects subjects;
  const uint32_t options = kStripReplyPrefixes | (orphans ? kChainOrphans : 0);
  for (auto _ : state) {
    // Filling the list resolves the answers through the identifier table,
    // where forged keys would hurt: it is timed with the chains.
    list.Done();
    for (const MessageRecord& m : records) list.Append(m);
    benchmark::DoNotOptimize(BuildChains(subjects, list, options, false, true, context));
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

namespace qm {
namespace {

// ---- LinkOlderParents over forged identifiers -------------------------------

constexpr uint32_t kOlderOptions = kStripReplyPrefixes | kNormaliseMsgIdAddress;
constexpr int64_t kDay = 86400;

// A MSGID the linker keys to `target` (or, honest, to its own CRC): a short
// identifier in the linker's normal form with four bytes appended that set
// its CRC-32. Those bytes must survive the normalising unchanged and be
// plain in a kludge (no blank, no control byte, no lower-case letter), so
// other spellings are tried until they are.
std::string OlderId(const CrcForger& forger, uint32_t serial, bool collide) {
  for (uint32_t point = 1;; ++point) {
    char text[40];
    std::snprintf(text, sizeof text, "1:2/3.%u %08X", point, serial);
    std::string normal = text;
    (void)MsgIdKey(normal, kOlderOptions, 0);
    if (!collide) return normal;
    const std::string forged = forger.Forge(normal, kForgedKey);
    bool plain = true;
    for (size_t i = normal.size(); i < forged.size(); ++i) {
      const auto c = static_cast<unsigned char>(forged[i]);
      if (c <= 0x20 || c >= 0x7F || (c >= 'a' && c <= 'z')) plain = false;
    }
    KeyText keyText;
    if (plain && MsgIdKeyOf(forged, kOlderOptions, 0, keyText) == kForgedKey &&
        keyText.View() == std::string_view(forged).substr(0, kKeyTextLength)) {
      return forged;
    }
  }
}

// `count` older messages (100 days old, unlinked, no replies among them) and
// `count` of today, each a reply to a random older message.
template <typename Desc, typename Date>
std::vector<Desc> OlderAndNew(int32_t count, bool collide, Date date) {
  static const CrcForger forger;
  std::mt19937 random(11);
  std::vector<Desc> messages;
  std::vector<std::string> ids;
  for (int32_t i = 0; i < count; ++i) {
    Desc m;
    m.msgId = OlderId(forger, static_cast<uint32_t>(2 * i), collide);
    m.subject = "Topic";
    date(m, SecondsNow() - 100 * kDay);
    ids.push_back(m.msgId);
    messages.push_back(m);
  }
  for (int32_t i = 0; i < count; ++i) {
    Desc m;
    m.msgId = OlderId(forger, static_cast<uint32_t>(2 * i + 1), collide);
    m.replyId = ids[random() % ids.size()];
    m.subject = "Re: Topic";
    date(m, SecondsNow());
    messages.push_back(m);
  }
  return messages;
}

// The base files of one case, written once and put back before every run.
struct OlderBase {
  testing::ScratchDirectory dir;
  std::vector<std::string> extensions;
  std::vector<std::string> pristine;

  std::string Path() const { return dir.File("base"); }
  void Keep() {
    for (const std::string& e : extensions) pristine.push_back(dir.ReadFile("base." + e));
  }
  void Restore() const {
    for (size_t i = 0; i < extensions.size(); ++i) dir.WriteFile("base." + extensions[i], pristine[i]);
  }
};

void BM_CollidingOlderParents(benchmark::State& state) {
  const bool squish = state.range(0) != 0;
  const int32_t count = static_cast<int32_t>(state.range(1));
  const bool collide = state.range(2) != 0;
  OlderBase base;
  if (squish) {
    base.extensions = {"sqd", "sqi"};
    testing::WriteSquishBase(base.Path(),
                             OlderAndNew<testing::SquishMessageSpec>(
                                 count, collide, [](auto& m, int64_t t) { m.dateWritten = t; }));
  } else {
    base.extensions = {"jhr", "jdx", "jdt"};
    testing::WriteJamBase(base.Path(), OlderAndNew<testing::JamMessageSpec>(
                                           count, collide, [](auto& m, int64_t t) {
                                             m.dateWritten = m.dateProcessed =
                                                 static_cast<uint32_t>(t);
                                           }));
  }
  base.Keep();

  testing::LinkRun run;
  run.settings.HeaderExtension = "jhr";
  run.settings.IndexExtension = "jdx";
  run.settings.ConsoleTitle = false;
  run.settings.LinkOlderParents = true;
  AreaRecord area;
  area.Tag = "BENCH";
  area.Path = base.Path();
  area.BaseType = squish ? kBaseSquish : kBaseJam;
  LinkOptions options;
  options.LinkDepth = 7;
  options.Options = kOlderOptions;
  int32_t links = 0;
  for (auto _ : state) {
    state.PauseTiming();
    base.Restore();
    ForgetAllDirectoryListings();
    LinkContext context = run.Context("BENCH");
    state.ResumeTiming();
    const LinkResult result = squish ? LinkSquishArea(area, LinkMode::kReplyIds, options, context)
                                     : LinkJamArea(area, LinkMode::kReplyIds, options, context);
    links = result.links;
  }
  state.counters["links"] = links;
  state.counters["ns/message"] = benchmark::Counter(
      2.0 * count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: 0 JAM or 1 Squish; older messages (as many new); 0 honest ids
// or 1 every MSGID and REPLY forged to one CRC-32.
BENCHMARK(BM_CollidingOlderParents)
    ->Args({0, 50000, 0})
    ->Args({0, 50000, 1})
    ->Args({1, 50000, 0})
    ->Args({1, 50000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace qm

BENCHMARK_MAIN();
