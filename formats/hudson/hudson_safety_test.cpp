// hudson_safety_test.cpp -- linking random, partly damaged Hudson bases
// (several boards, deleted records of every kind, numbers used twice, text
// past the end of MSGTXT, stored links of every kind, windows of any size)
// changes no byte but the ReplyTo and SeeAlso words of live headers, writes
// no link into another board, leaves no chain that runs in a circle, and a
// second run with the same window changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string_view>
#include <string>
#include <vector>

#include "formats/hudson/hudson_linker.h"
#include "linking/link_options.h"
#include "support/endian.h"
#include "testing/file_checks.h"
#include "testing/hudson_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::HudsonBaseShape;
using testing::HudsonDeletion;
using testing::HudsonMessageDesc;

HudsonBaseShape RandomBase(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  HudsonBaseShape shape;
  const int count = 10 + pick(50);
  for (int i = 0; i < count; ++i) {
    HudsonMessageDesc m;
    m.board = static_cast<uint16_t>(1 + pick(3));
    if (pick(8)) m.msgId = "1:1/" + std::to_string(pick(3)) + " " + std::to_string(100 + i);
    if (i > 0 && pick(3)) {
      const int node = pick(3);
      m.replyId = "1:1/" + std::to_string(node) + " " + std::to_string(100 + pick(i));
    }
    const int subject = pick(5);
    m.subject = (pick(2) ? "Re: " : "") + std::string("Topic ") + std::to_string(subject);
    if (pick(3) == 0) m.kludges = "\x01PID: " + std::string(static_cast<size_t>(pick(400)), 'k') + "\r";
    const uint32_t stored[] = {0, static_cast<uint32_t>(1 + pick(count)), 40000, 0xFFFF};
    m.replyTo = stored[pick(4)];
    const uint32_t stored2[] = {0, static_cast<uint32_t>(1 + pick(count)), 40000, 0xFFFF};
    m.seeAlso = stored2[pick(4)];
    if (pick(10) == 0) m.deletion = static_cast<HudsonDeletion>(1 + pick(3));
    if (pick(25) == 0) m.number = static_cast<uint32_t>(1 + pick(count));
    if (pick(30) == 0) m.startRec = 50000;
    if (pick(40) == 0) m.board = static_cast<uint16_t>(pick(2) ? 0 : 250);
    shape.messages.push_back(m);
  }
  if (pick(5) == 0) shape.extraIndexEntries = 1 + pick(3);
  return shape;
}

// The link words of header records as bytes hold them.
std::vector<testing::HudsonLinks> ReadLinksOf(const std::string& headers) {
  std::vector<testing::HudsonLinks> out;
  for (size_t at = 0; at + 187 <= headers.size(); at += 187) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(headers.data() + at);
    out.push_back({GetU16LE(bytes), 0, GetU16LE(bytes + 2), GetU16LE(bytes + 4)});
  }
  return out;
}

struct Header {
  uint32_t number;
  uint16_t board;
  uint32_t replyTo;
  uint32_t seeAlso;
};

