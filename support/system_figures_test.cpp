// system_figures_test.cpp -- the readers of /proc/meminfo, /proc/self/cgroup
// and a control group's memory files, fed with texts as Linux writes them and
// with damaged ones; the PATH search for argv[0].
#include "support/system_figures.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qm {
namespace {

// Drives the pure figure readers with literal texts, so nothing here depends on the memory,
// control groups or programs of the machine that runs it. Each test with many inputs keeps them in
// a table of named rows, and one loop compares the results and prints the row's name on a
// mismatch; EXPECT lets the later rows still run. Lists of groups are flattened to one string by
// Describe, and the PATH search sees a set of paths through a predicate in place of a file system.
// An expected std::nullopt means that no figure is known, which is a different answer from 0.
constexpr int64_t kKiB = 1024;

// The two lines are not equal in weight: a missing SwapFree adds nothing, while a missing
// MemAvailable leaves no answer even when MemFree and SwapFree are there.
TEST(SystemFiguresTest, MemInfoAvailableAddsFreeSwap) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<int64_t> bytes;
  };
  // MemFree and SwapTotal must not be counted: the answer is 5123456 + 1048576 = 6172032 kB, or
  // 6320160768 bytes, which already needs more than 32 bits.
  const std::string full =
      "MemTotal:        8041604 kB\nMemFree:          269908 kB\n"
      "MemAvailable:    5123456 kB\nBuffers:          210000 kB\n"
      "SwapTotal:       2097148 kB\nSwapFree:         1048576 kB\n";
  const std::vector<Case> cases = {
      {"memory and swap", full, (5123456 + 1048576) * kKiB},
      {"no swap line", "MemTotal: 100 kB\nMemAvailable: 64 kB\n", 64 * kKiB},
      {"last line without its end", "MemAvailable: 64 kB", 64 * kKiB},
      {"no MemAvailable (kernels before 3.14)", "MemTotal: 100 kB\nMemFree: 50 kB\nSwapFree: 8 kB\n",
       std::nullopt},
      {"empty file", "", std::nullopt},
      {"damaged figure", "MemAvailable: 12x4 kB\n", std::nullopt},
      {"a longer key is another key", "MemAvailableX: 64 kB\n", std::nullopt},
      {"a figure past any count saturates", "MemAvailable: 99999999999999999999999 kB\n",
       std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MemInfoAvailable(c.text), c.bytes) << c.name;
  }
}

// Both ends are clamped: a negative count becomes 0, and the largest count itself passes
// unchanged.
TEST(SystemFiguresTest, MemoryCountIsCappedAtTheLargest32BitValue) {
  EXPECT_EQ(MemoryCount(0), 0);
  EXPECT_EQ(MemoryCount(-5), 0);
  EXPECT_EQ(MemoryCount(123456), 123456);
  EXPECT_EQ(MemoryCount(kLargestMemoryCount), 2147483647);
  // The braces widen the 8 before the shift; the value is 8589934592, which a 32-bit int could not
  // hold.
  EXPECT_EQ(MemoryCount(int64_t{8} << 30), 2147483647);
}

// The sources are ranked: free pages matter only when the system's count is absent, and the room
// then lowers the result but never raises it. A room of 0 is a known figure and must give 0; only
// an absent figure may not.
TEST(SystemFiguresTest, ChooseMemoryAvailableNeverGivesZeroForLackOfAFigure) {
  constexpr int64_t kMiB = 1024 * kKiB;
  const std::optional<int64_t> none;
  struct Case {
    const char* name;
    std::optional<int64_t> system, freePages, room;
    int32_t bytes;
  };
  const std::vector<Case> cases = {
      {"the system's own count", 300 * kMiB, 100 * kMiB, none, 300 * kMiB},
      {"no /proc/meminfo: free pages", none, 100 * kMiB, none, 100 * kMiB},
      {"nothing told at all: the largest count", none, none, none, 2147483647},
      {"a control group's room is tighter", 300 * kMiB, none, 50 * kMiB, 50 * kMiB},
      {"a control group's room is wider", 300 * kMiB, none, 900 * kMiB, 300 * kMiB},
      {"no /proc, but a limit", none, none, 64 * kMiB, 64 * kMiB},
      {"a full control group has no room", 300 * kMiB, none, 0, 0},
      {"more than 32 bits hold", int64_t{6} << 30, none, none, 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseMemoryAvailable(c.system, c.freePages, c.room), c.bytes) << c.name;
  }
}

// Joins the paths in the order given and marks the v1 groups, so that one string comparison checks
// order, number and hierarchy together. An empty list gives an empty string.
std::string Describe(const std::vector<ControlGroupDirectory>& groups) {
  std::string out;
  for (const ControlGroupDirectory& group : groups) {
    out += (out.empty() ? "" : " ") + group.path + (group.unified ? "" : "(v1)");
  }
  return out;
}

