// system_figures.h -- reading the figures a system gives about itself: the
// memory lines of /proc/meminfo, a control group's memory limit and usage,
// and where a program started by name lies on PATH. Pure functions of the
// texts they are given, so every build tests them; the platform layer feeds
// them the files (system_probes_linux.cpp, file_system_posix.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Memory counts are int32_t throughout the program: larger figures are
// this largest value.
constexpr int64_t kLargestMemoryCount = 2147483647;
int32_t MemoryCount(int64_t bytes);

// The available memory from what the system told: its own count (Linux:
// /proc/meminfo), else the free pages sysconf knows of, else -- nothing told
// at all -- the largest count, so that no run is refused for a figure the
// system does not give; then no more than the room under a control group's
// limit. Never 0 for lack of a figure.
int32_t ChooseMemoryAvailable(std::optional<int64_t> system, std::optional<int64_t> freePages,
                              std::optional<int64_t> controlGroupRoom);

// MemAvailable plus SwapFree of a /proc/meminfo text, in bytes; nothing when
// the text has no MemAvailable line (kernels before 3.14, a damaged file).
std::optional<int64_t> MemInfoAvailable(std::string_view meminfo);

// A control group's memory directory, and whether it is of the unified
// hierarchy (cgroup v2: memory.max, memory.current, memory.stat's
// inactive_file) or the v1 memory controller (memory.limit_in_bytes,
// memory.usage_in_bytes, memory.stat's total_inactive_file).
struct ControlGroupDirectory {
  std::string path;
  bool unified = true;
};
// The memory directories of the process's control group and of each group
// above it (their limits bind too), innermost first, from the text of
// /proc/self/cgroup; `root` is where the hierarchies are mounted
// (/sys/fs/cgroup). The v2 line "0::/path" is used, else the v1 line whose
// controller list holds "memory".
std::vector<ControlGroupDirectory> MemoryControlGroups(std::string_view procSelfCgroup,
                                                       std::string_view root);
// Room left under a group's limit, in bytes: the limit less what the group
// uses, where file pages the kernel can drop at once (inactive file cache)
// do not count as used; never below 0. Nothing when the group sets no limit
// ("max", or v1's page-rounded largest value) or a figure cannot be read.
std::optional<int64_t> ControlGroupRoom(const ControlGroupDirectory& group, std::string_view limit,
                                        std::string_view usage, std::string_view stat);

// Where a program started as `invokedAs` (its argv[0]) lies: a name holding a
// "/" is taken relative to currentDirectory, any other name is searched in
// the directories of pathVariable (":"-separated; an empty entry is the
// current directory), the first for which isProgram says yes. Empty when
// nothing is found. Links are not resolved here.
std::string SearchProgram(std::string_view invokedAs, std::string_view pathVariable,
                          std::string_view currentDirectory,
                          const std::function<bool(const std::string&)>& isProgram);

}  // namespace qm
