// write_back_checks.h -- for tests that interrupt a JAM write-back (a killed
// program, a failing disk): a base that needs a sizeable write-back, and the
// check of what an interrupted run may have left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/jam_base_writer.h"

namespace qm::testing {

// `count` messages in threads of up to eight (a root, replies to it and to
// each other by MSGID/REPLY), none linked yet, written at `date`: a run by
// reply identifiers writes back nearly every header.
std::vector<JamMessageSpec> UnlinkedJamThreads(int count, uint32_t date);

// The header file `now` of an interrupted run against the file before the
// run (`before`, its index `index`) and after the same run uninterrupted
// (`linked`): every byte outside ModCounter and the reply fields of the
// headers the index names is as before, and each of those 4-byte fields
// holds either its value before or its value after the whole run (none is
// torn). The first fault found, or "".
std::string InterruptedWriteBackFault(const std::string& before, const std::string& index,
                                      const std::string& linked, const std::string& now);

}  // namespace qm::testing