// Each expected list climbs from the process's own group to the mount point, one path component at
// a time; v1 paths start under the extra "/memory" directory. In the hybrid row the v1 memory line
// wins although the "0::" line comes first. The controller must match as a whole name, so
// "memoryx" finds nothing, and only the first two colons separate fields, so a path may hold more.
TEST(SystemFiguresTest, MemoryControlGroupsFromProcSelfCgroup) {
  struct Case {
    const char* name;
    std::string text;
    std::string groups;
  };
  const std::vector<Case> cases = {
      {"unified hierarchy", "0::/user.slice/session-4.scope\n",
       "/cg/user.slice/session-4.scope /cg/user.slice /cg"},
      {"own cgroup namespace (a container)", "0::/\n", "/cg"},
      {"v1 memory controller among others",
       "12:cpu,cpuacct:/docker/ab\n4:memory:/docker/ab\n1:name=systemd:/docker/ab\n",
       "/cg/memory/docker/ab(v1) /cg/memory/docker(v1) /cg/memory(v1)"},
      {"v1 controller list holding memory", "3:blkio,memory:/lxc/c1\n",
       "/cg/memory/lxc/c1(v1) /cg/memory/lxc(v1) /cg/memory(v1)"},
      {"hybrid layout: the memory controller is v1", "0::/init.scope\n7:memory:/init.scope\n",
       "/cg/memory/init.scope(v1) /cg/memory(v1)"},
      {"a path holding a colon", "0::/a:b/c\n", "/cg/a:b/c /cg/a:b /cg"},
      {"a trailing slash", "0::/a/\n", "/cg/a /cg"},
      {"no memory controller, no unified line", "5:cpu:/x\n", ""},
      {"memory-like controller name", "5:memoryx:/x\n", ""},
      {"relative or damaged paths", "0::x/y\ngarbage\n4:memory\n", ""},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(MemoryControlGroups(c.text, "/cg")), c.groups) << c.name;
  }
}

TEST(SystemFiguresTest, ControlGroupRoomIsTheLimitLessWhatCannotBeDropped) {
  // The rows hold references to these two directories, so both must outlive the table.
  const ControlGroupDirectory v2{"/cg", true};
  const ControlGroupDirectory v1{"/cg/memory", false};
  struct Case {
    const char* name;
    const ControlGroupDirectory& group;
    std::string limit, usage, stat;
    std::optional<int64_t> room;
  };
  // Only inactive_file may be taken off the usage: 10000 - (8000 - 3000) = 5000. Counting
  // active_file as well would give 7000.
  const std::string v2Stat = "anon 1000\nfile 5000\nactive_file 2000\ninactive_file 3000\n";
  // The plain inactive_file line is there to be passed over for v1; reading its 1 instead of the
  // total's 3000 would leave a room of 2001, not 5000.
  const std::string v1Stat = "cache 5000\ninactive_file 1\ntotal_inactive_file 3000\n";
  // The room stays between 0 and the limit. Usage 1500 over a limit of 1000 gives 0, not -500, and
  // 500 droppable bytes against a usage of 100 give 1000, not 1400. An unreadable limit or usage
  // leaves no answer, but a damaged stat line only means that nothing is taken off the usage.
  const std::vector<Case> cases = {
      {"v2 limit", v2, "10000\n", "4000\n", "", 6000},
      {"v2 inactive file pages count as room", v2, "10000\n", "8000\n", v2Stat, 5000},
      {"v2 no limit", v2, "max\n", "4000\n", v2Stat, std::nullopt},
      {"v1 limit with its total_inactive_file", v1, "10000\n", "8000\n", v1Stat, 5000},
      {"v1 no limit (largest page-rounded value)", v1, "9223372036854771712\n", "8000\n", v1Stat,
       std::nullopt},
      {"usage over the limit", v2, "1000\n", "1500\n", "", 0},
      {"droppable pages beyond the usage", v2, "1000\n", "100\n", "inactive_file 500\n", 1000},
      {"unreadable usage", v2, "1000\n", "", "", std::nullopt},
      {"damaged limit", v2, "10k\n", "100\n", "", std::nullopt},
      {"damaged stat line is ignored", v2, "1000\n", "400\n", "inactive_file 1x\n", 600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ControlGroupRoom(c.group, c.limit, c.usage, c.stat), c.room) << c.name;
  }
}

TEST(SystemFiguresTest, SearchProgramAsAShellFindsIt) {
  // "/usr/bin/quillmar" is left out on purpose, so that rows whose PATH begins with /usr/bin must
  // go on to a later entry.
  const std::set<std::string> programs = {"/usr/local/bin/quillmar", "/opt/qm/quillmar",
                                          "/home/fido/bin/quillmar", "/home/fido/quillmar"};
  // The comparison is by exact text, so the search has to hand over tidy paths: "./quillmar" must
  // arrive as "/home/fido/quillmar", and a trailing slash in PATH must not become a double one.
  auto isProgram = [&](const std::string& path) { return programs.count(path) > 0; };
  struct Case {
    const char* name;
    std::string invokedAs, path;
    std::string found;
  };
  const std::vector<Case> cases = {
      {"absolute path", "/opt/qm/quillmar", "/usr/bin", "/opt/qm/quillmar"},
      {"relative path with a slash", "bin/quillmar", "/usr/bin", "/home/fido/bin/quillmar"},
      {"dot slash", "./quillmar", "/usr/bin", "/home/fido/quillmar"},
      {"first directory of PATH that has it", "quillmar", "/usr/bin:/opt/qm:/usr/local/bin",
       "/opt/qm/quillmar"},
      {"trailing slash in PATH", "quillmar", "/usr/local/bin/", "/usr/local/bin/quillmar"},
      {"empty PATH entry is the current directory", "quillmar", "/usr/bin::/opt/qm",
       "/home/fido/quillmar"},
      {"relative PATH entry", "quillmar", "/usr/bin:bin", "/home/fido/bin/quillmar"},
      {"not on PATH", "quillmar", "/usr/bin:/bin", ""},
      {"a path that is no program", "/usr/bin/quillmar", "/opt/qm", ""},
      {"no argv[0]", "", "/opt/qm", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchProgram(c.invokedAs, c.path, "/home/fido", isProgram), c.found) << c.name;
  }
}

}  // namespace
}  // namespace qm
