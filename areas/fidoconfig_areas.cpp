// fidoconfig_areas.cpp -- reads a fidoconfig-style text configuration:
// NetmailArea, LocalArea and EchoArea lines give areas, ImportLog names the
// list of areas with new mail.
#include "areas/tosser_areas.h"
#include "support/buffered_file.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {
namespace {

constexpr int32_t kBufferSize = 8192;
constexpr char kKeywords[] = "IMPORTLOG NETMAILAREA LOCALAREA ECHOAREA";
enum Keyword { kKeywordImportLog = 1, kKeywordNetmail = 2, kKeywordLocal = 3, kKeywordEcho = 4 };
constexpr char kFormats[] = "MSG SQUISH JAM";
constexpr uint16_t kNoBoard = 1024;

// Base type of a format word, or -1 when the word names none.
int FormatBaseType(const std::string& item) {
  switch (WordPosition(UpperCase(item), kFormats)) {
    case 1: return kBaseMsg;
    case 2: return kBaseSquish;
    case 3: return kBaseJam;
    default: return -1;
  }
}

// The format named by the fourth item itself, else by the item after the
// first "-b" from the fourth item on; -1 when neither names one.
int NamedBaseType(const std::string& line) {
  constexpr int kFormatItem = 4;
  const int named = FormatBaseType(QuotedWord(line, "", kFormatItem));
  if (named >= 0) return named;
  const int items = QuotedWordCount(line, "");
  for (int i = kFormatItem; i <= items; ++i) {
    if (UpperCase(QuotedWord(line, "", i)) == "-B") return FormatBaseType(QuotedWord(line, "", i + 1));
  }
  return -1;
}

}  // namespace

uint8_t ReadFidoConfigAreas(const std::string& path) {
  LineFile file;
  const bool opened = file.Open(kOpenReadShared, path, 1, kBufferSize);
  NoFailureFlagged();
  if (!opened) return kAreasNotOpened;

  std::string line;
  AreaRecord area;
  // An area whose line names no format this reader knows keeps the previous
  // area's base type; for the first area that is the plain *.MSG directory.
  area.BaseType = kBaseMsg;
  while (!file.AtEnd()) {
    file.ReadLine(line);
    line = TrimLeft(TrimRight(line));
    if (line.empty() || line[0] == '#') continue;
    const int keyword = WordPosition(UpperCase(WordAt(line, "", 1)), kKeywords);
    if (keyword == kKeywordImportLog) {
      g_importLogName = RestAfterWord(line, "", 1);
      continue;
    }
    if (keyword != kKeywordNetmail && keyword != kKeywordLocal && keyword != kKeywordEcho) continue;

    // An area line without a tag names no area (see the areas.bbs reader).
    const std::string tag = WordAt(line, "", 2);
    if (tag.empty()) continue;
    area.Tag = ShortString(tag, kMaxTagLength);
    area.Path = Unquote(CollapseBackslashes(QuotedWord(line, "", 3)));
    if (keyword == kKeywordNetmail) {
      area.Kind = kKindNetmail;
      area.BaseType = kBaseMsg;
    } else {
      area.Kind = keyword == kKeywordLocal ? kKindLocal : kKindEchomail;
    }
    area.Board = kNoBoard;
    area.SourcePos = 0;
    area.Group = 'A';
    if (UpperCase(area.Path) == "PASSTHROUGH") {
      area.BaseType = kBasePassthrough;
    } else if (const int named = NamedBaseType(line); named >= 0) {
      area.BaseType = static_cast<uint8_t>(named);
    }
    AppendArea(area);
  }
  file.Close();
  return kAreasRead;
}

}  // namespace qm
