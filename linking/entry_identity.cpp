// entry_identity.cpp -- the set of entry identities one pass has read.
#include "linking/entry_identity.h"

#include <algorithm>

namespace qm {

bool EntryIdentitySet::Insert(uint32_t identity) {
  if (ascending_.empty() || identity > ascending_.back()) {
    ascending_.push_back(identity);
    return true;
  }
  if (std::binary_search(ascending_.begin(), ascending_.end(), identity)) return false;
  return others_.insert(identity).second;
}

}  // namespace qm
