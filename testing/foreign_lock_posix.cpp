// foreign_lock_posix.cpp -- the lock holder on POSIX: a forked child that
// takes the fcntl lock and reports through a pipe. (fcntl locks belong to a
// process, so only another process can keep this one out.)
#include "testing/foreign_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace qm::testing {

ForeignLock::ForeignLock(const std::string& path, std::chrono::milliseconds holdFor,
                         int64_t offset) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    std::this_thread::sleep_for(holdFor);
    if (fd >= 0) ::close(fd);
    ::pause();  // until killed
    ::_exit(0);
  }
  char ok = 0;
  held_ = child > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
  ::close(ready[0]);
  ::close(ready[1]);
  process_ = child;
}

ForeignLock::~ForeignLock() {
  if (process_ <= 0) return;
  ::kill(static_cast<pid_t>(process_), SIGKILL);
  ::waitpid(static_cast<pid_t>(process_), nullptr, 0);
}

}  // namespace qm::testing
