// null_output_win32.cpp -- standard output to the NUL device.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "driver/null_output.h"
#include "support/platform.h"

namespace qm {

void SilenceStandardOutput() {
  std::fflush(stdout);
  const int null = ::_open(kNullDevice, _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (null < 0) return;  // no null device: the output stays where it is
  if (::_dup2(null, _fileno(stdout)) == 0) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(_fileno(stdout))));
  }
  ::_close(null);
}

}  // namespace qm
