// run_flow.cpp -- the order of one run: switches, catalogue, help and memory
// report, settings, tosser areas, the area loop, the import list, the bases
// named on the command line, the area index and the summary line.
#include "driver/run_flow.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "areas/tosser_table.h"
#include "config/area_index.h"
#include "config/catalogue.h"
#include "config/messages.h"
#include "driver/run_log.h"
#include "config/read_settings.h"
#include "config/settings.h"
#include "driver/area_dispatch.h"
#include "driver/area_linker.h"
#include "driver/base_formats.h"
#include "driver/build_info.h"
#include "driver/changed_areas.h"
#include "driver/file_locations.h"
#include "driver/named_bases.h"
#include "driver/null_output.h"
#include "driver/run_state.h"
#include "linking/capacity_estimate.h"
#include "support/command_line.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {

namespace {

constexpr int32_t kHelpRangeMessage = MessageNumber(Message::kHelpRange);
constexpr int32_t kHelpRangeDefault = 500;
constexpr int32_t kNothingToLinkMessage = MessageNumber(Message::kNothingToLink);
constexpr int32_t kNotLinkedMessage = MessageNumber(Message::kAreasNotLinked);
constexpr int32_t kUnknownArgumentMessage = MessageNumber(Message::kUnknownArgument);
constexpr uint32_t kAllAreaKinds = 15;
constexpr uint16_t kPrimaryBaseBoard = 1024;

constexpr const char* kDefaultTosserPath = "./";  // TosserPath's built-in value
constexpr const char* kFidoConfigVariable = "FIDOCONFIG";
constexpr const char* kDefaultFidoConfig = "/etc/fido/config";

void WriteConsoleLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

bool AnyPresent(std::initializer_list<const char*> switches) {
  for (const char* text : switches) {
    if (SwitchPresent(text)) return true;
  }
  return false;
}

// The value of the first switch, replaced by a non-empty value of the second.
std::string LastNonEmptyValue(const std::string& start, const char* first, const char* second) {
  std::string result = start;
  for (const char* text : {first, second}) {
    if (!SwitchPresent(text)) continue;
    std::string value = SwitchText(text);
    if (!value.empty()) result = value;
  }
  return result;
}

// "FILE, line N" + message 2024, 2025 or 2140 + the file the include line named.
void ReportFidoConfigNotes(const std::vector<FidoConfigNote>& notes) {
  for (const FidoConfigNote& note : notes) {
    Message message = Message::kIncludeMissing;
    if (note.kind == FidoConfigNote::Kind::kCircularInclude) message = Message::kIncludeCircular;
    if (note.kind == FidoConfigNote::Kind::kLineTooLong) message = Message::kConfigLineTooLong;
    WriteLog(LOG_SCREEN | LOG_ERROR, note.where + ", line " + std::to_string(note.line) +
                                         g_catalogue.GetMessage(message) + note.file);
  }
}

Message RejectionMessage(RejectKind kind) {
  switch (kind) {
    case RejectKind::kCutShort: return Message::kRejectedCutShort;
    case RejectKind::kUnexpected: return Message::kRejectedUnexpected;
    case RejectKind::kSizeMismatch: return Message::kRejectedSizeMismatch;
    case RejectKind::kNoKey: return Message::kRejectedNoKey;
    case RejectKind::kNoAreas: return Message::kRejectedNoAreas;
  }
  return Message::kRejectedUnexpected;
}

// The log line on what made the tosser's configuration unusable: the file,
// the record and field, the offset, and what was wrong there.
void ReportRejection(const AreasRejection& why) {
  std::string line = why.file;
  if (why.record == 0) {
    line += g_catalogue.GetMessage(Message::kRejectedHeader);
  } else if (why.record > 0) {
    line += g_catalogue.GetMessage(Message::kRejectedRecord) + " " + std::to_string(why.record);
  }
  if (!why.field.empty()) line += ", " + why.field;
  if (why.offset >= 0) {
    line += g_catalogue.GetMessage(Message::kRejectedAtOffset) + " " + std::to_string(why.offset);
  }
  line += g_catalogue.GetMessage(RejectionMessage(why.kind));
  WriteLog(LOG_ERROR, line);
}

// A husky system's configuration: TosserPath when it is set (not empty, and
// not the built-in folder, which cannot be a fidoconfig file), else
// $FIDOCONFIG, else husky's own default.
std::string FidoConfigPath(const std::string& tosserPath) {
  if (!tosserPath.empty() && tosserPath != kDefaultTosserPath) return tosserPath;
  const std::string variable = EnvironmentValue(kFidoConfigVariable);
  return variable.empty() ? kDefaultFidoConfig : variable;
}

// FastEcho taken because TosserType was not set: said before FastEcho's
// own message, which would otherwise read as if FastEcho had been chosen.
void ReportAssumedTosserType() {
  if (g_settings.TosserTypeSet || g_run.TosserType != kTosserFastEcho) return;
  const std::string text = g_catalogue.GetMessage(Message::kTosserTypeAssumed);
  if (!text.empty()) WriteLog(LOG_SCREEN | LOG_ERROR, text + " " + g_run.ConfigPath);
}

// Step 12: reads the tosser's areas, then the area index for them; ends the
// run when the configuration is unusable and no switch names bases to link.
uint8_t LoadTosserConfiguration() {
  g_run.TosserType = g_settings.TosserType;
  g_run.TosserPath = g_settings.TosserPath;
  const TosserKind* kind = FindTosserKind(g_run.TosserType);
  if (g_run.TosserType == kTosserFidoConfig) g_run.TosserPath = FidoConfigPath(g_run.TosserPath);
  if (kind != nullptr && kind->pathNamesFolder) {
    g_run.TosserPath = WithTrailingSeparator(g_run.TosserPath);
  }
  TosserAreas tosser;
  const AreasResult loaded = LoadTosserAreas(g_run.TosserType, g_run.TosserPath, tosser);
  g_areaList = std::move(tosser.areas);
  SettleHudsonFolders(g_areaList, g_settings);
  LoadAreaIndex(g_areaIndex, g_areaList, g_run.BaseDirectory, g_settings.UseAreaIndex);
  g_run.ImportLogName = std::move(tosser.importLogName);
  ReportFidoConfigNotes(tosser.notes);
  const uint8_t result = loaded.Code();
  if (loaded.status == AreasStatus::kNotRecognised) ReportRejection(loaded.rejection);
  if ((result == 1 || result == 2) && kind != nullptr) {
    const int32_t message = result == 1 ? kind->missingMessage : kind->notUsableMessage;
    ReportAssumedTosserType();
    // The file that was looked for, as the reader tried it.
    std::string lookedFor;
    const std::string lookedForText = g_catalogue.GetMessage(Message::kLookedFor);
    const std::string tried = TosserFileLookedFor(g_run.TosserType, g_run.TosserPath);
    if (result == 1 && !lookedForText.empty() && !tried.empty()) {
      lookedFor = TrimLeft(lookedForText) + " " + tried;
    }
    if (!BaseOrKeepGoingSwitchPresent()) ExitRun(message, 1, lookedFor);
    WriteLog(LOG_SCREEN,
             g_catalogue.GetMessage(message) + (lookedFor.empty() ? "" : " " + lookedFor));
  }
  return result;
}

// Step 13: where the import list lies.
void SettleImportListPath(uint8_t tosserResult) {
  const TosserKind* kind = FindTosserKind(g_run.TosserType);
  if (tosserResult == 0 && kind != nullptr) {
    g_run.ImportListPath = ImportListPath(*kind, g_run.TosserPath, g_run.ImportLogName);
  }
  g_run.ImportListPath = LastNonEmptyValue(g_run.ImportListPath, "/IJAM", "--IJAM");
}

// A husky system without ImportLog and no import list: hpt names the areas
// it tossed into only in its ImportLog (EchoTossLog is hpt scan's list).
void NoteMissingImportLog() {
  if (g_run.TosserType != kTosserFidoConfig || !g_run.ImportLogName.empty()) return;
  if (AnyPresent({"/IJAM", "--IJAM"})) return;
  const std::string text = g_catalogue.GetMessage(Message::kNoImportLog);
  if (!text.empty()) WriteLog(LOG_SCREEN | LOG_ERROR, text);
}

// Step 14: the primary *.MSG base, appended when one is configured.
void AppendPrimaryBase() {
  AreaRecord& primary = g_run.PrimaryBase;
  primary = AreaRecord{};
  primary.Tag = kPrimaryBaseTag;
  primary.Path = g_settings.PrimaryMsgBase;
  primary.Group = 'A';
  primary.Kind = kKindNetmail;
  primary.BaseType = kBaseMsg;
  primary.Board = kPrimaryBaseBoard;
  primary.SourcePos = -1;
  primary.Visited = false;
  if (!g_settings.PrimaryMsgBase.empty()) {
    g_areaList.push_back(primary);
    AppendEmptyIndexEntry(g_areaIndex);
  }
}

void ClearLists() {
  g_run.AreasToLink.clear();
  for (const BaseFormat& format : BaseFormats()) {
    for (const BaseSwitch& named : format.switches) (g_run.*named.paths).clear();
  }
  g_run.KeepList.clear();
}

// Step 18: every entry of the areas-to-link list.
void LinkAreas() {
  for (size_t i = 0; i < g_run.AreasToLink.size(); ++i) {
    std::string entry = g_run.AreasToLink[i];
    g_run.CurrentAreaName = entry;
    const LinkOutcome outcome = LinkAreaEntry(entry);
    RecordAreaAfterLink(entry, outcome);
    if (outcome == LinkOutcome::kNotLinked) {
      // Whatever ImportKeep says: the next run tries the area again.
      ++g_run.AreasNotLinked;
      KeepTag(UpperCase(entry));
    }
    EndRunIfOutcomeAsks(outcome);
  }
  g_run.HudsonBases.reset();
}

// Step 19: the spare record that the command-line bases reuse.
void AppendSpareRecord() {
  AreaRecord spare;
  spare.Tag.clear();
  spare.Path.clear();
  spare.BaseType = kBaseJam;
  spare.Kind = kKindEchomail;
  g_areaList.push_back(spare);
  AppendEmptyIndexEntry(g_areaIndex);
}

// A base directory that cannot be written: the log file there could not be
// opened either, so it is skipped, and the one report below says why.
void SkipLogInBaseDirectory(const FileLocations& locations) {
  if (DirectoryPart(g_settings.LogFile) == locations.baseDirectory) StartLog("", 0);
}

void ReportUnwritableBaseDirectory(const FileLocations& locations) {
  std::string chooser;
  switch (locations.baseChosenBy) {
    case BaseChoice::kSwitch: chooser = locations.baseSwitch; break;
    case BaseChoice::kVariable: chooser = kBaseDirectoryVariable; break;
    case BaseChoice::kProgramDirectory: chooser = g_catalogue.GetMessage(Message::kChosenByProgram); break;
    case BaseChoice::kStateDirectory: chooser = g_catalogue.GetMessage(Message::kChosenByState); break;
    case BaseChoice::kUserStateDirectory:
      chooser = g_catalogue.GetMessage(Message::kChosenByUserState);
      break;
  }
  WriteLog(LOG_SCREEN | LOG_ERROR,
           locations.baseDirectory + g_catalogue.GetMessage(Message::kBaseNotWritable) + chooser +
               g_catalogue.GetMessage(Message::kBaseNotWritableEnd));
}

void RemoveSpareRecord() {
  if (!g_areaList.empty()) g_areaList.pop_back();
  RemoveLastIndexEntry(g_areaIndex);
}

}  // namespace

