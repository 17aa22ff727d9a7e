// config_reader.cpp -- the configuration reader: the line loop, the
// preprocessor, the symbol table, conditions, includes and the other
// directives. Reading never stops at an error; errors are collected.
#include "config/config_reader.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>

#include "config/config_items.h"
#include "support/command_line.h"
#include "support/file_identity.h"
#include "support/platform.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {
namespace {

constexpr size_t kMaxLineLength = 255;
constexpr char kIncludeFailure[] = "Can't open include file:";

void EndProgram(int code) {
  std::cout.flush();
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace

// ---- ConfigFile -------------------------------------------------------------

fs::OpenStatus ConfigFile::Open(uint16_t openMode, const std::string& name,
                                int32_t elementSize, int32_t bufferSize) {
  if (!haveParameters_) {
    openMode_ = openMode;
    elementSize_ = elementSize;
    bufferSize_ = bufferSize;
    haveParameters_ = true;
  }
  return Reopen(name);
}

fs::OpenStatus ConfigFile::Reopen(const std::string& name) {
  Close();
  LineNumber = 0;
  name_ = name;
  const fs::OpenStatus status = file_.Open(openMode_, name, elementSize_, bufferSize_);
  open_ = status.Ok();
  return status;
}

void ConfigFile::Close() {
  if (open_) file_.Close();
  open_ = false;
}

bool ConfigFile::AtEnd() { return !open_ || file_.AtEnd(); }

void ConfigFile::ReadLine(std::string& out) {
  out.clear();
  if (!open_) return;
  file_.ReadLine(out);
  ++LineNumber;
}

int64_t ConfigFile::Position() { return open_ ? file_.Position() : 0; }

void ConfigFile::Seek(int64_t position) {
  if (open_) file_.Seek(0, position);
}

// ---- items and item sets --------------------------------------------------

ConfigItem::ConfigItem(std::string_view name) : Name_(UpperCase(name)) {}

int32_t ItemSet::FindItem(std::string_view name) const {
  if (name.empty()) return -1;
  const std::string wanted = UpperCase(name);
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->Name() == wanted) return static_cast<int32_t>(i + 1);
  }
  return -1;
}

// ---- construction and symbols ---------------------------------------------

ConfigReader::ConfigReader(std::string_view applicationName) : Console_(std::cout) {
  Init(applicationName);
}

ConfigReader::ConfigReader(std::string_view applicationName, std::ostream& console)
    : Console_(console) {
  Init(applicationName);
}

void ConfigReader::Init(std::string_view applicationName) {
  ExpandMacros_ = false;
  BlankUndefined_ = true;
  State_ = 0;
  ExitProgram = EndProgram;

  AddSymbol("RUNFROM", ProgramDirectory());
  AddSymbol("OS", kOsSymbol);
  ApplicationName_ = ShortString(UpperCase(applicationName));
  if (!ApplicationName_.empty()) AddSymbol("APPLICATION", ApplicationName_);
  UseSymbols_ = true;

  const int32_t count = EnvironmentCount();
  for (int32_t i = 1; i <= count; ++i) {
    const std::string entry = EnvironmentEntry(i);
    AddSymbol(UpperCase(WordAt(entry, "=", 1)), RestAfterWord(entry, "=", 1));
  }
  ExpandMacros_ = true;
}

void ConfigReader::AddSymbol(std::string name, std::string value) {
  SymbolNames.push_back(ShortString(name));
  SymbolValues.push_back(ShortString(value));
}

// Like every collection deletion: the last entry moves into the hole, in
// both lists, so they stay parallel.
void ConfigReader::DeleteSymbol(size_t index) {
  if (index >= SymbolNames.size()) return;
  SymbolNames[index] = std::move(SymbolNames.back());
  SymbolValues[index] = std::move(SymbolValues.back());
  SymbolNames.pop_back();
  SymbolValues.pop_back();
}

int32_t ConfigReader::FindSymbol(std::string_view name) const {
  const std::string upper = UpperCase(name);
  auto find = [this](const std::string& wanted) -> int32_t {
    for (size_t i = 0; i < SymbolNames.size(); ++i) {
      if (SymbolNames[i] == wanted) return static_cast<int32_t>(i);
    }
    return -1;
  };
  if (UseSymbols_) {
    const int32_t exact = find(upper);
    if (exact >= 0) return exact;
  }
  std::string prefix = Prefix_;
  for (;;) {
    const int32_t hit = find(prefix + "." + upper);
    if (hit >= 0) return hit;
    if (prefix.empty()) return -1;
    prefix = TextBeforeWordFromEnd(prefix, ".", 1);
  }
}

