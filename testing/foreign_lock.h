// foreign_lock.h -- another process holding a base's write lock (one byte of
// a file: byte 0 for JAM and Squish, byte 407 of a Hudson base's MSGINFO.BBS,
// the locks tossers and this program take), for tests of what
// the linkers do when they cannot have it. Each platform runs the holder its
// own way (foreign_lock_posix.cpp: a forked child taking an fcntl lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qm::testing {

class ForeignLock {
 public:
  // Starts the other process and waits until it holds the lock (or failed
  // to take it). It lets go after holdFor, or when the object goes.
  explicit ForeignLock(const std::string& path,
                       std::chrono::milliseconds holdFor = std::chrono::minutes(1),
                       int64_t offset = 0);
  ~ForeignLock();
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;

  // True when the other process took the lock.
  bool Held() const { return held_; }

 private:
  intptr_t process_ = -1;  // the holder, as the platform names processes
  bool held_ = false;
};

}  // namespace qm::testing
