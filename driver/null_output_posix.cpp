// null_output_posix.cpp -- standard output to /dev/null.
#include "driver/null_output.h"
#include "support/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace qm {

void SilenceStandardOutput() {
  std::fflush(stdout);
  int null = ::open(kNullDevice, O_WRONLY | O_CLOEXEC);
  if (null < 0) return;  // no null device: the output stays where it is
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
}

}  // namespace qm
