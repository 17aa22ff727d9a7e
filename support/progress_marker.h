// progress_marker.h -- where the run is, as one 32-bit word read by the
// fatal-failure report. It never changes behaviour.
#pragma once

#include <cstdint>
#include <exception>

namespace qm {

// Five fields from the top: bits 31..24 phase of the driver, 23..20 step
// within the phase, 19..12 step inside a base linker, 11..8 step inside a
// link pass, 7..0 sub-step. Carries run into the next field.
class ProgressMarker {
 public:
  static constexpr uint32_t kPhaseUnit = 1u << 24;
  static constexpr uint32_t kStepUnit = 1u << 20;
  static constexpr uint32_t kLinkerUnit = 1u << 12;
  static constexpr uint32_t kPassUnit = 1u << 8;
  static constexpr uint32_t kSubStepUnit = 1u;

  void NextPhase() { value_ = (value_ + kPhaseUnit) & ~(kPhaseUnit - 1); }  // bits 23..0 cleared
  void NextStep() { value_ += kStepUnit; }
  void LinkerStep() { value_ += kLinkerUnit; }
  void LinkerEnd() { value_ &= ~(kStepUnit - 1); }  // bits 19..0 cleared
  void PassStep() { value_ += kPassUnit; }
  void SubStep() { value_ += kSubStepUnit; }
  void PassEnd() { value_ &= ~(kLinkerUnit - 1); }  // bits 11..0 cleared

  uint32_t Value() const { return value_; }
  void Set(uint32_t value) { value_ = value; }

 private:
  uint32_t value_ = 0;
};

// Clear the linker's (or the pass's) fields when the scope is left normally.
// While an exception unwinds the marker is left alone, so the fatal-failure
// report still shows where the failure happened.
class ProgressLinkerScope {
 public:
  explicit ProgressLinkerScope(ProgressMarker& marker) : marker_(marker) {}
  ~ProgressLinkerScope() {
    if (std::uncaught_exceptions() == 0) marker_.LinkerEnd();
  }
  ProgressLinkerScope(const ProgressLinkerScope&) = delete;
  ProgressLinkerScope& operator=(const ProgressLinkerScope&) = delete;

 private:
  ProgressMarker& marker_;
};

class ProgressPassScope {
 public:
  explicit ProgressPassScope(ProgressMarker& marker) : marker_(marker) {}
  ~ProgressPassScope() {
    if (std::uncaught_exceptions() == 0) marker_.PassEnd();
  }
  ProgressPassScope(const ProgressPassScope&) = delete;
  ProgressPassScope& operator=(const ProgressPassScope&) = delete;

 private:
  ProgressMarker& marker_;
};

}  // namespace qm
