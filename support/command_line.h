// command_line.h -- the program's arguments and its switches.
// A switch is recognised per argument: an argument that begins with a switch
// text (case-insensitively) is that switch, the longest known switch text
// that fits winning. A value switch takes the rest of its argument, or when
// that is empty the next argument, which is then a value and not a switch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// argv[0] is the program and is not searched.
void SetCommandLine(int argc, char** argv);
// The arguments without the program name (tests and tools).
void SetCommandLine(const std::vector<std::string>& args);

// The arguments joined by single blanks; an argument holding a blank is
// wrapped in double quotes.
std::string CommandLineText();
bool HaveArguments();

// The first argument that is neither one of the program's switches (a
// switch without a value must stand alone), nor the value of the switch
// before it, nor found by a lookup of another name so far; empty when every
// argument is known.
std::string UnknownArgument();
// The first switch that takes a value and was given none: the switch alone
// at the end of the line, or followed by an empty argument ("/E $AREA" with
// an empty variable). Empty when every value switch has its value. Such a
// switch is refused like an unknown argument: linking "nothing" would hide
// the mistake.
std::string SwitchWithoutValue();

// Any text may be asked for; texts that are not among the program's own
// switches (configuration macros, #IFDEF names) follow the same rule, and
// the arguments they find (with a value taken from the next argument) count
// as known from then on.
bool SwitchPresent(std::string_view text);
// The value as a number: the leading number of the value, 0 without one.
int32_t SwitchNumber(std::string_view text);
// The value as typed (case kept); empty when the switch is absent.
std::string SwitchText(std::string_view text);
// The values of every occurrence of the switch, in order (a switch given
// twice gives two values).
std::vector<std::string> SwitchTexts(std::string_view text);

// The texts of every switch the program knows.
std::vector<std::string_view> KnownSwitchTexts();

}  // namespace qm
