// crashmail_areas.cpp -- reads the areas of a CrashMail preferences file:
// AREA and NETMAIL lines open an area, the EXPORT and GROUP lines after it
// complete it; DEFAULT_* templates are no areas.
#include "areas/tosser_areas.h"
#include "areas/tosser_table.h"
#include "support/buffered_file.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {
namespace {

constexpr char kKeywords[] = "AREA NETMAIL EXPORT GROUP";
enum Keyword { kKeywordArea = 1, kKeywordNetmail = 2, kKeywordExport = 3, kKeywordGroup = 4 };
constexpr uint16_t kNoBoard = 1024;

// Item n of the line with its quotes removed.
std::string Item(const std::string& line, int n) { return Unquote(QuotedWord(line, "", n)); }

// Fills area from an AREA or NETMAIL line whose name is not a template.
void StartArea(const std::string& line, const std::string& name, int keyword, AreaRecord& area) {
  area = AreaRecord{};
  area.Tag = ShortString(name, kMaxTagLength);
  if (name == "BAD") {
    area.Kind = kKindBadMail;
  } else {
    area.Kind = keyword == kKeywordArea ? kKindLocal : kKindNetmail;
  }
  area.Group = 'A';
  area.Board = kNoBoard;
  area.SourcePos = -1;
  // A format CrashMail does not link with leaves the base type of a cleared
  // record (board-numbered), which is never linked.
  const std::string format = UpperCase(QuotedWord(line, "", 4));
  if (format.empty()) {
    area.BaseType = kBasePassthrough;
    area.Path.clear();
    return;
  }
  if (format == "JAM") area.BaseType = kBaseJam;
  if (format == "MSG") area.BaseType = kBaseMsg;
  area.Path = Unquote(CollapseBackslashes(QuotedWord(line, "", 5)));
}

}  // namespace

AreasResult ReadCrashMailAreas(const std::string& path, TosserAreas& out) {
  LineFile file;
  if (!OpenTosserFile(file, path, kCrashMailFileName)) return AreasResult::NotOpened();

  std::string line;
  AreaRecord pending;
  bool hasPending = false;
  while (!file.AtEnd()) {
    file.ReadLine(line);
    line = TrimLeft(TrimRight(line));
    if (line.empty() || line[0] == ';') continue;
    const int keyword = WordPosition(UpperCase(WordAt(line, "", 1)), kKeywords);
    if (keyword == kKeywordArea || keyword == kKeywordNetmail) {
      if (hasPending) out.Append(pending);
      hasPending = false;
      const std::string name = Item(line, 2);
      if (name.empty() || WildcardMatch(UpperCase(name), "DEFAULT_*")) continue;
      StartArea(line, name, keyword, pending);
      hasPending = true;
    } else if (keyword == kKeywordExport || keyword == kKeywordGroup) {
      const std::string value = Item(line, 2);
      if (!hasPending || value.empty()) continue;
      if (keyword == kKeywordExport) {
        if (pending.Kind == kKindLocal) pending.Kind = kKindEchomail;
      } else {
        pending.Group = value[0];
      }
    }
  }
  if (hasPending) out.Append(pending);
  file.Close();
  return AreasResult::Read();
}

}  // namespace qm
