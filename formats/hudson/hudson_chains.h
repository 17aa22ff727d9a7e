// hudson_chains.h -- lays the reply trees of one board out as the chains a
// Hudson header can hold: one ReplyTo and one SeeAlso per message, so a
// thread is stored as a single chain (each message's SeeAlso names the next
// message of its thread, its ReplyTo the one before it), in the order of a
// walk down the tree: a message, then each of its answers (in record
// order) with everything below it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qm {

// Per message of the window (positions 0..n-1, in record order):
//   number  its message number;
//   parent  the position of the message it answers, or -1;
//   anchor  for a message without a parent: the number of a message before
//           the window whose chain it continues (0 none). Messages with one
//           anchor are laid out one after the other behind it, by `rank`;
//           the anchor itself is not part of the window;
//   rank    the order of messages without a parent (empty: record order;
//           equal ranks keep record order);
//   after   for the last message laid out behind an anchor: the SeeAlso it
//           keeps (the older message its chain went on to), else unused.
// Empty spans stand for all zeros. The parents come from the engine's
// tree, whose circles its circle break has cut; each position is laid out
// once all the same, so every walk ends and every position ends up in
// exactly one chain.
struct HudsonChainInput {
  std::span<const uint32_t> number;
  std::span<const int32_t> parent;
  std::span<const uint32_t> anchor;
  std::span<const int64_t> rank;
  std::span<const uint32_t> after;
};

// Gives each position its ReplyTo and SeeAlso.
void LayOutHudsonChains(const HudsonChainInput& in, std::vector<uint32_t>& replyTo,
                        std::vector<uint32_t>& seeAlso);

}  // namespace qm
