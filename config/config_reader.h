// config_reader.h -- the configuration language: a line-counting file, the
// item interface and the reader (preprocessor, directives, symbols, includes).
// The reader knows nothing of the program's settings; it calls the item named
// by each key line and collects an error for every line it cannot take.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/buffered_file.h"

namespace qm {

// A line file that counts the lines read from the file currently open.
// Every later open through the same object (includes) reuses the open mode,
// element size and buffer size of the first one.
class ConfigFile {
 public:
  // Read only, deny none; a regular file only, opened without waiting.
  static constexpr uint16_t kOpenMode = kOpenConfigShared;
  static constexpr int32_t kBufferSize = 2048;

  fs::OpenStatus Open(uint16_t openMode, const std::string& name, int32_t elementSize,
                      int32_t bufferSize);
  fs::OpenStatus Open(const std::string& name) {
    return Open(kOpenMode, name, 1, kBufferSize);
  }
  // Opens another file with the parameters of the first Open.
  fs::OpenStatus Reopen(const std::string& name);
  void Close();
  bool IsOpen() const { return open_; }
  // True at the end of the file, and always when no file is open.
  bool AtEnd();
  // Reads one line (at most 254 characters) and counts it. A closed file
  // gives the empty line and counts nothing.
  void ReadLine(std::string& out);
  int64_t Position();
  void Seek(int64_t position);
  // The name the current file was opened by.
  const std::string& Name() const { return name_; }

  // 1-based number of the line read last from the current file.
  int32_t LineNumber = 0;

 private:
  LineFile file_;
  bool open_ = false;
  bool haveParameters_ = false;
  uint16_t openMode_ = kOpenMode;
  int32_t elementSize_ = 1;
  int32_t bufferSize_ = kBufferSize;
  std::string name_;
};

class ConfigReader;

// Results of ConfigItem::Parse.
enum : uint8_t {
  kParseRejected = 0,  // the value is wrong; the reader records an error
  kParseAccepted = 1,
  kParseStop = 2,      // stop reading this item set (the end of a block)
};

// Results of ConfigReader::Run.
enum : uint8_t {
  kRunReachedEnd = 1,  // the end of the outermost file
  kRunStopped = 2,     // "#EOF", or an item stopped the reading
};

// One key of the language bound to one variable. Kinds live in config_items.h.
class ConfigItem {
 public:
  // name is stored upper-cased; an empty name makes an item no key can reach.
  explicit ConfigItem(std::string_view name);
  virtual ~ConfigItem() = default;
  ConfigItem(const ConfigItem&) = delete;
  ConfigItem& operator=(const ConfigItem&) = delete;

  virtual uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) = 0;
  // The current value as text (the value of the item's symbol).
  virtual std::string Format() const = 0;
  // Whether the item counts as defined for "#IFDEF".
  virtual bool IsSet() const = 0;

  const std::string& Name() const { return Name_; }

 private:
  std::string Name_;
};

// An ordered set of items, searched by name.
class ItemSet {
 public:
  void Append(std::unique_ptr<ConfigItem> item) { items_.push_back(std::move(item)); }
  // 1-based position of the first item named UpperCase(name), or -1.
  int32_t FindItem(std::string_view name) const;
  size_t Count() const { return items_.size(); }
  ConfigItem& At(size_t index) const { return *items_[index]; }

 private:
  std::vector<std::unique_ptr<ConfigItem>> items_;
};

class ConfigReader {
 public:
  // Macro substitutions allowed in one line. Inserted text is scanned again,
  // so a symbol whose value names itself would expand without end; past this
  // count the remaining macros of the line stay as written.
  static constexpr int kMaxMacroSubstitutions = 256;
  // Files suspended by "#INCLUDE" at one time. A deeper include is refused
  // like a file that does not open.
  static constexpr size_t kMaxIncludeDepth = 32;
  // Files one reading may include in all. Refusing a file that is already
  // open in the include chain keeps a configuration from including itself
  // without end; this bounds the rest (files that each include the next one
  // several times would otherwise be read exponentially often).
  static constexpr int32_t kMaxIncludes = 1024;