std::string SettleBaseDirectory() { return SettleFileLocations().baseDirectory; }

std::string SettleConfigPath(const std::string& baseDirectory) {
  FileLocations locations = SettleFileLocations();
  if (locations.baseDirectory == baseDirectory) return locations.configPath;
  return LastNonEmptyValue(baseDirectory + "quillmar.ini", "/cfg", "-cfg");
}

std::string VersionLine() {
  return std::string("Quillmar ") + build::kVersion + " (" + PlatformDescription() + ")";
}

void MemoryReport() {
  WriteConsoleLine("MemAvail = " + std::to_string(MemoryAvailable()));
  int32_t value = SwitchNumber("memavail");
  if (value == -1) value = MemoryAvailable();
  if (value == 0) return;
  WriteConsoleLine("Fast JAM link: " + std::to_string(CapacityEstimate(value, kLinkRecordSize, kLinkPageSize, kLinkTrieIndexStep)));
  WriteConsoleLine("     JAM link: " + std::to_string(CapacityEstimate(value, kLinkRecordSize, kLinkPageSize, 0)));
  WriteConsoleLine("     Msg link: " + std::to_string(CapacityEstimate(value, kMsgLinkRecordSize, kMsgLinkPageSize, 0)));
  throw RunEnd{0};
}

