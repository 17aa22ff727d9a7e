// escape_poll.h -- the Escape check the linkers poll while they read and
// link: every EscapeCheckEvery records, the waiting keys are read and an
// Escape among them stops the area.
#pragma once

#include <cstdint>

namespace qm {

// Where keys come from: the console in the program, a fake in tests.
class KeyboardInput {
 public:
  virtual ~KeyboardInput() = default;
  virtual bool KeyPressed() = 0;
  virtual int ReadKey() = 0;
};

// The console's keyboard.
KeyboardInput& ConsoleKeyboard();

class EscapePoll {
 public:
  // action: the EscapeAction setting (0: Escape is never looked for);
  // every: EscapeCheckEvery (0 or less: the polled check never fires).
  EscapePoll(KeyboardInput& keyboard, int32_t action, int32_t every)
      : keyboard_(keyboard), action_(action), every_(every) {}

  // Reads every waiting key; true when one of them was Escape (the keys
  // behind it are read and dropped). Other keys are consumed.
  bool Pressed();
  // Pressed, but only when EscapeAction is not 0.
  bool PressedIfWatched() { return action_ != 0 && Pressed(); }
  // The polled check: counts one record and runs Pressed every `every`
  // records when EscapeAction is not 0. One counter serves every pass of
  // the run.
  bool CheckDue();
  void Reset() { counter_ = 0; }

  int32_t Action() const { return action_; }

 private:
  KeyboardInput& keyboard_;
  int32_t action_;
  int32_t every_;
  int32_t counter_ = 0;
};

}  // namespace qm
