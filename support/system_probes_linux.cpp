// system_probes_linux.cpp -- the probes on Linux: /proc/self/exe,
// /proc/meminfo, the memory limits of the process's control groups (v2 and
// v1) and sched_getaffinity. Each answers nothing when its source cannot be
// read (/proc not mounted or hidden, a hardened container), never a guess.
#include "support/system_probes.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "support/system_figures.h"

namespace qm::probes {
namespace {

constexpr char kControlGroupRoot[] = "/sys/fs/cgroup";

// The whole of a small system file; nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return text.str();
}

// The groups whose limits bind the process, found once: groups do not change
// their place while a run lasts. Without /proc/self/cgroup (hidden /proc),
// the mount point itself is the process's group, as in a container with its
// own cgroup namespace.
const std::vector<ControlGroupDirectory>& LimitingGroups() {
  static std::vector<ControlGroupDirectory> groups;
  static std::once_flag found;
  std::call_once(found, [] {
    std::vector<ControlGroupDirectory> all;
    if (const std::optional<std::string> self = ReadSmallFile("/proc/self/cgroup")) {
      all = MemoryControlGroups(*self, kControlGroupRoot);
    } else {
      all = {{kControlGroupRoot, true}, {std::string(kControlGroupRoot) + "/memory", false}};
    }
    for (const ControlGroupDirectory& group : all) {
      const std::optional<std::string> limit =
          ReadSmallFile(group.path + (group.unified ? "/memory.max" : "/memory.limit_in_bytes"));
      // A group without a limit now is not asked again.
      if (limit && ControlGroupRoom(group, *limit, "0", "").has_value()) groups.push_back(group);
    }
  });
  return groups;
}

}  // namespace

std::string RunningExecutable() {
  char buffer[PATH_MAX + 1];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (length <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

std::optional<int64_t> SystemMemoryAvailable() {
  const std::optional<std::string> meminfo = ReadSmallFile("/proc/meminfo");
  return meminfo ? MemInfoAvailable(*meminfo) : std::nullopt;
}

std::optional<int64_t> ControlGroupMemoryRoom() {
  std::optional<int64_t> tightest;
  for (const ControlGroupDirectory& group : LimitingGroups()) {
    const char* const limitFile = group.unified ? "/memory.max" : "/memory.limit_in_bytes";
    const char* const usageFile = group.unified ? "/memory.current" : "/memory.usage_in_bytes";
    const std::optional<std::string> limit = ReadSmallFile(group.path + limitFile);
    const std::optional<std::string> usage = ReadSmallFile(group.path + usageFile);
    const std::optional<std::string> stat = ReadSmallFile(group.path + "/memory.stat");
    if (!limit || !usage) continue;
    const std::optional<int64_t> room = ControlGroupRoom(group, *limit, *usage, stat.value_or(""));
    if (room && (!tightest || *room < *tightest)) tightest = room;
  }
  return tightest;
}

std::optional<int32_t> AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  return std::max(CPU_COUNT(&set), 1);
}

}  // namespace qm::probes
