// reporter.h -- the one path by which the linkers, the readers and the
// driver tell the sysop what happened. The driver's reporter writes the
// console and the log; tests record what was reported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/messages.h"

namespace qm {

// One reported event. `text` is the line exactly as the sysop sees it (the
// catalogue's texts with the area name, file and numbers put in); the other
// fields say what it is about, for whoever wants more than the words.
struct ReportEvent {
  uint32_t levels = 0;          // LOG_* classes, with LOG_SCREEN to show it too
  Message message{};            // the leading catalogue message (0: a built-in text)
  std::string text;
  std::string file;             // the file concerned, when there is one
  int64_t offset = -1;          // the offset in that file, when one is known
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // An event for the log (and the console, with LOG_SCREEN).
  virtual void Report(const ReportEvent& event) = 0;
  // Console-only progress text, written as it stands (progress lines start
  // with a carriage return and overwrite each other).
  virtual void Progress(std::string_view text) = 0;
  // The enabled log classes (whether a line reaches the log decides some
  // wording, such as prefixing the area name).
  virtual uint32_t LogClasses() const = 0;

  void Line(uint32_t levels, std::string text, Message message = Message{}) {
    ReportEvent event;
    event.levels = levels;
    event.message = message;
    event.text = std::move(text);
    Report(event);
  }
};

}  // namespace qm
