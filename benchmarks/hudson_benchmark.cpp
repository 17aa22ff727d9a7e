// hudson_benchmark.cpp -- a Hudson base of 32,000 messages over 200 boards
// (threads within each board, MSGID and REPLY at the top of each text, a PID
// kludge, SEEN-BY and PATH at the end): the raw read of its five files, a
// full link of every board, and a daily run (LinkDepth 7) of every board
// after five new replies per board have arrived in the linked base. A link
// run opens and reads the base once for all its boards, as a run of the
// program does. Only MSGHDR.BBS is ever written; it is put back before each
// iteration.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "formats/hudson/hudson_format.h"
#include "formats/hudson/hudson_linker.h"
#include "linking/link_context.h"
#include "linking/link_options.h"
#include "support/system_services.h"
#include "testing/hudson_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

constexpr int32_t kMessages = 32000;
constexpr uint16_t kBoards = 200;
constexpr int32_t kNewPerBoard = 5;
constexpr int64_t kDay = 86400;
constexpr uint32_t kLinkOptions = kStripReplyPrefixes | kNormaliseMsgIdAddress;

std::string MsgId(uint16_t board, int32_t serial) {
  char id[40];
  std::snprintf(id, sizeof id, "2:5020/%u %08x", board, static_cast<unsigned>(serial));
  return id;
}

// One message of a board: a new thread a quarter of the time, else a reply
// to one of the board's latest 50 messages.
testing::HudsonMessageDesc Message(uint16_t board, int32_t serial,
                                   std::vector<std::string>& boardIds, std::mt19937& random,
                                   int64_t date) {
  testing::HudsonMessageDesc m;
  m.board = board;
  m.msgId = MsgId(board, serial);
  m.subject = "About the modem " + std::to_string(serial % 97);
  if (!boardIds.empty() && random() % 4 != 0) {
    const size_t window = std::min<size_t>(boardIds.size(), 50);
    m.replyId = boardIds[boardIds.size() - 1 - random() % window];
    m.subject = "Re: " + m.subject;
  }
  m.kludges = "\x01PID: GoldED+/LNX 1.1.5\r\x01TZUTC: 0300\r";
  m.text = "Hello All!\r\rThe modem answers at 33600 now, after the new init string.\r\r"
           "--- GoldED+/LNX 1.1.5\r * Origin: Somewhere (2:5020/" +
           std::to_string(board) + ")\rSEEN-BY: 5020/1 52 100\r\x01PATH: 5020/1\r";
  m.date = date;
  boardIds.push_back(m.msgId);
  return m;
}

// Links every board of the base in folder with one HudsonRunBases (the base
// read once); the links made.
int64_t LinkAllBoards(const std::string& folder, int32_t linkDepth, testing::LinkRun& run) {
  LinkOptions options;
  options.Options = kLinkOptions;
  options.LinkDepth = linkDepth;
  options.Relink = linkDepth == INT32_MIN;
  HudsonRunBases bases;
  int64_t links = 0;
  for (uint16_t board = 1; board <= kBoards; ++board) {
    LinkContext context = run.Context("BOARD" + std::to_string(board));
    links += bases.LinkBoard(folder, board, LinkMode::kReplyIds, options, context).links;
  }
  return links;
}

// The two bases, written once: "full" (32,000 unlinked messages, all older
// than a month) and "daily" (the same messages as a full link left them,
// then five new replies per board, written now).
struct Bases {
  testing::ScratchDirectory dir;
  std::string fullHeaders;
  std::string dailyHeaders;

  static std::string HeaderFile(const std::string& base) {
    return base + "/" + HudsonFileName(HudsonLayout::kHudson, kHudsonHeaderName);
  }
  std::string Folder(const std::string& base) const { return dir.File(base); }

  Bases() {
    std::mt19937 random(26);
    std::vector<std::vector<std::string>> ids(kBoards + 1);
    const int64_t end = SecondsNow() - 35 * kDay;
    const int64_t span = 365 * kDay;
    testing::HudsonBaseShape shape;
    for (int32_t i = 0; i < kMessages; ++i) {
      const uint16_t board = static_cast<uint16_t>(1 + random() % kBoards);
      shape.messages.push_back(
          Message(board, i + 1, ids[board], random, end - span + span * i / kMessages));
    }
    dir.WriteFile("full/.keep", "");
    dir.WriteFile("daily/.keep", "");
    testing::WriteHudsonBase(Folder("full"), shape);
    fullHeaders = dir.ReadFile(HeaderFile("full"));

    testing::LinkRun run;
    LinkAllBoards(Folder("full"), INT32_MIN, run);
    const std::vector<testing::HudsonLinks> linked = testing::ReadHudsonLinks(Folder("full"));
    for (size_t i = 0; i < shape.messages.size(); ++i) {
      shape.messages[i].replyTo = linked[i].replyTo;
      shape.messages[i].seeAlso = linked[i].seeAlso;
    }
    int32_t serial = kMessages;
    for (int32_t n = 0; n < kNewPerBoard; ++n) {
      for (uint16_t board = 1; board <= kBoards; ++board) {
        shape.messages.push_back(Message(board, ++serial, ids[board], random, SecondsNow()));
      }
    }
    testing::WriteHudsonBase(Folder("daily"), shape);
    dailyHeaders = dir.ReadFile(HeaderFile("daily"));
    dir.WriteFile(HeaderFile("full"), fullHeaders);
  }
};

Bases& TheBases() {
  static Bases bases;
  return bases;
}

void BM_HudsonRawRead(benchmark::State& state) {
  const Bases& bases = TheBases();
  std::vector<char> buffer(1 << 20);
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const char* name : {kHudsonInfoName, kHudsonIndexName, kHudsonHeaderName,
                             kHudsonToIndexName, kHudsonTextName}) {
      const std::string path =
          bases.Folder("full") + "/" + HudsonFileName(HudsonLayout::kHudson, name);
      std::FILE* file = std::fopen(path.c_str(), "rb");
      if (file == nullptr) {
        state.SkipWithError("a base file cannot be opened");
        return;
      }
      size_t got = 0;
      while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        bytes += static_cast<int64_t>(got);
      }
      std::fclose(file);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["MB"] = static_cast<double>(bytes) / (1 << 20);
}

// Argument: 0 full link, 1 daily run.
void BM_HudsonLink(benchmark::State& state) {
  Bases& bases = TheBases();
  const bool daily = state.range(0) != 0;
  const std::string base = daily ? "daily" : "full";
  testing::LinkRun run;
  int64_t links = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bases.dir.WriteFile(Bases::HeaderFile(base), daily ? bases.dailyHeaders : bases.fullHeaders);
    run.reporter.events.clear();
    run.reporter.lines.clear();
    run.reporter.progress.clear();
    state.ResumeTiming();
    links = LinkAllBoards(bases.Folder(base), daily ? 7 : INT32_MIN, run);
  }
  state.counters["links"] = static_cast<double>(links);
  state.counters["boards"] = kBoards;
}

BENCHMARK(BM_HudsonRawRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HudsonLink)
    ->ArgName("daily")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace qm

BENCHMARK_MAIN();
