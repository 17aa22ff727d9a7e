// fidoconfig_areas.cpp -- reads a fidoconfig-style text configuration (husky:
// hpt, htick): NetmailArea, LocalArea, BadArea, DupeArea and EchoArea lines
// give areas, EchoAreaDefaults supplies their options, ImportLog names the
// list of areas with new mail. The lines come through husky's preprocessor
// (fidoconfig_lines.h).
//
// The base format of an area line that names none is husky's: the format of
// the echo area defaults, which is Squish until an EchoAreaDefaults line
// replaces the defaults; a replacement (and "EchoAreaDefaults off") without
// "-b" has husky's plain default, *.MSG. EchoTossLog is not an import list
// (hpt toss never writes it; editors and hpt post do, for hpt scan) and is
// not read.
#include "areas/fidoconfig_lines.h"
#include "areas/tosser_areas.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {


namespace {

constexpr char kKeywords[] =
    "IMPORTLOG NETMAILAREA LOCALAREA ECHOAREA BADAREA DUPEAREA ECHOAREADEFAULTS";
enum Keyword {
  kKeywordImportLog = 1,
  kKeywordNetmail = 2,
  kKeywordLocal = 3,
  kKeywordEcho = 4,
  kKeywordBad = 5,
  kKeywordDupe = 6,
  kKeywordEchoDefaults = 7,
};
constexpr char kFormats[] = "MSG SQUISH JAM";
constexpr uint16_t kNoBoard = 1024;
constexpr int kFormatItem = 4;  // the first item after keyword, tag and path
// husky's formats of an area line without "-b": before any EchoAreaDefaults
// line, and after one that names no format.
constexpr uint8_t kHuskyDefaultBase = kBaseSquish;
constexpr uint8_t kReplacedDefaultsBase = kBaseMsg;

// Base type of a format word, or -1 when the word names none.
int FormatBaseType(const std::string& item) {
  switch (WordPosition(UpperCase(item), kFormats)) {
    case 1: return kBaseMsg;
    case 2: return kBaseSquish;
    case 3: return kBaseJam;
    default: return -1;
  }
}

// The format named by the item after the first "-b" from item `from` on; -1
// when there is none or it names no format.
int OptionBaseType(const std::string& text, int from) {
  const int items = QuotedWordCount(text, "");
  for (int i = from; i <= items; ++i) {
    if (UpperCase(QuotedWord(text, "", i)) == "-B") return FormatBaseType(QuotedWord(text, "", i + 1));
  }
  return -1;
}

// Whether an item from `from` on is "-pass" (any case).
bool HasPassOption(const std::string& text, int from) {
  const int items = QuotedWordCount(text, "");
  for (int i = from; i <= items; ++i) {
    if (UpperCase(QuotedWord(text, "", i)) == "-PASS") return true;
  }
  return false;
}

// The format the area line names: the fourth item itself, else the item
// after the first "-b" from the fourth item on; -1 when neither names one.
int NamedBaseType(const std::string& line) {
  const int named = FormatBaseType(QuotedWord(line, "", kFormatItem));
  if (named >= 0) return named;
  return OptionBaseType(line, kFormatItem);
}

}  // namespace

AreasResult ReadFidoConfigAreas(const std::string& path, TosserAreas& out) {
  FidoConfigLines lines(SystemFamily());
  if (!lines.Open(path)) return AreasResult::NotOpened();

  std::string line;
  std::string echoDefaults;  // the options of EchoAreaDefaults, "" when off
  uint8_t defaultBase = kHuskyDefaultBase;
  AreaRecord area;
  while (lines.Next(line)) {
    const int keyword = WordPosition(UpperCase(WordAt(line, "", 1)), kKeywords);
    if (keyword == kKeywordImportLog) {
      out.importLogName = RestAfterWord(line, "", 1);
      continue;
    }
    if (keyword == kKeywordEchoDefaults) {
      // Each line replaces the defaults as a whole.
      echoDefaults = RestAfterWord(line, "", 1);
      if (EqualsIgnoreCase(WordAt(echoDefaults, "", 1), "off")) echoDefaults.clear();
      const int named = OptionBaseType(echoDefaults, 1);
      defaultBase = named >= 0 ? static_cast<uint8_t>(named) : kReplacedDefaultsBase;
      continue;
    }
    if (keyword < kKeywordNetmail || keyword > kKeywordDupe) continue;

    // An area line without a tag names no area (see the areas.bbs reader).
    const std::string tag = WordAt(line, "", 2);
    if (tag.empty()) continue;
    area.Tag = ShortString(tag, kMaxTagLength);
    area.Path = Unquote(CollapseBackslashes(QuotedWord(line, "", 3)));
    const bool echo = keyword == kKeywordEcho;
    area.Kind = keyword == kKeywordNetmail ? kKindNetmail : echo ? kKindEchomail : kKindLocal;
    area.Board = kNoBoard;
    area.SourcePos = 0;
    area.Group = 'A';
    // The area's own options win over the defaults; "-pass" in the defaults
    // concerns echo areas only.
    const std::string defaults = echo ? echoDefaults : std::string();
    if (UpperCase(area.Path) == "PASSTHROUGH" || HasPassOption(line, kFormatItem)) {
      area.BaseType = kBasePassthrough;
    } else if (const int named = NamedBaseType(line); named >= 0) {
      area.BaseType = static_cast<uint8_t>(named);
    } else if (HasPassOption(defaults, 1)) {
      area.BaseType = kBasePassthrough;
    } else {
      area.BaseType = defaultBase;
    }
    out.Append(area);
  }
  out.notes = lines.Notes();
  return AreasResult::Read();
}

}  // namespace qm