std::string ConfigReader::MacroValue(std::string_view name) const {
  const int32_t p = FindSymbol(name);
  if (p >= 0) return SymbolValues[static_cast<size_t>(p)];
  if (name.empty()) return std::string();
  std::string value = SwitchText(std::string(name));
  if (value.find_first_of(" \t") != std::string::npos) value = ShortString("\"" + value + "\"");
  return value;
}

// ---- preprocessing ----------------------------------------------------------

std::string ConfigReader::Preprocess(std::string_view raw) {
  std::string line = TrimLeft(TrimRight(raw));
  bool inQuotes = false;
  int substitutions = 0;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      inQuotes = !inQuotes;
      ++i;
      continue;
    }
    if (inQuotes) {
      ++i;
      continue;
    }
    if (c == ';') {
      line.resize(i);
      break;
    }
    if (c != '$' || !ExpandMacros_ || line.size() - i - 1 < 3 || line[i + 1] != '{') {
      ++i;
      continue;
    }
    // The name runs to the "}" that closes the "{", counting nested braces.
    size_t close = std::string::npos;
    int depth = 0;
    for (size_t j = i + 2; j < line.size(); ++j) {
      if (line[j] == '{') {
        ++depth;
      } else if (line[j] == '}') {
        if (depth == 0) {
          close = j;
          break;
        }
        --depth;
      }
    }
    // "${}" names nothing and stays as written, like a "$" without a match.
    if (close == std::string::npos || close == i + 2 ||
        substitutions >= kMaxMacroSubstitutions) {
      ++i;
      continue;
    }
    const std::string value = MacroValue(std::string_view(line).substr(i + 2, close - i - 2));
    if (value.empty() && !BlankUndefined_) {
      ++i;
      continue;
    }
    // The inserted value is scanned again: it may hold quotes, comments and
    // macros of its own.
    line.replace(i, close - i + 1, value);
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
    ++substitutions;
  }
  return TrimRight(line);
}

// ---- the line loop ----------------------------------------------------------

uint8_t ConfigReader::Run(ConfigFile& file, ItemSet& items) {
  for (size_t i = 0; i < items.Count(); ++i) {
    const ConfigItem& item = items.At(i);
    if (!item.Name().empty()) AddSymbol(Prefix_ + "." + item.Name(), item.Format());
  }

  uint8_t result = kParseAccepted;
  std::string raw;
  for (;;) {
    if (file.AtEnd()) {
      if (IncludeNames.empty()) break;
      ResumeIncludingFile(file);
      continue;
    }
    file.ReadLine(raw);
    std::string line = Preprocess(raw);
    if (line.empty()) continue;

    if (UpperCase(WordAt(line, "", 1)) == "APPLICATION") {
      if (UpperCase(WordAt(line, "", 2)) != ApplicationName_) continue;
      line = RestAfterWord(line, "", 2);
    }

    if (!line.empty() && line[0] == '#') {
      if (Directive(file, items, line) == kParseStop) {
        result = kParseStop;
        break;
      }
      continue;
    }
    if (State_ == 1) continue;

    const std::string key = WordAt(line, "=", 1);
    const int32_t position = items.FindItem(key);
    if (position < 0) {
      // Section headers are accepted and mean nothing.
      if (!(line.size() >= 1 && line.front() == '[' && line.back() == ']')) {
        RecordError(file, raw, "unknown key " + key);
      }
      continue;
    }

    ConfigItem& item = items.At(static_cast<size_t>(position - 1));
    const std::string outerPrefix = Prefix_;
    Prefix_ = ShortString(Prefix_ + "." + UpperCase(key));
    const uint8_t r = item.Parse(file, *this, RestAfterWord(line, "=", 1));
    const int32_t symbol = FindSymbol(Prefix_);
    if (symbol >= 0) SymbolValues[static_cast<size_t>(symbol)] = ShortString(item.Format());
    Prefix_ = outerPrefix;

    if (r == kParseRejected) RecordError(file, raw, "bad value for " + key);
    if (r == kParseStop) {
      result = kParseStop;
      break;
    }
  }
  RemoveItemSymbols(items);
  return result;
}

// Drops the symbols this level's items defined; walks from the last entry so
// the entries moved into holes have been looked at already.
void ConfigReader::RemoveItemSymbols(const ItemSet& items) {
  for (size_t i = SymbolNames.size(); i-- > 0;) {
    const std::string& name = SymbolNames[i];
    if (items.FindItem(WordFromEnd(name, ".", 1)) < 0) continue;
    if (TextBeforeWordFromEnd(name, ".", 1) != Prefix_) continue;
    DeleteSymbol(i);
  }
}

