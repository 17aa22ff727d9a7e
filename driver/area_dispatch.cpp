// area_dispatch.cpp -- collecting the areas to link, deciding each one
// (known, not yet done, not excluded, a linkable base and kind), choosing its
// link options by the AreaID patterns, and treating the import list after the
// area loop. Every skipped area gets its one catalogue message. What depends
// on the base format comes from the format table (driver/base_formats.h).
#include "driver/area_dispatch.h"

#include <climits>
#include <cstdio>
#include <optional>
#include <vector>

#include "areas/area_record.h"
#include "config/catalogue.h"
#include "config/messages.h"
#include "driver/area_linker.h"
#include "driver/base_formats.h"
#include "driver/run_log.h"
#include "driver/run_state.h"
#include "linking/link_options.h"
#include "support/buffered_file.h"
#include "support/command_line.h"
#include "support/fatal_error.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {

namespace {

constexpr int32_t kListFileBuffer = 2048;
constexpr int32_t kImportRewriteBuffer = 4096;
constexpr int kProgressLineWidth = 79;

// Catalogue messages of the decisions.
constexpr int32_t kMsgExcluded = MessageNumber(Message::kExcluded);
constexpr int32_t kMsgKindNeverLinked = MessageNumber(Message::kKindNeverLinked);
constexpr int32_t kMsgUnknownTag = MessageNumber(Message::kUnknownArea);

// The linkable kinds: their LinkAreaKinds bit, ImportKeep bit and message.
struct KindRule {
  uint8_t kind;
  uint32_t linkBit;
  uint32_t keepBit;
  int32_t message;
};
constexpr KindRule kKindRules[] = {
    {kKindEchomail, kLinkEchomail, kKeepEchomail, 11},
    {kKindNetmail, kLinkNetmail, kKeepNetmail, 12},
    {kKindLocal, kLinkLocal, kKeepLocal, 13},
    {kKindCarbonCopies, kLinkCarbonCopies, kKeepCarbonCopies, 14},
};

bool HasWildcard(std::string_view word) {
  return word.find_first_of("*?") != std::string_view::npos;
}

// What a switch value names: area tags, files (of bases whose files share a
// name) or directories (bases that are folders).
// A board of a Hudson base is "BOARD,FOLDER".
enum class ValueKind { kTags, kFiles, kDirectories, kBoardInFolder };

// One word of a switch value: a pattern expands against the area list (tags)
// or the file system (paths); anything else is taken as it is.
void ExpandWord(const std::string& word, ValueKind kind, std::vector<std::string>& into) {
  if (!HasWildcard(word)) {
    into.push_back(word);
    return;
  }
  if (kind == ValueKind::kBoardInFolder) {
    // The folder may be a pattern; each folder it finds gets the board.
    const std::optional<NamedBoard> named = ParseNamedBoard(word);
    if (!named) {
      into.push_back(word);
      return;
    }
    for (const std::string& folder : ScanDirectories(named->folder)) {
      into.push_back(std::to_string(named->board) + "," + folder);
    }
    return;
  }
  if (kind == ValueKind::kDirectories) {
    for (std::string& path : ScanDirectories(word)) into.push_back(std::move(path));
    return;
  }
  if (kind == ValueKind::kFiles) {
    ScanHandle handle;
    for (;;) {
      std::string path = ScanDirectory(word, kScanAttributes, false, handle);
      if (path.empty()) break;
      into.push_back(path);
    }
    handle.Close();
    return;
  }
  // Tags are compared in upper case on both sides: sources such as
  // fidoconfig keep their tags in lower case.
  const std::string pattern = UpperCase(word);
  for (const AreaRecord& area : g_areaList) {
    if (WildcardMatch(UpperCase(area.Tag), pattern)) into.push_back(area.Tag);
  }
}

// A switch value: nothing, "@" and a list file, or one word or pattern.
void ExpandSwitchValue(const std::string& value, ValueKind kind, std::vector<std::string>& into) {
  if (value.empty()) return;
  if (value[0] != '@') {
    ExpandWord(value, kind, into);
    return;
  }
  LineFile list;
  if (!list.Open(kOpenRead, value.substr(1), 1, kListFileBuffer).Ok()) return;
  std::string line;
  while (!list.AtEnd()) {
    list.ReadLine(line);
    if (!line.empty()) ExpandWord(WordAt(line, "", 1), kind, into);
  }
  list.Close();
}

// Every occurrence of the switch adds its value to the list.
void ExpandSwitch(const char* name, ValueKind kind, std::vector<std::string>& into) {
  for (const std::string& value : SwitchTexts(name)) ExpandSwitchValue(value, kind, into);
}

void LogAreaMessage(uint32_t level, int32_t message) {
  WriteLog(level, g_run.CurrentAreaName + g_catalogue.GetMessage(message));
}

int32_t MatchingTextWeight(std::string_view text) {
  int32_t weight = 0;
  for (char c : text) {
    if (c != '*' && c != '?') ++weight;
  }
  return weight;
}

struct Hit {
  const LinkOptions* record = nullptr;
  int32_t weight = -1;
};

// The first record, and within it the first pattern, that matches the tag.
Hit SearchList(const std::vector<LinkOptions>& list, const std::string& tag) {
  for (const LinkOptions& record : list) {
    for (const std::string& pattern : record.AreaID) {
      const int32_t weight = PatternWeight(tag, pattern);
      if (weight >= 0) return Hit{&record, weight};
    }
  }
  return Hit{};
}

}  // namespace

