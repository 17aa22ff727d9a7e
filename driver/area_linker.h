// area_linker.h -- how the driver hands one area to its base linker: the
// context it gives (settings, catalogue, reporter, Escape poll, progress
// marker, charset tables, start cache) and what it does with the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/reporter.h"
#include "config/settings.h"
#include "driver/base_formats.h"
#include "linking/link_context.h"

namespace qm {

// The console and the log: how the driver shows and logs what the linkers
// report.
class ConsoleLogReporter final : public Reporter {
 public:
  void Report(const ReportEvent& event) override;
  void Progress(std::string_view text) override;
  uint32_t LogClasses() const override;
};
Reporter& RunReporter();
// Puts another reporter in the console's place (tests; nullptr puts the
// console back).
void SetRunReporter(Reporter* reporter);

// The context a base linker gets for the area named areaName, linked as the
// area at the 1-based position of the area list.
LinkContext MakeLinkContext(const std::string& areaName, int32_t position);

// Links the area at the 1-based position of the area list through the
// linker of format (the area's own, or the one a switch named), adds its
// counts to the run's and remembers its start search. An area left short
// of memory gives kNotLinked (it does not count among the areas linked),
// or kNoMemory where OnLowMemory ends the run.
LinkOutcome LinkAreaAt(int32_t position, const BaseFormat& format, LinkMode mode,
                       const LinkOptions& options);

// After an area or a named base: an Escape while EscapeAction is 2, or a
// lack of memory while OnLowMemory is 2, writes the area index and ends the
// run (ExitRun with the summary line, exit code 3 or 2). Any other outcome
// returns.
void EndRunIfOutcomeAsks(LinkOutcome outcome);

}  // namespace qm
