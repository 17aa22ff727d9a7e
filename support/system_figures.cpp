// system_figures.cpp -- the readers of /proc/meminfo, /proc/self/cgroup and
// a control group's memory files, and the PATH search for argv[0]. Every
// figure is checked: a damaged or foreign text gives "nothing known", never
// a wrong count.
#include "support/system_figures.h"

#include <algorithm>
#include <limits>

namespace qm {
namespace {

constexpr int64_t kBytesPerKilobyte = 1024;
// v1 reports "no limit" as the largest page-rounded signed value
// (9223372036854771712); any limit from here on means none.
constexpr int64_t kNoLimitFrom = int64_t{1} << 62;

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A decimal count of the whole (trimmed) text; larger counts than int64_t
// holds give its largest value.
std::optional<int64_t> ParseCount(std::string_view text) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      value = std::numeric_limits<int64_t>::max();
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}

// Calls each(line) for every line of text, without the line end.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The value of the line "key value" (stat files) or "key: value kB"
// (meminfo); nothing when no line has the key or the value is no count.
std::optional<int64_t> KeyedCount(std::string_view text, std::string_view key, bool kilobytes) {
  std::optional<int64_t> found;
  ForEachLine(text, [&](std::string_view line) {
    if (found || line.size() <= key.size() || line.substr(0, key.size()) != key) return;
    std::string_view value = line.substr(key.size());
    if (kilobytes) {
      if (value.front() != ':') return;
      value.remove_prefix(1);
      value = Trimmed(value);
      if (value.size() > 2 && value.substr(value.size() - 2) == "kB") {
        value.remove_suffix(2);
      }
    } else if (value.front() != ' ') {
      return;
    }
    found = ParseCount(value);
  });
  return found;
}

int64_t SaturatedProduct(int64_t count, int64_t unit) {
  return count > std::numeric_limits<int64_t>::max() / unit ? std::numeric_limits<int64_t>::max()
                                                             : count * unit;
}

}  // namespace

int32_t MemoryCount(int64_t bytes) {
  return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, kLargestMemoryCount));
}

int32_t ChooseMemoryAvailable(std::optional<int64_t> system, std::optional<int64_t> freePages,
                              std::optional<int64_t> controlGroupRoom) {
  int64_t bytes = system.value_or(freePages.value_or(kLargestMemoryCount));
  if (controlGroupRoom) bytes = std::min(bytes, *controlGroupRoom);
  return MemoryCount(bytes);
}

std::optional<int64_t> MemInfoAvailable(std::string_view meminfo) {
  const std::optional<int64_t> available = KeyedCount(meminfo, "MemAvailable", true);
  if (!available) return std::nullopt;
  const int64_t swap = KeyedCount(meminfo, "SwapFree", true).value_or(0);
  const int64_t kilobytes = std::min(*available, std::numeric_limits<int64_t>::max() - swap);
  return SaturatedProduct(kilobytes + swap, kBytesPerKilobyte);
}

std::vector<ControlGroupDirectory> MemoryControlGroups(std::string_view procSelfCgroup,
                                                       std::string_view root) {
  // "hierarchy:controllers:path"; the path may itself hold colons.
  std::optional<std::string_view> unifiedPath;
  std::optional<std::string_view> memoryPath;
  ForEachLine(procSelfCgroup, [&](std::string_view line) {
    const size_t first = line.find(':');
    if (first == std::string_view::npos) return;
    const size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view hierarchy = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = Trimmed(line.substr(second + 1));
    if (path.empty() || path.front() != '/') return;
    if (hierarchy == "0" && controllers.empty()) {
      unifiedPath = path;
      return;
    }
    while (!controllers.empty()) {
      const size_t comma = controllers.find(',');
      if (controllers.substr(0, comma) == "memory") memoryPath = path;
      if (comma == std::string_view::npos) break;
      controllers.remove_prefix(comma + 1);
    }
  });
  // Where both are there (systemd's hybrid layout) the memory controller is
  // the v1 one; the unified hierarchy then counts nothing.
  const bool unified = !memoryPath.has_value();
  const std::optional<std::string_view> path = unified ? unifiedPath : memoryPath;
  std::vector<ControlGroupDirectory> groups;
  if (!path) return groups;
  const std::string base = std::string(root) + (unified ? "" : "/memory");
  std::string_view group = *path;
  while (true) {
    while (group.size() > 1 && group.back() == '/') group.remove_suffix(1);
    groups.push_back({base + (group == "/" ? std::string() : std::string(group)), unified});
    if (group == "/") break;
    const size_t slash = group.rfind('/');
    group = group.substr(0, slash == 0 ? 1 : slash);
  }
  return groups;
}

std::optional<int64_t> ControlGroupRoom(const ControlGroupDirectory& group, std::string_view limit,
                                        std::string_view usage, std::string_view stat) {
  const std::optional<int64_t> most = ParseCount(limit);
  const std::optional<int64_t> used = ParseCount(usage);
  if (!most || *most >= kNoLimitFrom || !used) return std::nullopt;
  const int64_t droppable =
      KeyedCount(stat, group.unified ? "inactive_file" : "total_inactive_file", false).value_or(0);
  const int64_t held = std::max<int64_t>(*used - std::min(droppable, *used), 0);
  return std::max<int64_t>(*most - held, 0);
}

std::string SearchProgram(std::string_view invokedAs, std::string_view pathVariable,
                          std::string_view currentDirectory,
                          const std::function<bool(const std::string&)>& isProgram) {
  const std::string_view original = invokedAs;
  auto joined = [&](std::string_view directory, std::string_view name) {
    std::string path;
    if (directory.empty() || directory.front() != '/') {
      path = std::string(currentDirectory);
      if (!directory.empty()) {
        if (path.empty() || path.back() != '/') path += '/';
        path.append(directory);
      }
    } else {
      path = std::string(directory);
    }
    if (path.empty() || path.back() != '/') path += '/';
    return path.append(name);
  };
  while (invokedAs.substr(0, 2) == "./") invokedAs.remove_prefix(2);
  if (invokedAs.empty()) return std::string();
  if (invokedAs.find('/') != std::string_view::npos || invokedAs != original) {
    std::string path = invokedAs.front() == '/' ? std::string(invokedAs) : joined("", invokedAs);
    return isProgram(path) ? path : std::string();
  }
  while (true) {
    const size_t colon = pathVariable.find(':');
    std::string path = joined(pathVariable.substr(0, colon), invokedAs);
    if (isProgram(path)) return path;
    if (colon == std::string_view::npos) return std::string();
    pathVariable.remove_prefix(colon + 1);
  }
}

}  // namespace qm
