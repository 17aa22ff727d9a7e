// entry_identity.cpp -- the set of entry identities one pass has read.
#include "linking/entry_identity.h"

#include <algorithm>

namespace qm {

// Remembers a stream of 32-bit identities and tells for each whether it is new. Insert hands a
// value above last_ to Append, which extends the newest block or opens another; a value that goes
// back is looked for by Ascending and then in others_. Blocks ascend by first value, which the
// binary search here relies on. While a recall function is set, only last_ is tracked.
bool EntryIdentitySet::Ascending(uint32_t identity) const {
  // The last block whose first value is not above identity.
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), identity,
                             [](uint32_t v, const Block& b) { return v < b.first; });
  if (it == blocks_.begin()) return false;
  const Block& b = *(it - 1);
  if (b.steps == kConsecutive) return identity - b.first <= b.count;
  uint32_t value = b.first;
  if (value == identity) return true;
  for (uint32_t k = 0; k < b.count; ++k) {
    value += steps_[b.steps + k];
    if (value >= identity) return value == identity;
  }
  return false;
}

void EntryIdentitySet::Append(uint32_t identity) {
  const bool empty = blocks_.empty();
  const uint32_t step = identity - last_;
  last_ = identity;
  if (!empty) {
    Block& b = blocks_.back();
    if (b.steps == kConsecutive) {
      if (step == 1) {
        ++b.count;
        return;
      }
      // After 5, 6, 7 a 10 opens a block with count 0; a following 14 turns that block into steps
      // and stores 4.
      if (b.count == 0) {  // a lone value starts a block of steps
        b.steps = static_cast<uint32_t>(steps_.size());
      }
    }
    if (b.steps != kConsecutive && step <= 0xFFFF && b.count < kBlockSteps) {
      steps_.push_back(static_cast<uint16_t>(step));
      ++b.count;
      return;
    }
  }
  blocks_.push_back(Block{identity, kConsecutive, 0});
}

bool EntryIdentitySet::Insert(uint32_t identity) {
  if (recall_) {
    if (!started_ || identity > last_) {
      started_ = true;
      last_ = identity;
      return true;
    }
    const auto recall = std::move(recall_);
    // Cleared before the call, so that the nested Insert calls keep their values instead of
    // recalling again.
    recall_ = nullptr;
    last_ = 0;
    recall(*this);
  }
  if (blocks_.empty() || identity > last_) {
    Append(identity);
    return true;
  }
  if (Ascending(identity)) return false;
  return others_.insert(identity).second;
}

}  // namespace qm
