// hudson_chains_test.cpp -- reply trees laid out as Hudson chains: a thread
// is one chain in the order of a walk down the tree, messages that continue
// an older message's chain follow one another behind it, and parent links
// that run in a circle still give chains that end.
#include "formats/hudson/hudson_chains.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// "number>replyTo:seeAlso" per position.
std::string Laid(const std::vector<uint32_t>& numbers, const std::vector<int32_t>& parents,
                 const std::vector<uint32_t>& anchors = {}, const std::vector<int64_t>& ranks = {},
                 const std::vector<uint32_t>& after = {}) {
  std::vector<uint32_t> replyTo;
  std::vector<uint32_t> seeAlso;
  LayOutHudsonChains({numbers, parents, anchors, ranks, after}, replyTo, seeAlso);
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += std::to_string(numbers[i]) + ">" + std::to_string(replyTo[i]) + ":" +
           std::to_string(seeAlso[i]);
  }
  return out;
}

TEST(HudsonChains, ThreadsBecomeOneChainEachInTreeWalkOrder) {
  struct Case {
    const char* name;
    std::vector<uint32_t> numbers;
    std::vector<int32_t> parents;
    std::vector<uint32_t> anchors;
    std::vector<int64_t> ranks;
    std::vector<uint32_t> after;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing linked", {5, 6}, {-1, -1}, {}, {}, {}, "5>0:0 6>0:0"},
      // 10 answered by 11 and 12, 11 answered by 13: 10, 11, 13, 12.
      {"tree", {10, 11, 12, 13}, {-1, 0, 0, 1}, {}, {}, {}, "10>0:11 11>10:13 12>13:0 13>11:12"},
      {"two threads", {1, 2, 3, 4}, {-1, -1, 0, 1}, {}, {}, {}, "1>0:3 2>0:4 3>1:0 4>2:0"},
      // A reply stored before its parent still follows it.
      {"reply first", {7, 8}, {1, -1}, {}, {}, {}, "7>8:0 8>0:7"},
      // 20 and 21 continue the chain of 3 (before the window) one after the other.
      {"anchored", {20, 21, 22}, {-1, -1, 0}, {3, 3, 0}, {}, {}, "20>3:22 21>22:0 22>20:21"},
      {"two anchors", {20, 21}, {-1, -1}, {3, 4}, {}, {}, "20>3:0 21>4:0"},
      // Behind one anchor by rank; the last keeps the SeeAlso it had.
      {"ranked", {20, 21, 22}, {-1, -1, -1}, {3, 3, 0}, {5, 1, 0}, {2, 0, 0},
       "20>21:2 21>3:20 22>0:0"},
      // A circle of parent links (30 <- 31 <- 32 <- 30) is broken at 30.
      {"circle", {30, 31, 32}, {2, 0, 1}, {}, {}, {}, "30>0:31 31>30:32 32>31:0"},
      {"self and out of range", {40, 41}, {0, 9}, {}, {}, {}, "40>0:0 41>0:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Laid(c.numbers, c.parents, c.anchors, c.ranks, c.after), c.expected);
  }
}

TEST(HudsonChains, ADeepThreadIsWalkedWithoutRecursion) {
  const int n = 200000;
  std::vector<uint32_t> numbers(n);
  std::vector<int32_t> parents(n);
  for (int i = 0; i < n; ++i) {
    numbers[static_cast<size_t>(i)] = static_cast<uint32_t>(i + 1);
    parents[static_cast<size_t>(i)] = i - 1;
  }
  std::vector<uint32_t> replyTo;
  std::vector<uint32_t> seeAlso;
  LayOutHudsonChains({numbers, parents, {}, {}, {}}, replyTo, seeAlso);
  EXPECT_EQ(replyTo[n - 1], static_cast<uint32_t>(n - 1));
  EXPECT_EQ(seeAlso[0], 2u);
  EXPECT_EQ(seeAlso[n - 1], 0u);
}

}  // namespace
}  // namespace qm
