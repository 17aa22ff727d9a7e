// base_lock.h -- the write lock every base format takes the same way: an
// exclusive lock on byte 0 of one of its files (the convention the writers of
// JAM and Squish bases share on this platform), waited for as long as the
// run's patience allows.
#pragma once

#include <chrono>
#include <cstdint>

#include "support/buffered_file.h"

namespace qm {

// Takes the lock through `file`, retrying every 100 ms until `patience` has
// passed; false when another process keeps it. After the lock the file's
// window is read again: what it held was read before.
bool AcquireBaseLock(BufferedFile& file, std::chrono::milliseconds patience);

// Writes the window back and releases the lock.
void ReleaseBaseLock(BufferedFile& file);

// The same on the byte at `offset`, for a format whose writers agree on
// another byte (Hudson: the byte behind MSGINFO's record).
bool AcquireBaseLock(BufferedFile& file, std::chrono::milliseconds patience, int64_t offset);
void ReleaseBaseLock(BufferedFile& file, int64_t offset);

}  // namespace qm