bool AreaSwitchesPresent() { return SwitchPresent("/E") || BaseSwitchPresent(); }

bool CollectAreas() {
  if (AreaSwitchesPresent()) {
    ExpandSwitch("/E", ValueKind::kTags, g_run.AreasToLink);
    for (const BaseFormat& format : BaseFormats()) {
      ValueKind kind = ValueKind::kFiles;
      if (format.naming == BaseNaming::kFolder) kind = ValueKind::kDirectories;
      if (format.naming == BaseNaming::kBoardInFolder) kind = ValueKind::kBoardInFolder;
      for (const BaseSwitch& named : format.switches) {
        ExpandSwitch(named.name, kind, g_run.*named.paths);
      }
    }
    return true;
  }
  LineFile importList;
  if (!importList.Open(kOpenRead, g_run.ImportListPath, 1, kListFileBuffer).Ok()) return false;
  std::string line;
  while (!importList.AtEnd()) {
    importList.ReadLine(line);
    g_run.AreasToLink.push_back(UpperCase(WordAt(line, "", 1)));
  }
  importList.Close();
  return true;
}

int32_t PatternWeight(std::string_view tag, std::string_view pattern) {
  const std::string upper = UpperCase(pattern);
  const int words = WordCount(upper, ",");
  if (words == 0) return -1;
  if (words == 1) {
    return WildcardMatch(tag, WordAt(upper, ",", 1)) ? MatchingTextWeight(pattern) : -1;
  }
  // A first word ending in "." is a prefix for each of the others.
  std::string prefix = WordAt(upper, ",", 1);
  int first = 2;
  if (prefix.back() != '.') {
    prefix.clear();
    first = 1;
  }
  for (int n = first; n <= words; ++n) {
    const std::string candidate = prefix + WordAt(upper, ",", n);
    if (WildcardMatch(tag, candidate)) return MatchingTextWeight(candidate);
  }
  return -1;
}

LinkChoice SelectLinkOptions(const std::string& tag) {
  const Hit exclude = SearchList(g_settings.ExcludeLink, tag);
  const Hit kludge = SearchList(g_settings.KludgeLink, tag);
  const Hit subject = SearchList(g_settings.SubjLink, tag);

  LinkChoice choice;
  choice.mode = LinkMode::kSkip;
  Hit best = exclude;
  if (kludge.weight > best.weight) {
    best = kludge;
    choice.mode = LinkMode::kReplyIds;
  }
  if (subject.weight > best.weight) {
    best = subject;
    choice.mode = LinkMode::kSubject;
  }
  if (best.record == nullptr) {
    choice.mode = LinkMode::kReplyIds;
    choice.options = g_settings.TopLevel;
  } else {
    choice.options = *best.record;
  }
  return choice;
}

void KeepTag(const std::string& tag) {
  for (const std::string& kept : g_run.KeepList) {
    if (kept == tag) return;
  }
  g_run.KeepList.push_back(tag);
}

