// entry_identity.h -- the identities of the index entries one pass has read
// (a JAM header offset, a Squish frame offset), so that a damaged index
// whose entries name one message twice gives that message once.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace qm {

// Identities that ascend in index order (the usual case) cost one
// comparison and no allocation of their own; the others are looked up.
class EntryIdentitySet {
 public:
  // False when identity was inserted before.
  bool Insert(uint32_t identity);

 private:
  std::vector<uint32_t> ascending_;
  std::unordered_set<uint32_t> others_;
};

}  // namespace qm
