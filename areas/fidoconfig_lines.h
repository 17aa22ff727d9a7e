// fidoconfig_lines.h -- the line preprocessor of husky's fidoconfig: include
// files, variables, conditional blocks and the comment character. It hands
// the keyword lines that apply to this program, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/buffered_file.h"
#include "support/file_identity.h"

namespace qm {

// Something in the configuration the reader could not follow; reading goes on.
struct FidoConfigNote {
  enum class Kind : uint8_t {
    kCircularInclude,  // the file is already being read: refused
    kMissingInclude,   // the file cannot be opened (or is no regular file)
    kLineTooLong,      // longer than kMaxLineLength, as read or with its
                       // variables put in: skipped
  };
  Kind kind;
  std::string file;   // the file named by the include line ("" for a long line)
  std::string where;  // the including file (the line's file)
  int32_t line = 0;   // and its line number
};

// What the preprocessor does to every line, in this order:
// - a comment starts at the comment character ("#", or as "commentChar C"
//   set it) at the start of the line or after a blank or tab;
// - "[NAME]" becomes the value of the variable NAME (any case), else of the
//   environment variable NAME, else nothing; OS (UNIX, WIN on Windows) and
//   module ("quillmar") are predefined; values are not scanned again;
// - "if EXPR", "if not EXPR", "elseif EXPR", "else", "endif", "ifdef NAME",
//   "ifndef NAME" choose the lines that apply; EXPR is A==B, A!=B (texts,
//   any case) or A=~P, A!~P (P a pattern: * any run, ? one byte; matched
//   in time linear in A, see glob_match.h); a text alone is true
//   when not empty;
// - "set NAME=VALUE" sets a variable (an empty value removes it), "include
//   FILE" reads FILE here (a path relative to the current directory), and
//   "commentChar C" changes the comment character, all only where lines
//   apply;
// - backquoted commands are never run: the text stays as written.
// Keywords are matched in any case. Empty lines are not handed out.
// A line longer than kMaxLineLength, as read or once its variables are put
// in, is skipped with a note: values are put in when "set" runs, so a few
// lines that each double the one before would grow without measure.
// Includes and the main file open only as regular files, never waiting.
class FidoConfigLines {
 public:
  static constexpr size_t kMaxLineLength = 64 * 1024;

  // osName: the value of the predefined variable OS.
  explicit FidoConfigLines(std::string osName);
  ~FidoConfigLines();
  FidoConfigLines(const FidoConfigLines&) = delete;
  FidoConfigLines& operator=(const FidoConfigLines&) = delete;

  // Opens the main file; false when it cannot be opened.
  bool Open(const std::string& path);
  // The next line that applies, trimmed; false at the end of the main file.
  bool Next(std::string& line);

  const std::vector<FidoConfigNote>& Notes() const { return notes_; }
  // The variable's value ("" when unset), then the environment's.
  std::string Variable(const std::string& name) const;

 private:
  struct Source {
    std::unique_ptr<LineFile> file;
    std::string name;       // as named by the include line
    std::optional<fs::FileIdentity> identity;  // to refuse circles
    int32_t lineNumber = 0;
  };
  struct Condition {
    bool parentActive;  // the enclosing block's lines apply
    bool taken;         // a branch of this block has applied
    bool active;        // the current branch's lines apply
  };

  bool OpenSource(const std::string& path);
  bool ReadRawLine(std::string& line, bool& tooLong);
  std::string StripComment(const std::string& line) const;
  // False when the line would grow past kMaxLineLength.
  bool ExpandVariables(const std::string& line, std::string& out) const;
  void NoteLongLine();
  bool Defined(const std::string& name) const;
  bool Evaluate(const std::string& expression) const;
  // Handles a condition keyword; false when the line is none.
  bool HandleCondition(const std::string& keyword, const std::string& rest);
  void SetVariable(const std::string& text);
  void Include(const std::string& name);
  bool Active() const { return conditions_.empty() || conditions_.back().active; }

  std::vector<Source> sources_;
  std::unordered_map<std::string, std::string> variables_;  // by upper-case name
  std::vector<Condition> conditions_;
  std::vector<FidoConfigNote> notes_;
  char commentChar_ = '#';
};

}  // namespace qm