AreaDecision DecideArea(const std::string& entry) {
  const std::string tag = UpperCase(entry);
  const uint32_t keep = g_settings.ImportKeep;
  AreaDecision decision;
  decision.options = g_settings.TopLevel;
  decision.position = FindArea(g_areaList, tag);

  if (g_settings.ConsoleOutput == 1) {
    const std::string clear = "\r" + Spaces(kProgressLineWidth) + "\r";
    std::fwrite(clear.data(), 1, clear.size(), stdout);
  }

  if (decision.position < 1 || static_cast<size_t>(decision.position) > g_areaList.size()) {
    decision.position = -1;
    if (keep & (kKeepUnknownTags | kKeepEverything)) KeepTag(tag);
    LogAreaMessage(LOG_SCREEN | LOG_STAT, kMsgUnknownTag);
    return decision;
  }

  AreaRecord& area = g_areaList[static_cast<size_t>(decision.position - 1)];
  if (area.Visited) return decision;
  area.Visited = true;

  if (keep & kKeepEverything) KeepTag(tag);

  LinkChoice choice = SelectLinkOptions(tag);
  decision.options = std::move(choice.options);
  if (choice.mode == LinkMode::kSkip) {
    LogAreaMessage(LOG_SCREEN | LOG_INFO, kMsgExcluded);
    if (keep & kKeepExcluded) KeepTag(tag);
    return decision;
  }

  // The format's setting, and what the format asks of an area (a Hudson
  // board needs a known folder and a number in range).
  const BaseFormat* format = FindBaseFormat(area.BaseType);
  const Message why =
      format != nullptr ? format->Refusal(area, g_settings) : Message::kBaseTypeNotLinked;
  if (why != Message::kNone) {
    if ((keep & kKeepUnlinkedBaseType) && tag != kPrimaryBaseTag) KeepTag(tag);
    LogAreaMessage(LOG_SCREEN | LOG_INFO, MessageNumber(why));
    return decision;
  }

  for (const KindRule& rule : kKindRules) {
    if (rule.kind != area.Kind) continue;
    if (keep & rule.keepBit) KeepTag(tag);
    if (g_settings.LinkAreaKinds & rule.linkBit) {
      decision.mode = choice.mode;
    } else {
      LogAreaMessage(LOG_SCREEN | LOG_INFO, rule.message);
    }
    return decision;
  }
  if (keep & kKeepOtherKinds) KeepTag(tag);
  LogAreaMessage(LOG_SCREEN | LOG_INFO, kMsgKindNeverLinked);
  return decision;
}

LinkOutcome LinkAreaEntry(const std::string& entry) {
  g_run.CurrentAreaName = entry;
  AreaDecision decision = DecideArea(entry);
  if (SwitchPresent("/E")) {
    decision.options.LinkDepth = INT32_MIN;
    decision.options.Relink = true;
  }
  if (decision.mode == LinkMode::kSkip) return LinkOutcome::kDone;
  if (decision.options.ReplaceUnlinked) decision.options.Options |= kSubjectPassTakesUnparented;
  const AreaRecord& area = g_areaList[static_cast<size_t>(decision.position - 1)];
  const BaseFormat* format = FindBaseFormat(area.BaseType);
  if (format == nullptr) {  // DecideArea links no other base type
    throw FatalError(kInternalError, "LinkAreaEntry: base type " + std::to_string(area.BaseType));
  }
  return LinkAreaAt(decision.position, *format, decision.mode, decision.options);
}

void FinishImportList() {
  const uint32_t keep = g_settings.ImportKeep;
  if (AreaSwitchesPresent() || (keep & kKeepEverything)) return;
  const std::string& path = g_run.ImportListPath;
  // With ImportKeep 0 the keep list holds only areas that could not be
  // linked; they are written back like kept tags.
  if (keep == 0 && g_run.KeepList.empty()) {
    DeleteFile(path);
    return;
  }

  LineFile rewrite;
  if (rewrite.Open(kOpenCreate, path, 1, kImportRewriteBuffer).Ok()) {
    for (const std::string& tag : g_run.KeepList) rewrite.WriteText(tag + "\r\n");
    rewrite.Close();
    if (g_run.KeepList.empty()) DeleteFile(path);
    return;
  }

  if (g_settings.ImportHandOver.empty()) return;
  BufferedFile importList;
  if (!importList.Open(kOpenReadShared, path, 1, kImportRewriteBuffer).Ok()) return;
  BufferedFile handOver;
  const uint16_t handOverMode = (keep & kHandOverAppends) ? kOpenAppend : kOpenCreate;
  if (!handOver.Open(handOverMode, g_settings.ImportHandOver, 1, kImportRewriteBuffer).Ok()) {
    importList.Close();
    return;
  }
  CopyBytes(importList, handOver, importList.Size(), kImportRewriteBuffer);
  importList.Close();
  handOver.Close();
  if (keep & kDeleteAfterHandOver) DeleteFile(path);
}

}  // namespace qm
