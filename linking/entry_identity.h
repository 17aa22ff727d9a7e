// entry_identity.h -- the identities of the index entries one pass has read
// (a JAM header offset, a Squish frame offset), so that a damaged index
// whose entries name one message twice gives that message once.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace qm {

// Identities that ascend in index order (the usual case) cost one
// comparison and about two bytes each: they are kept as runs of
// consecutive values (message numbers) and as blocks of 16-bit steps
// (header offsets). The others are kept apart and looked up.
class EntryIdentitySet {
 public:
  // False when identity was inserted before.
  bool Insert(uint32_t identity);

  // Keeps no identity while they ascend: the first that does not makes
  // recall(*this) insert again every identity inserted so far, in any
  // order, and the set goes on as one that keeps them. For a caller that
  // holds the identities anyway.
  void KeepOnDemand(std::function<void(EntryIdentitySet&)> recall) { recall_ = std::move(recall); }

 private:
  // Values first, first + step[0], ... (steps in steps_ from `steps`, count
  // of them), or first..first + count when `steps` is kConsecutive.
  struct Block {
    uint32_t first;
    uint32_t steps;
    uint32_t count;
  };
  static constexpr uint32_t kConsecutive = 0xFFFFFFFFu;
  static constexpr uint32_t kBlockSteps = 256;
  bool Ascending(uint32_t identity) const;
  void Append(uint32_t identity);

  std::vector<Block> blocks_;
  std::vector<uint16_t> steps_;
  uint32_t last_ = 0;
  std::unordered_set<uint32_t> others_;
  std::function<void(EntryIdentitySet&)> recall_;
  bool started_ = false;  // on demand: an identity came
};

}  // namespace qm