  // Predefines RUNFROM, OS, APPLICATION and the environment. Console output
  // ("#ECHO", include failures) goes to console.
  explicit ConfigReader(std::string_view applicationName);
  ConfigReader(std::string_view applicationName, std::ostream& console);

  // Interprets lines of the open file with the given item set until the end
  // of the outermost file (1) or a stop (2: "#EOF", or an item said so).
  uint8_t Run(ConfigFile& file, ItemSet& items);

  std::string Preprocess(std::string_view line);
  // 0-based index into SymbolNames, or -1; searches by exact name, then
  // through the current prefix and each shorter one.
  int32_t FindSymbol(std::string_view name) const;
  std::string MacroValue(std::string_view name) const;

  // Directive handlers; the result 2 stops Run.
  uint8_t Directive(ConfigFile& file, ItemSet& items, const std::string& line);
  uint8_t TestIf(const std::string& line);
  uint8_t TestIfDef(ItemSet& items, const std::string& line);
  uint8_t TestIfNDef(ItemSet& items, const std::string& line);
  void DoDefine(const std::string& text);
  void DoUndef(const std::string& text);
  void DoExit(ConfigFile& file, const std::string& text);
  void DoEcho(ConfigFile& file, const std::string& text);
  uint8_t DoInclude(ConfigFile& file, const std::string& name);
  uint8_t DoEof();

  const std::string& ApplicationName() const { return ApplicationName_; }
  const std::string& Prefix() const { return Prefix_; }
  // 0 = lines are processed, 1 = lines are skipped.
  uint8_t State() const { return State_; }
  size_t ConditionDepth() const { return ConditionStack_.size(); }

  // Records an error found at a line read earlier: "Error in FILE, line N:"
  // (followed by a blank and the reason, when one is given) and the text
  // shown below it.
  void RecordErrorAt(const std::string& fileName, int32_t lineNumber, const std::string& text,
                     const std::string& reason = "");

  // One error text per faulty line, and the line as it was read.
  std::vector<std::string> ErrorMessages;
  std::vector<std::string> ErrorLines;

  // The symbol table: parallel lists, names upper-cased.
  std::vector<std::string> SymbolNames;
  std::vector<std::string> SymbolValues;

  // Files suspended by "#INCLUDE", innermost last.
  std::vector<std::string> IncludeNames;
  std::vector<int64_t> IncludePositions;
  std::vector<int32_t> IncludeLines;

  // Ends the program for "#EXIT"; tests put a function here that throws.
  std::function<void(int)> ExitProgram;

 private:
  // One open conditional block: the state it was opened in, whether one of
  // its branches has already been processed, and whether an "#ELSE" came.
  struct ConditionLevel {
    uint8_t savedState;
    bool branchTaken;
    bool elseSeen;
  };

  void Init(std::string_view applicationName);
  void AddSymbol(std::string name, std::string value);
  void DeleteSymbol(size_t index);
  void PushCondition(uint8_t cond);
  void ElseBranch();
  void ElseIfBranch(uint8_t cond);
  bool ResumeIncludingFile(ConfigFile& file);
  bool OpenInIncludeChain(const ConfigFile& file, const std::string& name) const;
  void RecordError(const ConfigFile& file, const std::string& rawLine, const std::string& reason);
  void RemoveItemSymbols(const ItemSet& items);

  std::ostream& Console_;
  std::string ApplicationName_;
  std::vector<ConditionLevel> ConditionStack_;
  uint8_t State_ = 0;
  std::string Prefix_;
  bool UseSymbols_ = false;
  bool BlankUndefined_ = true;
  bool ExpandMacros_ = false;
  int32_t IncludesOpened_ = 0;
};

}  // namespace qm