TEST(HudsonSafety, RandomDamagedBasesAreLinkedSafelyAndOnce) {
  int linkedBases = 0;  // the bases where the first run wrote links
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    testing::ScratchDirectory dir;
    const HudsonBaseShape shape = RandomBase(seed);
    testing::WriteHudsonBase(dir.Path(), shape);
    const auto path = [&](const char* name) {
      return testing::HudsonPath(dir.Path(), HudsonLayout::kHudson, name);
    };
    const std::string headersBefore = testing::ReadWholeFile(path(kHudsonHeaderName));
    const std::string textBefore = testing::ReadWholeFile(path(kHudsonTextName));
    const std::string indexBefore = testing::ReadWholeFile(path(kHudsonIndexName));
    const std::string infoBefore = testing::ReadWholeFile(path(kHudsonInfoName));

    testing::LinkRun run;
    LinkOptions options;
    options.Options = 9 | (seed % 2 ? kLinkUnlinkedBySubject : 0) | (seed % 3 ? kChainOrphans : 0);
    const int32_t depths[] = {INT32_MIN, -1, -5, -20};
    options.LinkDepth = depths[seed % 4];
    const LinkMode mode = seed % 7 == 0 ? LinkMode::kSubject : LinkMode::kReplyIds;
    std::string afterFirst;
    for (int pass = 0; pass < 2; ++pass) {
      HudsonBase base;
      LinkContext context = run.Context("RANDOM");
      ASSERT_TRUE(OpenHudsonBase(base, dir.Path(), HudsonLayout::kHudson, context));
      for (uint16_t board = 1; board <= 3; ++board) {
        EXPECT_EQ(LinkHudsonBoard(base, board, mode, options, context).outcome,
                  LinkOutcome::kDone);
      }
      base.Close();
      const std::string headers = testing::ReadWholeFile(path(kHudsonHeaderName));
      if (pass == 0) {
        afterFirst = headers;
      } else {
        EXPECT_EQ(headers, afterFirst) << "the second run wrote";
      }
    }
    if (afterFirst != headersBefore) ++linkedBases;
    EXPECT_EQ(testing::ReadWholeFile(path(kHudsonTextName)), textBefore);
    EXPECT_EQ(testing::ReadWholeFile(path(kHudsonIndexName)), indexBefore);
    EXPECT_EQ(testing::ReadWholeFile(path(kHudsonInfoName)), infoBefore);

    // Only the link words of live, linkable headers changed.
    const std::vector<testing::HudsonLinks> links = testing::ReadHudsonLinks(dir.Path());
    ASSERT_EQ(afterFirst.size(), headersBefore.size());
    const auto readable = [&](size_t r) {
      const HudsonMessageDesc& m = shape.messages[r];
      return m.deletion == HudsonDeletion::kNone && !m.startRec && m.board >= 1 && m.board <= 200;
    };
    const auto changed = [&](size_t r) {
      return std::string_view(headersBefore).substr(r * 187 + 2, 4) !=
             std::string_view(afterFirst).substr(r * 187 + 2, 4);
    };
    // A link names the first live record of its board that carries the
    // number (of two with one number the later one is left out).
    std::map<std::pair<uint16_t, uint32_t>, size_t> carrier;
    for (size_t r = 0; r < links.size(); ++r) {
      if (readable(r)) carrier.emplace(std::make_pair(links[r].board, links[r].number), r);
      for (size_t at = r * 187; at < (r + 1) * 187; ++at) {
        const bool linkWord = at % 187 >= 2 && at % 187 < 6;
        if (!linkWord || !readable(r)) {
          ASSERT_EQ(afterFirst[at], headersBefore[at]) << "record " << r << " byte " << at % 187;
        }
      }
    }
    // Every link a run wrote names a live message of its own board.
    const std::vector<testing::HudsonLinks> stored = ReadLinksOf(headersBefore);
    for (size_t r = 0; r < links.size(); ++r) {
      const uint32_t written[] = {links[r].replyTo != stored[r].replyTo ? links[r].replyTo : 0,
                                  links[r].seeAlso != stored[r].seeAlso ? links[r].seeAlso : 0};
      for (const uint32_t target : written) {
        if (target == 0) continue;
        EXPECT_TRUE(carrier.count({links[r].board, target})) << links[r].number << " -> " << target;
      }
    }
    // Following SeeAlso from any message never comes round through a
    // header the run wrote (subject mode leaves the links it does not set
    // as they were, stored circles included, and a window the older
    // headers).
    if (options.LinkDepth != INT32_MIN) continue;
    for (const auto& [key, first] : carrier) {
      std::vector<size_t> walk{first};
      for (size_t steps = 0; steps <= links.size(); ++steps) {
        const auto next = carrier.find({key.first, links[walk.back()].seeAlso});
        if (next == carrier.end()) break;
        const auto seen = std::find(walk.begin(), walk.end(), next->second);
        if (seen != walk.end()) {
          for (auto it = seen; it != walk.end(); ++it) {
            EXPECT_FALSE(changed(*it)) << "circle through " << links[*it].number;
          }
          break;
        }
        walk.push_back(next->second);
      }
    }
  }
  EXPECT_GE(linkedBases, 50) << "the bases must give the linker work";
}

}  // namespace
}  // namespace qm