void ConfigReader::RecordError(const ConfigFile& file, const std::string& rawLine,
                               const std::string& reason) {
  RecordErrorAt(file.Name(), file.LineNumber, rawLine, reason);
}

void ConfigReader::RecordErrorAt(const std::string& fileName, int32_t lineNumber,
                                 const std::string& text, const std::string& reason) {
  std::string message = "Error in " + fileName + ", line " + std::to_string(lineNumber) + ":";
  if (!reason.empty()) message += " " + reason;
  ErrorMessages.push_back(message);
  ErrorLines.push_back(text);
}

// At the end of an included file: go back to the file that included it; a
// file that no longer opens is dropped and the one before it is resumed.
bool ConfigReader::ResumeIncludingFile(ConfigFile& file) {
  file.Close();
  while (!IncludeNames.empty()) {
    const std::string name = std::move(IncludeNames.back());
    const int64_t position = IncludePositions.back();
    const int32_t lineNumber = IncludeLines.back();
    IncludeNames.pop_back();
    IncludePositions.pop_back();
    IncludeLines.pop_back();
    if (file.Reopen(name).Ok()) {
      file.Seek(position);
      file.LineNumber = lineNumber;
      return true;
    }
  }
  return false;
}

// ---- directives -------------------------------------------------------------

uint8_t ConfigReader::Directive(ConfigFile& file, ItemSet& items, const std::string& line) {
  const std::string word = UpperCase(WordAt(line, "", 1));
  if (word == "#IF") {
    PushCondition(TestIf(line));
  } else if (word == "#IFDEF") {
    PushCondition(TestIfDef(items, line));
  } else if (word == "#IFNDEF") {
    PushCondition(TestIfNDef(items, line));
  } else if (word == "#ELSE") {
    ElseBranch();
  } else if (word == "#ELSEIF") {
    ElseIfBranch(TestIf(line));
  } else if (word == "#ENDIF") {
    if (!ConditionStack_.empty()) {
      State_ = ConditionStack_.back().savedState;
      ConditionStack_.pop_back();
    }
  } else if (word == "#DEFINE" || word == "#UNDEF" || word == "#EXIT" || word == "#ECHO" ||
             word == "#INCLUDE" || word == "#EOF") {
    if (State_ != 0) return kParseAccepted;
    const std::string text = RestAfterWord(line, "", 1);
    if (word == "#DEFINE") DoDefine(text);
    if (word == "#UNDEF") DoUndef(text);
    if (word == "#EXIT") DoExit(file, text);
    if (word == "#ECHO") DoEcho(file, text);
    if (word == "#INCLUDE") return DoInclude(file, text);
    if (word == "#EOF") return DoEof();
  }
  // "#OUTPUT", "#USEDLL", "#FREEDLL", "#CALLDLL", "#SET", "#MACRO",
  // "#DELMACRO" are accepted and do nothing; unknown words are ignored.
  return kParseAccepted;
}

// Conditions nest to any depth: the stack grows as far as the file's
// "#IF" lines take it.
void ConfigReader::PushCondition(uint8_t cond) {
  ConditionStack_.push_back(ConditionLevel{State_, false, false});
  if (State_ == 0) {
    State_ = cond;
    ConditionStack_.back().branchTaken = (cond == 0);
  }
}

// Only inside a block whose surroundings are processed. The first "#ELSE"
// is processed when no branch before it was; every further "#ELSE" flips
// the state, so a second one flips it back.
void ConfigReader::ElseBranch() {
  if (ConditionStack_.empty() || ConditionStack_.back().savedState != 0) return;
  ConditionLevel& level = ConditionStack_.back();
  if (level.elseSeen) {
    State_ = State_ == 0 ? 1 : 0;
    return;
  }
  level.elseSeen = true;
  State_ = level.branchTaken ? 1 : 0;
  level.branchTaken = true;
}

void ConfigReader::ElseIfBranch(uint8_t cond) {
  if (ConditionStack_.empty() || ConditionStack_.back().savedState != 0) return;
  ConditionLevel& level = ConditionStack_.back();
  if (level.branchTaken) {
    State_ = 1;
  } else {
    State_ = cond;
    level.branchTaken = (cond == 0);
  }
}

