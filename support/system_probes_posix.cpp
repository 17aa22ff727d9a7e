// system_probes_posix.cpp -- the system-specific probes on a POSIX system
// without a file of its own: none has an answer, so the portable fallbacks
// of system_services_posix.cpp and file_system_posix.cpp are used.
#include "support/system_probes.h"

namespace qm::probes {

std::string RunningExecutable() { return std::string(); }
std::optional<int64_t> SystemMemoryAvailable() { return std::nullopt; }
std::optional<int64_t> ControlGroupMemoryRoom() { return std::nullopt; }
std::optional<int32_t> AffinityProcessors() { return std::nullopt; }

}  // namespace qm::probes
