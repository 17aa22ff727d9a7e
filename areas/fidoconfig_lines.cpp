// fidoconfig_lines.cpp -- husky's fidoconfig preprocessor: comments,
// [variables], if/ifdef/elseif/else/endif, set, include and commentChar.
// Every line is read once; nothing here starts a program.
#include "areas/fidoconfig_lines.h"

#include "support/file_identity.h"
#include "support/glob_match.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {
namespace {

constexpr int32_t kBufferSize = 8192;
constexpr const char* kModuleName = "quillmar";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(std::string_view text) { return TrimLeft(TrimRight(text)); }

// The text without one pair of surrounding double quotes.
std::string WithoutQuotes(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

// Names are stored in upper case because Variable and Defined upper-case a name before looking it
// up.
FidoConfigLines::FidoConfigLines(std::string osName) {
  variables_.emplace("OS", std::move(osName));
  variables_.emplace("MODULE", kModuleName);
}

// Closes the files still on the stack when the caller stops before Next has returned false.
FidoConfigLines::~FidoConfigLines() {
  for (Source& source : sources_) source.file->Close();
}

bool FidoConfigLines::Open(const std::string& path) { return OpenSource(path); }

// Pushes the file only after it has opened, so a failure leaves the stack as it was. The identity
// kept here is what Include compares to find a circular include.
bool FidoConfigLines::OpenSource(const std::string& path) {
  auto file = std::make_unique<LineFile>();
  if (!file->Open(kOpenConfigShared, path, 1, kBufferSize).Ok()) return false;
  Source source;
  source.file = std::move(file);
  source.name = path;
  source.identity = fs::IdentifyFile(NativePath(path));
  sources_.push_back(std::move(source));
  return true;
}

// A line of the innermost file; a line longer than one read is joined again,
// up to kMaxLineLength (the rest is passed over and `tooLong` set). At the
// end of an included file reading goes on in the file that included it.
bool FidoConfigLines::ReadRawLine(std::string& line, bool& tooLong) {
  tooLong = false;
  while (!sources_.empty()) {
    Source& source = sources_.back();
    if (source.file->AtEnd()) {
      source.file->Close();
      sources_.pop_back();
      continue;
    }
    source.file->ReadLine(line);
    std::string piece;
    // The pieces of an overlong line are still read once tooLong is set; otherwise the next call
    // would start in the middle of that line.
    while (source.file->LongLine() && !source.file->AtEnd()) {
      source.file->ReadLine(piece);
      if (line.size() + piece.size() > kMaxLineLength) tooLong = true;
      if (!tooLong) line += piece;
    }
    // Counted once per joined line, so a note gives the line's number in the file and not the
    // number of reads.
    ++source.lineNumber;
    return true;
  }
  return false;
}

// The comment character counts only at the start of the line or after a blank: with ';' the line
// "a;b ;c" becomes "a;b ".
std::string FidoConfigLines::StripComment(const std::string& line) const {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == commentChar_ && (i == 0 || IsBlank(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

// A variable set in the configuration hides an environment variable of the same name. The
// environment is asked with the name as written, not upper-cased.
std::string FidoConfigLines::Variable(const std::string& name) const {
  const auto found = variables_.find(UpperCase(name));
  return found != variables_.end() ? found->second : EnvironmentValue(name);
}

// An environment variable with an empty value counts as not defined.
bool FidoConfigLines::Defined(const std::string& name) const {
  return variables_.contains(UpperCase(name)) || !EnvironmentValue(name).empty();
}

// One pass from left to right; a value put in is not scanned again.
bool FidoConfigLines::ExpandVariables(const std::string& line, std::string& out) const {
  out.clear();
  size_t i = 0;
  while (i < line.size()) {
    const size_t open = line.find('[', i);
    if (open == std::string::npos) break;
    const size_t close = line.find(']', open + 1);
    if (close == std::string::npos) break;
    out.append(line, i, open - i);
    // In "[[OS]" the first try gives the name "[OS", so one "[" is copied and the search resumes
    // at index 1, where "OS" is found and replaced.
    const std::string name = line.substr(open + 1, close - open - 1);
    if (name.empty() || name.find_first_of(" \t[") != std::string::npos) {
      // Not a variable name: keep the "[" and look again after it.
      out += '[';
      i = open + 1;
      continue;
    }
    const std::string value = Variable(name);
    // Checked before appending, so out never grows past the limit. On false it holds only part of
    // the line and must not be used.
    if (out.size() + value.size() > kMaxLineLength) return false;
    out += value;
    i = close + 1;
  }
  if (out.size() + (line.size() - i) > kMaxLineLength) return false;
  out.append(line, i, std::string::npos);
  return true;
}

// Needs a file on the stack; Next calls it right after ReadRawLine returned true, which leaves the
// line's file on top.
void FidoConfigLines::NoteLongLine() {
  const Source& current = sources_.back();
  notes_.push_back(FidoConfigNote{FidoConfigNote::Kind::kLineTooLong, std::string(),
                                  current.name, current.lineNumber});
}

bool FidoConfigLines::Evaluate(const std::string& expression) const {
  std::string text = Trimmed(expression);
  bool negate = false;
  if (EqualsIgnoreCase(WordAt(text, "", 1), "not")) {
    negate = true;
    text = RestAfterWord(text, "", 1);
  }
  struct Operator {
    const char* text;
    bool pattern;
    bool equal;
  };
  static constexpr Operator kOperators[] = {
      {"==", false, true}, {"!=", false, false}, {"=~", true, true}, {"!~", true, false}};
  size_t at = std::string::npos;
  const Operator* found = nullptr;
  for (const Operator& op : kOperators) {
    const size_t position = text.find(op.text);
    // The leftmost operator wins: "a!=b==c" splits at "!=" into "A" and "B==C". An operator that
    // is absent gives npos, which is never smaller than at.
    if (position < at) {
      at = position;
      found = &op;
    }
  }
  bool result = false;
  if (found == nullptr) {
    // Without an operator any text left after expansion holds, even "0"; a variable that expands
    // to nothing makes the condition false.
    result = !text.empty();
  } else {
    const std::string left = UpperCase(Trimmed(text.substr(0, at)));
    const std::string right = UpperCase(Trimmed(text.substr(at + 2)));
    const bool same = found->pattern ? GlobMatch(left, right) : left == right;
    // For "a != A" both sides become "A", so same is true, equal is false and the result is false.
    result = same == found->equal;
  }
  return result != negate;
}

bool FidoConfigLines::HandleCondition(const std::string& keyword, const std::string& rest) {
  const std::string word = UpperCase(keyword);
  if (word == "IF" || word == "IFDEF" || word == "IFNDEF") {
    bool holds = false;
    if (word == "IF") {
      holds = Evaluate(rest);
    } else {
      holds = Defined(WordAt(rest, "", 1)) == (word == "IFDEF");
    }
    // Taken before the push, while Active still describes the enclosing block.
    const bool parent = Active();
    conditions_.push_back(Condition{parent, holds, parent && holds});
    return true;
  }
  if (word == "ELSEIF" || word == "ELSE") {
    if (conditions_.empty()) return true;  // outside any block: nothing changes
    Condition& top = conditions_.back();
    const bool holds = word == "ELSE" || Evaluate(rest);
    // Must come before taken is updated, or a branch would shut itself out. For a false "if", a
    // true "elseif" and an "else": the "elseif" becomes active and sets taken, which keeps the
    // "else" inactive.
    top.active = top.parentActive && !top.taken && holds;
    top.taken = top.taken || holds;
    return true;
  }
  if (word == "ENDIF") {
    if (!conditions_.empty()) conditions_.pop_back();
    return true;
  }
  return false;
}

// "set name" without "=" and "set name=" both remove the variable, after which lookups fall back
// to the environment. Quotes go after trimming, so blanks inside them stay.
void FidoConfigLines::SetVariable(const std::string& text) {
  const size_t equals = text.find('=');
  const std::string name = UpperCase(Trimmed(text.substr(0, equals)));
  if (name.empty()) return;
  const std::string value =
      equals == std::string::npos ? std::string() : WithoutQuotes(Trimmed(text.substr(equals + 1)));
  if (value.empty()) {
    variables_.erase(name);
  } else {
    variables_.insert_or_assign(name, value);
  }
}

void FidoConfigLines::Include(const std::string& name) {
  const Source& current = sources_.back();
  // Filled before OpenSource runs, because its push_back may move the stack's elements and leave
  // current dangling.
  FidoConfigNote note{FidoConfigNote::Kind::kMissingInclude, name, current.name, current.lineNumber};
  const std::optional<fs::FileIdentity> identity = fs::IdentifyFile(NativePath(name));
  // Only files still open are compared, so a file may be included again once it has been read to
  // its end.
  for (const Source& source : sources_) {
    if (identity && source.identity == identity) {
      note.kind = FidoConfigNote::Kind::kCircularInclude;
      notes_.push_back(note);
      return;
    }
  }
  if (!OpenSource(name)) notes_.push_back(note);
}

bool FidoConfigLines::Next(std::string& out) {
  std::string raw;
  std::string expanded;
  bool tooLong = false;
  while (ReadRawLine(raw, tooLong)) {
    // A line cut short could turn into another line: it is not read at all.
    if (tooLong || !ExpandVariables(StripComment(raw), expanded)) {
      NoteLongLine();
      continue;
    }
    std::string line = Trimmed(expanded);
    if (line.empty()) continue;
    const std::string keyword = WordAt(line, "", 1);
    const std::string rest = RestAfterWord(line, "", 1);
    // Conditions are handled even in an inactive block, so that a nested "if" there is paired with
    // its own "endif".
    if (HandleCondition(keyword, rest)) continue;
    if (!Active()) continue;
    const std::string upper = UpperCase(keyword);
    if (upper == "SET") {
      SetVariable(rest);
    } else if (upper == "INCLUDE") {
      if (!rest.empty()) Include(WithoutQuotes(rest));
    } else if (upper == "COMMENTCHAR") {
      // Takes effect from the next line on, since comments were already stripped from this one.
      if (!rest.empty()) commentChar_ = rest[0];
    } else {
      out = line;
      return true;
    }
  }
  return false;
}

}  // namespace qm