uint8_t ConfigReader::TestIf(const std::string& line) {
  std::string expression = RestAfterWord(line, "", 1);
  bool negate = false;
  if (UpperCase(WordAt(expression, "", 1)) == "NOT") {
    negate = true;
    expression = RestAfterWord(expression, "", 1);
  }
  const size_t equals = expression.find("==");
  if (equals == std::string::npos) return 1;
  const bool same = expression.compare(0, equals, expression, equals + 2) == 0;
  return (same != negate) ? 0 : 1;
}

uint8_t ConfigReader::TestIfDef(ItemSet& items, const std::string& line) {
  const std::string name = WordAt(line, "", 2);
  const int32_t position = items.FindItem(name);
  if (position > 0) return items.At(static_cast<size_t>(position - 1)).IsSet() ? 0 : 1;
  return (!name.empty() && SwitchPresent(name)) ? 0 : 1;
}

uint8_t ConfigReader::TestIfNDef(ItemSet& items, const std::string& line) {
  return TestIfDef(items, line) == 0 ? 1 : 0;
}

void ConfigReader::DoDefine(const std::string& text) {
  const std::string name = WordAt(text, "=", 1);
  const std::string value = RestAfterWord(text, "=", 1);
  const std::string upper = UpperCase(name);
  const int32_t p = FindSymbol(name);
  if (p < 0) {
    AddSymbol(upper, value);
  } else if (SymbolNames[static_cast<size_t>(p)] == upper) {
    SymbolValues[static_cast<size_t>(p)] = ShortString(value);
  }
  // Found only through a prefix (a setting's symbol): left alone.
}

void ConfigReader::DoUndef(const std::string& text) {
  const int32_t p = FindSymbol(text);
  if (p >= 0 && SymbolNames[static_cast<size_t>(p)] == UpperCase(text)) {
    DeleteSymbol(static_cast<size_t>(p));
  }
}

// The text is echoed before the file is closed, so that "\+" in it still
// reads the following line.
void ConfigReader::DoExit(ConfigFile& file, const std::string& text) {
  int32_t code = 0;
  const bool numeric = ParseConfigNumber(text, code);
  if (!numeric) DoEcho(file, text);
  file.Close();
  Console_.flush();
  ExitProgram(numeric ? code : 0);
}

void ConfigReader::DoEcho(ConfigFile& file, const std::string& text) {
  std::string current = text;
  size_t i = 0;
  while (i < current.size()) {
    const char c = current[i];
    if (c != '\\' || i + 1 == current.size()) {
      Console_.put(c);
      ++i;
      continue;
    }
    const char next = current[i + 1];
    if (next == 'n' || next == 'N') {
      Console_.put('\n');
      i += 2;
    } else if (next == '\\') {
      Console_.put('\\');
      i += 2;
    } else if (next == '+') {
      // Goes on with the next line of the file, as read (not preprocessed).
      file.ReadLine(current);
      i = 0;
    } else {
      Console_.put('\\');
      Console_.put(next);
      i += 2;
    }
  }
  Console_.flush();
}

// Whether name leads to the file being read or to one suspended by
// "#INCLUDE": compared by identity, so another spelling or a link to the same
// file counts as well.
bool ConfigReader::OpenInIncludeChain(const ConfigFile& file, const std::string& name) const {
  const std::optional<fs::FileIdentity> wanted = fs::IdentifyFile(NativePath(name));
  if (!wanted) return false;
  if (fs::IdentifyFile(NativePath(file.Name())) == wanted) return true;
  for (const std::string& suspended : IncludeNames) {
    if (fs::IdentifyFile(NativePath(suspended)) == wanted) return true;
  }
  return false;
}

// A file already open in the include chain, an include beyond the depth or
// beyond the total a reading allows is refused like a file that does not
// open: reading goes on after the "#INCLUDE" line.
uint8_t ConfigReader::DoInclude(ConfigFile& file, const std::string& name) {
  if (IncludeNames.size() >= kMaxIncludeDepth || IncludesOpened_ >= kMaxIncludes ||
      OpenInIncludeChain(file, name)) {
    Console_ << kIncludeFailure << name << '\n';
    return 0;
  }
  ++IncludesOpened_;
  IncludeNames.push_back(file.Name());
  IncludePositions.push_back(file.Position());
  IncludeLines.push_back(file.LineNumber);
  file.Close();
  if (file.Reopen(name).Ok()) return 1;

  Console_ << kIncludeFailure << name << '\n';
  ResumeIncludingFile(file);
  return 0;
}

uint8_t ConfigReader::DoEof() { return kParseStop; }

}  // namespace qm
