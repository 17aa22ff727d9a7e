// capacity_estimate.h -- how many link records fit into the memory left, as
// the linkers and the memory report count them.
#pragma once

#include <cstdint>

namespace qm {

// What one link record costs (every format's kludge mode), in bytes and
// records per page, and the step of the key index the fast lookup keeps
// beside its pages; then the same for the *.MSG chain records.
constexpr int32_t kLinkRecordSize = 83;
constexpr int32_t kLinkPageSize = 8192;
constexpr int32_t kLinkTrieIndexStep = 1024;
constexpr int32_t kMsgLinkRecordSize = 74;
constexpr int32_t kMsgLinkPageSize = 512;

// How many records of recordSize bytes fit into memory bytes when they are
// kept in pages of pageSize records (a power of two), with a keyed index of
// the given step when indexStep > 0. 32-bit signed arithmetic throughout.
int32_t CapacityEstimate(int32_t memory, int32_t recordSize, int32_t pageSize,
                         int32_t indexStep);

}  // namespace qm
