// null_output.h -- sends the program's standard output to the null device.
#pragma once

namespace qm {

// From here on nothing the program prints is shown; files are unaffected.
void SilenceStandardOutput();

}  // namespace qm
