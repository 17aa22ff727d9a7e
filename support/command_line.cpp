// command_line.cpp -- switches looked up per argument: the longest known
// switch text that begins an argument names it, and value switches may take
// their value from the next argument.
#include "support/command_line.h"

#include <array>
#include <cctype>

#include "support/text.h"

namespace qm {
namespace {

enum class ValueRule { kNone, kValue, kNumber };

struct KnownSwitch {
  std::string_view text;
  ValueRule value;
};

// Every switch the program knows: the one table to extend. kNone: the
// argument is the switch text alone. kValue: the value follows in the same
// argument or is the next one. kNumber: takes the next argument as its value
// only when that argument is a number ("memavail 1000000").
constexpr std::array<KnownSwitch, 38> kKnownSwitches = {{
    {"memavail", ValueRule::kNumber}, {"/basedir", ValueRule::kValue},
    {"-basedir", ValueRule::kValue},  {"/cfg", ValueRule::kValue},
    {"-cfg", ValueRule::kValue},      {"/?", ValueRule::kNone},
    {"-help", ValueRule::kNone},      {"-?", ValueRule::kNone},
    {"--help", ValueRule::kNone},     {"-h", ValueRule::kNone},
    {"--version", ValueRule::kNone},  {"-V", ValueRule::kNone},
    {"/E", ValueRule::kValue},
    {"/BN", ValueRule::kValue},       {"/SBN", ValueRule::kValue},
    {"/MP", ValueRule::kValue},       {"/SMP", ValueRule::kValue},
    {"--BN", ValueRule::kNone},       {"--SBN", ValueRule::kNone},
    {"--MP", ValueRule::kNone},       {"--SMP", ValueRule::kNone},
    {"/IJAM", ValueRule::kValue},     {"--IJAM", ValueRule::kValue},
    {"/NOEXCL", ValueRule::kNone},    {"-NOEXCL", ValueRule::kNone},
    {"/NOATYPE", ValueRule::kNone},   {"-NOATYPE", ValueRule::kNone},
    {"/CLEAN", ValueRule::kNone},     {"/msgtolink", ValueRule::kValue},
    {"/SQ", ValueRule::kValue},       {"/SSQ", ValueRule::kValue},
    {"--SQ", ValueRule::kNone},       {"--SSQ", ValueRule::kNone},
    {"/CHANGED", ValueRule::kNone},
    {"/HB", ValueRule::kValue},       {"/SHB", ValueRule::kValue},
    {"--HB", ValueRule::kNone},       {"--SHB", ValueRule::kNone},
}};

std::vector<std::string> g_arguments;
// Arguments found by a lookup of a name the program does not know itself
// (a configuration's "#IFDEF name" or "${name}"), with the values taken.
std::vector<bool> g_claimed;

bool BeginsWith(std::string_view argument, std::string_view text) {
  return argument.size() >= text.size() && EqualsIgnoreCase(argument.substr(0, text.size()), text);
}

// The longest known switch that begins the argument; null when none does.
const KnownSwitch* KnownSwitchOf(std::string_view argument) {
  const KnownSwitch* best = nullptr;
  for (const KnownSwitch& known : kKnownSwitches) {
    if (BeginsWith(argument, known.text) && (best == nullptr || known.text.size() > best->text.size())) {
      best = &known;
    }
  }
  return best;
}

const KnownSwitch* FindKnown(std::string_view text) {
  for (const KnownSwitch& known : kKnownSwitches) {
    if (EqualsIgnoreCase(known.text, text)) return &known;
  }
  return nullptr;
}

bool LooksLikeNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

// Whether a value switch with an empty rest takes the argument after it.
bool TakesNext(ValueRule rule, size_t next) {
  if (next >= g_arguments.size()) return false;
  if (rule == ValueRule::kValue) return true;
  return rule == ValueRule::kNumber && LooksLikeNumber(g_arguments[next]);
}

// Finds the first argument that is the switch `text` and its value: the rest
// of the argument, or the next argument when the rest is empty and the switch
// takes a value. Arguments taken as values are never switches themselves.
// From argument `from` on; `next` is where the search may go on afterwards.
bool FindSwitchFrom(std::string_view text, size_t from, std::string& value, size_t& next) {
  if (text.empty()) return false;
  const KnownSwitch* asked = FindKnown(text);
  // A name the program does not know reads like a value switch ("NAME value").
  const ValueRule askedRule = asked ? asked->value : ValueRule::kValue;
  for (size_t i = from; i < g_arguments.size(); ++i) {
    const std::string& argument = g_arguments[i];
    const KnownSwitch* own = KnownSwitchOf(argument);
    // A switch that takes no value is the whole argument ("/CLEANUP" is
    // not "/CLEAN").
    const bool isAsked =
        asked ? own == asked && (asked->value != ValueRule::kNone || argument.size() == text.size())
              : BeginsWith(argument, text) && (own == nullptr || own->text.size() <= text.size());
    if (isAsked) {
      value = argument.substr(text.size());
      const bool takesNext = value.empty() && TakesNext(askedRule, i + 1);
      if (takesNext) value = g_arguments[i + 1];
      if (asked == nullptr) {
        g_claimed[i] = true;
        if (takesNext) g_claimed[i + 1] = true;
      }
      next = takesNext ? i + 2 : i + 1;
      return true;
    }
    if (own != nullptr && argument.size() == own->text.size() && TakesNext(own->value, i + 1)) {
      ++i;  // the next argument is this switch's value
    }
  }
  return false;
}

bool FindSwitch(std::string_view text, std::string& value) {
  size_t next = 0;
  return FindSwitchFrom(text, 0, value, next);
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  SetCommandLine(args);
}

void SetCommandLine(const std::vector<std::string>& args) {
  g_arguments = args;
  g_claimed.assign(args.size(), false);
}

std::string UnknownArgument() {
  for (size_t i = 0; i < g_arguments.size(); ++i) {
    const std::string& argument = g_arguments[i];
    if (g_claimed[i]) continue;
    const KnownSwitch* own = KnownSwitchOf(argument);
    if (own == nullptr) return argument;
    const bool alone = argument.size() == own->text.size();
    if (own->value == ValueRule::kNone) {
      if (!alone) return argument;
      continue;
    }
    if (alone && TakesNext(own->value, i + 1)) ++i;  // the next argument is the value
  }
  return std::string();
}

std::string SwitchWithoutValue() {
  for (size_t i = 0; i < g_arguments.size(); ++i) {
    const std::string& argument = g_arguments[i];
    if (g_claimed[i]) continue;
    const KnownSwitch* own = KnownSwitchOf(argument);
    if (own == nullptr || own->value != ValueRule::kValue) continue;
    if (argument.size() > own->text.size()) continue;  // the value is glued on
    if (!TakesNext(own->value, i + 1) || TrimLeft(g_arguments[i + 1]).empty()) return argument;
    ++i;  // the next argument is the value
  }
  return std::string();
}

std::string CommandLineText() {
  std::string text;
  for (const std::string& argument : g_arguments) {
    if (!text.empty()) text += ' ';
    if (argument.find(' ') != std::string::npos) {
      text += '"' + argument + '"';
    } else {
      text += argument;
    }
  }
  return text;
}

bool HaveArguments() { return !g_arguments.empty(); }

bool SwitchPresent(std::string_view text) {
  std::string value;
  return FindSwitch(text, value);
}

int32_t SwitchNumber(std::string_view text) {
  std::string value;
  if (!FindSwitch(text, value)) return 0;
  return LeadingNumber(value);
}

std::string SwitchText(std::string_view text) {
  std::string value;
  if (!FindSwitch(text, value)) return std::string();
  return TrimLeft(value);
}

std::vector<std::string> SwitchTexts(std::string_view text) {
  std::vector<std::string> values;
  std::string value;
  for (size_t from = 0, next = 0; FindSwitchFrom(text, from, value, next); from = next) {
    values.push_back(TrimLeft(value));
  }
  return values;
}

std::vector<std::string_view> KnownSwitchTexts() {
  std::vector<std::string_view> texts;
  for (const KnownSwitch& known : kKnownSwitches) texts.push_back(known.text);
  return texts;
}

}  // namespace qm
