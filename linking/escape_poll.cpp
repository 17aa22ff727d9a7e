// escape_poll.cpp -- the Escape check and the console's keyboard.
#include "linking/escape_poll.h"

#include "support/system_services.h"

namespace qm {
namespace {

// Turns waiting keystrokes into a yes or no for Escape: CheckDue spaces out the calls to Pressed
// by counter_, and Pressed drains the keyboard it was given.
class Console final : public KeyboardInput {
 public:
  bool KeyPressed() override { return qm::KeyPressed(); }
  int ReadKey() override { return qm::ReadKey(); }
};

}  // namespace

KeyboardInput& ConsoleKeyboard() {
  static Console console;
  return console;
}

bool EscapePoll::Pressed() {
  while (keyboard_.KeyPressed()) {
    if (keyboard_.ReadKey() == kEscapeKey) {
      while (keyboard_.KeyPressed()) keyboard_.ReadKey();
      return true;
    }
  }
  return false;
}

bool EscapePoll::CheckDue() {
  if (action_ == 0 || every_ <= 0) return false;
  // With every_ at 3, calls 1 and 2 return false and call 3 reads the keys.
  if (++counter_ < every_) return false;
  counter_ = 0;
  return Pressed();
}

}  // namespace qm
