// run_state_reset.h -- for tests of the driver: puts the run's state (log,
// catalogue, settings, run state, area list and index lists, command line,
// directory listings) back as a fresh process has it.
#pragma once

#include <string>
#include <vector>

#include "driver/run_log.h"
#include "driver/run_state.h"
#include "support/command_line.h"
#include "support/paths.h"

namespace qm::testing {

inline void ResetRunState() {
  ResetLog();
  g_catalogue.Close();
  g_settings = Settings{};
  g_run = RunState{};
  g_areaList.clear();
  g_areaIndex = AreaIndexLists{};
  SetCommandLine(std::vector<std::string>{});
  ForgetAllDirectoryListings();
}

}  // namespace qm::testing
