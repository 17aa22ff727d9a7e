// fidoconfig_areas.cpp -- reads a fidoconfig-style text configuration (husky:
// hpt, htick): NetmailArea, LocalArea, BadArea, DupeArea and EchoArea lines
// give areas, EchoAreaDefaults supplies the echo areas' options, ImportLog
// (else EchoTossLog) names the list of areas with new mail. The lines come
// through husky's preprocessor (fidoconfig_lines.h).
#include "areas/fidoconfig_lines.h"
#include "areas/tosser_areas.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {


namespace {

constexpr char kKeywords[] =
    "IMPORTLOG NETMAILAREA LOCALAREA ECHOAREA BADAREA DUPEAREA ECHOAREADEFAULTS ECHOTOSSLOG";
enum Keyword {
  kKeywordImportLog = 1,
  kKeywordNetmail = 2,
  kKeywordLocal = 3,
  kKeywordEcho = 4,
  kKeywordBad = 5,
  kKeywordDupe = 6,
  kKeywordEchoDefaults = 7,
  kKeywordEchoTossLog = 8,
};
constexpr char kFormats[] = "MSG SQUISH JAM";
constexpr uint16_t kNoBoard = 1024;
constexpr int kFormatItem = 4;  // the first item after keyword, tag and path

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
  std::string echoTossLog;
  AreaRecord area;
  // An area whose line names no format this reader knows keeps the previous
  // area's base type; for the first area that is the plain *.MSG directory.
  area.BaseType = kBaseMsg;
  while (lines.Next(line)) {
    const int keyword = WordPosition(UpperCase(WordAt(line, "", 1)), kKeywords);
    if (keyword == kKeywordImportLog) {
      out.importLogName = RestAfterWord(line, "", 1);
      continue;
    }
    if (keyword == kKeywordEchoTossLog) {
      echoTossLog = RestAfterWord(line, "", 1);
      continue;
    }
    if (keyword == kKeywordEchoDefaults) {
      echoDefaults = RestAfterWord(line, "", 1);
      if (EqualsIgnoreCase(WordAt(echoDefaults, "", 1), "off")) echoDefaults.clear();
      continue;
    }
    if (keyword < kKeywordNetmail || keyword > kKeywordDupe) continue;

    // An area line without a tag names no area (see the areas.bbs reader).
    const std::string tag = WordAt(line, "", 2);
    if (tag.empty()) continue;
    area.Tag = ShortString(tag, kMaxTagLength);
    area.Path = Unquote(CollapseBackslashes(QuotedWord(line, "", 3)));
    const bool echo = keyword == kKeywordEcho;
    if (keyword == kKeywordNetmail) {
      area.Kind = kKindNetmail;
      area.BaseType = kBaseMsg;
    } else {
      area.Kind = echo ? kKindEchomail : kKindLocal;
    }
    area.Board = kNoBoard;
    area.SourcePos = 0;
    area.Group = 'A';
    // The area's own options win over the defaults of echo areas.
    const std::string defaults = echo ? echoDefaults : std::string();
    if (UpperCase(area.Path) == "PASSTHROUGH" || HasPassOption(line, kFormatItem)) {
      area.BaseType = kBasePassthrough;
    } else if (const int named = NamedBaseType(line); named >= 0) {
      area.BaseType = static_cast<uint8_t>(named);
    } else if (HasPassOption(defaults, 1)) {
      area.BaseType = kBasePassthrough;
    } else if (const int byDefault = OptionBaseType(defaults, 1); byDefault >= 0) {
      area.BaseType = static_cast<uint8_t>(byDefault);
    }
    out.Append(area);
  }
  if (out.importLogName.empty()) out.importLogName = echoTossLog;
  out.notes = lines.Notes();
  return AreasResult::Read();
}

}  // namespace qm