void HelpScreen() {
  WriteConsoleLine(kBanner);
  std::string range = g_catalogue.GetMessage(kHelpRangeMessage);
  // Pairs of first and last message; a catalogue may list several ranges.
  const int pairs = std::max(1, WordCount(range, ",") / 2);
  for (int pair = 0; pair < pairs; ++pair) {
    const int64_t first = WordNumber(range, ",", 2 * pair + 1, kHelpRangeDefault);
    const int64_t last = WordNumber(range, ",", 2 * pair + 2, kHelpRangeDefault);
    for (int64_t number = first; number <= last; ++number) {
      WriteConsoleLine(g_catalogue.GetMessage(static_cast<int32_t>(number)));
    }
  }
  g_catalogue.Close();
  throw RunEnd{0};
}

void Run() {
  // Start-up: switches, catalogue, help, settings, console, tosser areas.
  g_run.Progress.NextPhase();
  g_run.Progress.NextStep();
  if (AnyPresent({"--version", "-V"})) {
    WriteConsoleLine(VersionLine());
    throw RunEnd{0};
  }
  if (SwitchPresent("memavail")) MemoryReport();

  g_run.Progress.NextStep();
  g_run.AreasLinked = 0;
  g_run.MessagesRead = 0;
  g_run.LinksMade = 0;
  g_run.Clean = SwitchPresent("/CLEAN");

  g_run.Progress.NextStep();
  const FileLocations locations = SettleFileLocations();
  g_run.BaseDirectory = locations.baseDirectory;
  g_run.ConfigPath = locations.configPath;
  g_run.LoopTreePath = locations.loopTreePath;

  g_run.Progress.NextStep();
  if (!g_catalogue.Init(locations.cataloguePath)) {
    WriteConsoleLine(kCatalogueMissingLine);
    throw RunEnd{kExitCatalogueMissing};
  }
  if (AnyPresent({"/?", "-help", "-?", "--help", "-h"})) HelpScreen();

  g_run.Progress.NextStep();
  std::vector<std::string> configErrors;
  ReadSettings(g_settings, g_catalogue, g_run.BaseDirectory, g_run.ConfigPath, &configErrors);
  StartLog(g_settings.LogFile, g_settings.LogClasses);
  const bool baseWritable = BaseDirectoryWritable(locations);
  if (!baseWritable) SkipLogInBaseDirectory(locations);
  SetEscapeEndsProgram(g_settings.EscapeAction == kActionIgnore);
  if (g_settings.ConsoleOutput == 2) SilenceStandardOutput();
  g_run.ProgressShown = StandardOutputIsTerminal();
  // One overwritten line means nothing in a file or a pipe: there the
  // result lines are written as full lines.
  if (!g_run.ProgressShown && g_settings.ConsoleOutput == 1) g_settings.ConsoleOutput = 0;
  if (g_settings.ConsoleTitle) SetTitleFirst("Quillmar");
  WriteLog(LOG_SCREEN | LOG_HOLD | LOG_SESSION, kBanner);
  if (!baseWritable) ReportUnwritableBaseDirectory(locations);
  for (const std::string& line : configErrors) WriteLog(LOG_ERROR, line);
  // Every argument is known by now: the program's switches, and the names
  // the configuration asked the command line for.
  const std::string unknown = UnknownArgument();
  if (!unknown.empty()) ExitRun(kUnknownArgumentMessage, 1, unknown);
  const std::string valueless = SwitchWithoutValue();
  if (!valueless.empty()) ExitRun(MessageNumber(Message::kSwitchWithoutValue), 1, valueless);

  g_run.Progress.NextStep();
  uint8_t tosserResult = LoadTosserConfiguration();
  SettleImportListPath(tosserResult);
  AppendPrimaryBase();
  ClearLists();

  g_run.Progress.NextStep();
  g_run.ChangedAreas = ChangedAreasWanted();
  LoadBaseSnapshots();
  if (g_run.ChangedAreas) {
    if (AreaSwitchesPresent()) CollectAreas();  // what "/E", "/BN" ... name as well
    CollectChangedAreas();
  } else if (!CollectAreas()) {
    NoteMissingImportLog();
    ExitRun(kNothingToLinkMessage, 1);
  }
  if (AnyPresent({"/NOEXCL", "-NOEXCL"})) g_settings.ExcludeLink.clear();
  if (AnyPresent({"/NOATYPE", "-NOATYPE"})) g_settings.LinkAreaKinds = kAllAreaKinds;

  // The area loop.
  g_run.Progress.NextPhase();
  LinkAreas();

  // The import list.
  g_run.Progress.NextPhase();
  AppendSpareRecord();
  // Left alone when a switch named what to link, or when the run took the
  // changed areas and never read it.
  if (!g_run.ChangedAreas) FinishImportList();

  // The bases named on the command line.
  g_run.Progress.NextPhase();
  LinkNamedBases();

  // The end.
  g_run.Progress.NextPhase();
  RemoveSpareRecord();
  g_run.Progress.NextStep();
  SaveAreaIndex(g_areaIndex, g_areaList, g_run.BaseDirectory, g_settings.UseAreaIndex);
  SaveBaseSnapshots();
  g_run.KeepList.clear();
  if (g_run.AreasNotLinked > 0) {
    WriteLog(LOG_SCREEN | LOG_ERROR, g_catalogue.GetMessage(kNotLinkedMessage));
    ExitRun(0, kExitNotLinked);
  }
  ExitRun(0, 0);
}

}  // namespace qm
