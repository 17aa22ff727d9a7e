// system_probes.h -- answers only some systems give about the running
// process: its executable's path, memory as the kernel counts it, the room
// under a control group's memory limit, the processors of its affinity mask.
// system_probes_linux.cpp answers them from /proc, cgroups and the affinity
// mask; system_probes_posix.cpp, built on other POSIX systems, knows none of
// them. A probe that has no answer says so: the callers in the *_posix.cpp
// files then use what every POSIX system has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm::probes {

// Full path of the running executable, links resolved; empty when unknown.
std::string RunningExecutable();
// Memory and swap the system could give this process, in bytes.
std::optional<int64_t> SystemMemoryAvailable();
// Room under the tightest memory limit of the process's control groups.
std::optional<int64_t> ControlGroupMemoryRoom();
// The processors the process may run on (at least 1).
std::optional<int32_t> AffinityProcessors();

}  // namespace qm::probes
