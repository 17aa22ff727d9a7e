// link_fixture.h -- what a test needs to call a base linker: settings, a
// catalogue, a reporter that records instead of printing, a keyboard that
// is never pressed (or one the test scripts), a progress marker and the
// charset tables, and the link context made of them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/catalogue.h"
#include "config/reporter.h"
#include "config/settings.h"
#include "linking/charset_tables.h"
#include "linking/escape_poll.h"
#include "linking/link_context.h"
#include "support/progress_marker.h"
#include "support/system_services.h"

namespace qm::testing {

// Keeps every reported line, and the progress text apart.
class RecordingReporter final : public Reporter {
 public:
  void Report(const ReportEvent& event) override {
    events.push_back(event);
    lines += event.text;
    lines += '\n';
  }
  void Progress(std::string_view text) override { progress.append(text); }
  uint32_t LogClasses() const override { return logClasses; }

  std::vector<ReportEvent> events;
  std::string lines;      // every reported text, one per line
  std::string progress;   // every progress text, as written
  uint32_t logClasses = 0;  // as the settings have it by default
};

// Keys a test puts in; nothing pressed unless it does.
class ScriptedKeyboard final : public KeyboardInput {
 public:
  bool KeyPressed() override { return !keys.empty(); }
  int ReadKey() override {
    const int key = keys.front();
    keys.pop_front();
    return key;
  }
  std::deque<int> keys;
};

// Has one Escape waiting once it has been asked `quiet` times.
class LateEscapeKeyboard final : public KeyboardInput {
 public:
  explicit LateEscapeKeyboard(int32_t quietAsks) : quiet(quietAsks) {}
  bool KeyPressed() override { return ++asked > quiet && !given; }
  int ReadKey() override {
    given = true;
    return kEscapeKey;
  }
  int32_t asked = 0;
  int32_t quiet = 0;
  bool given = false;
};

// The objects a link context refers to, owned by the test.
struct LinkRun {
  Settings settings;
  Catalogue catalogue;
  RecordingReporter reporter;
  ScriptedKeyboard keyboard;
  KeyboardInput* keyboardInput = nullptr;  // another keyboard in place of `keyboard`
  ProgressMarker progress;
  TranslationTables charsets;
  std::unique_ptr<EscapePoll> escape;

  // A context for the area; the Escape poll is made from the settings at
  // the first call and kept (one counter for the run, as in the program).
  LinkContext Context(const std::string& areaName) {
    if (!escape) {
      escape = std::make_unique<EscapePoll>(keyboardInput != nullptr ? *keyboardInput : keyboard,
                                            settings.EscapeAction, settings.EscapeCheckEvery);
    }
    LinkContext context(settings, catalogue, reporter, *escape, progress, charsets);
    context.areaName = areaName;
    context.lockPatience = std::chrono::milliseconds(300);
    return context;
  }
};

}  // namespace qm::testing
