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
#include "config/area_index.h"
#include "config/catalogue.h"
#include "config/messages.h"
#include "driver/run_log.h"
#include "config/read_settings.h"
#include "config/settings.h"
#include "driver/area_dispatch.h"
#include "driver/build_info.h"
#include "driver/file_locations.h"
#include "driver/named_bases.h"
#include "driver/null_output.h"
#include "driver/run_state.h"
#include "linking/capacity_estimate.h"
#include "formats/msg/msg_linker.h"
#include "support/buffered_file.h"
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


// Catalogue messages for a tosser configuration that is missing (result 1)
// or present but not usable (result 2), by tosser type.
struct TosserMessages {
  Message missing;
  Message notUsable;
};
constexpr TosserMessages kTosserMessages[] = {
    {Message::kFastEchoNotFound, Message::kFastEchoNotUsable},
    {Message::kGEchoNotFound, Message::kGEchoNotUsable},
    {Message::kAreasBbsNotFound, Message::kAreasBbsNotUsable},
    {Message::kIMailNotFound, Message::kIMailNotUsable},
    {Message::kFMailNotFound, Message::kFMailNotUsable},
    {Message::kWaterGateNotFound, Message::kWaterGateNotUsable},
    {Message::kAltairNotFound, Message::kAltairNoAreas},
    {Message::kCrashMailNotUsable, Message::kCrashMailNotUsable},
    {Message::kFidoconfigNotUsable, Message::kFidoconfigNotUsable},
};
constexpr int32_t kTosserTypeCount = 9;
constexpr int32_t kFileTosserTypes = 7;  // types 0..6 name a directory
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

bool NamedBaseSwitchPresent() {
  return AnyPresent({"/E", "/BN", "/SBN", "/MP", "/SMP", "/SQ", "/SSQ"});
}

// "FILE, line N" + message 2024 or 2025 + the file the include line named.
void ReportFidoConfigNotes(const std::vector<FidoConfigNote>& notes) {
  for (const FidoConfigNote& note : notes) {
    const Message message = note.kind == FidoConfigNote::Kind::kCircularInclude
                                ? Message::kIncludeCircular
                                : Message::kIncludeMissing;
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

// Step 12: reads the tosser's areas and the area index; ends the run when the
// configuration is unusable and no switch names bases to link.
uint8_t LoadTosserConfiguration() {
  g_run.TosserType = g_settings.TosserType;
  g_run.TosserPath = g_settings.TosserPath;
  if (g_run.TosserType == kTosserFidoConfig) g_run.TosserPath = FidoConfigPath(g_run.TosserPath);
  if (g_run.TosserType >= 0 && g_run.TosserType < kFileTosserTypes) {
    g_run.TosserPath = WithTrailingSeparator(g_run.TosserPath);
  }
  TosserAreas tosser;
  const AreasResult loaded = LoadAreas(g_areaIndex, tosser, g_run.TosserType, g_run.TosserPath,
                                       g_run.BaseDirectory, g_settings.UseAreaIndex);
  g_areaList = std::move(tosser.areas);
  g_run.ImportLogName = std::move(tosser.importLogName);
  ReportFidoConfigNotes(tosser.notes);
  const uint8_t result = loaded.Code();
  if (loaded.status == AreasStatus::kNotRecognised) ReportRejection(loaded.rejection);
  if ((result == 1 || result == 2) && g_run.TosserType >= 0 &&
      g_run.TosserType < kTosserTypeCount) {
    const TosserMessages& messages = kTosserMessages[g_run.TosserType];
    const Message message = result == 1 ? messages.missing : messages.notUsable;
    if (!AnyPresent({"/BN", "/SBN", "--BN", "--SBN", "/MP", "/SMP", "--MP", "--SMP", "/SQ",
                     "/SSQ", "--SQ", "--SSQ"})) {
      ExitRun(MessageNumber(message), 1);
    }
    WriteLog(LOG_SCREEN, g_catalogue.GetMessage(message));
  }
  return result;
}

// Step 13: where the import list lies.
void SettleImportListPath(uint8_t tosserResult) {
  if (tosserResult == 0) {
    const std::string& path = g_run.TosserPath;
    if (g_run.TosserType >= 0 && g_run.TosserType < kFileTosserTypes) {
      g_run.ImportListPath = path + "import.jam";
    } else if (g_run.TosserType == 7) {
      BufferedFile prefs;
      if (prefs.Open(kOpenReadShared, path, 1, 128).Ok()) {
        prefs.Close();
        g_run.ImportListPath = DirectoryPart(path) + "import.jam";
      } else {
        g_run.ImportListPath = WithTrailingSeparator(path) + "import.jam";
      }
    } else if (g_run.TosserType == 8) {
      g_run.ImportListPath =
          !g_run.ImportLogName.empty() ? g_run.ImportLogName : DirectoryPart(path) + "import.jam";
    }
  }
  g_run.ImportListPath = LastNonEmptyValue(g_run.ImportListPath, "/IJAM", "--IJAM");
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
  g_run.JamBases.clear();
  g_run.JamSubjectBases.clear();
  g_run.MsgBases.clear();
  g_run.MsgSubjectBases.clear();
  g_run.KeepList.clear();
}

// Step 18: every entry of the areas-to-link list.
void LinkAreas() {
  for (size_t i = 0; i < g_run.AreasToLink.size(); ++i) {
    std::string entry = g_run.AreasToLink[i];
    g_run.CurrentAreaName = entry;
    const LinkOutcome outcome = LinkAreaEntry(entry);
    if (outcome == LinkOutcome::kNotLinked) {
      // Whatever ImportKeep says: the next run tries the area again.
      ++g_run.AreasNotLinked;
      KeepTag(UpperCase(entry));
    }
    if (outcome == LinkOutcome::kEscape && g_settings.EscapeAction == kActionEndRun) {
      SaveAreaIndex(g_areaIndex, g_areaList, g_run.BaseDirectory, g_settings.UseAreaIndex);
      ExitRun(0, 3);
    }
    if (outcome == LinkOutcome::kNoMemory && g_settings.OnLowMemory == kActionEndRun) {
      SaveAreaIndex(g_areaIndex, g_areaList, g_run.BaseDirectory, g_settings.UseAreaIndex);
      ExitRun(0, 2);
    }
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
  if (g_settings.ConsoleTitle) SetTitleFirst("Quillmar");
  WriteLog(LOG_SCREEN | LOG_HOLD | LOG_SESSION, kBanner);
  if (!baseWritable) ReportUnwritableBaseDirectory(locations);
  for (const std::string& line : configErrors) WriteLog(LOG_ERROR, line);
  // Every argument is known by now: the program's switches, and the names
  // the configuration asked the command line for.
  const std::string unknown = UnknownArgument();
  if (!unknown.empty()) ExitRun(kUnknownArgumentMessage, 1, unknown);

  g_run.Progress.NextStep();
  uint8_t tosserResult = LoadTosserConfiguration();
  SettleImportListPath(tosserResult);
  AppendPrimaryBase();
  ClearLists();

  g_run.Progress.NextStep();
  if (!CollectAreas()) ExitRun(kNothingToLinkMessage, 1);
  if (AnyPresent({"/NOEXCL", "-NOEXCL"})) g_settings.ExcludeLink.clear();
  if (AnyPresent({"/NOATYPE", "-NOATYPE"})) g_settings.LinkAreaKinds = kAllAreaKinds;

  // The area loop.
  g_run.Progress.NextPhase();
  LinkAreas();

  // The import list.
  g_run.Progress.NextPhase();
  AppendSpareRecord();
  if (!NamedBaseSwitchPresent()) FinishImportList();

  // The bases named on the command line.
  g_run.Progress.NextPhase();
  LinkNamedBases();

  // The end.
  g_run.Progress.NextPhase();
  RemoveSpareRecord();
  g_run.Progress.NextStep();
  SaveAreaIndex(g_areaIndex, g_areaList, g_run.BaseDirectory, g_settings.UseAreaIndex);
  g_run.KeepList.clear();
  if (g_run.AreasNotLinked > 0) {
    WriteLog(LOG_SCREEN | LOG_ERROR, g_catalogue.GetMessage(kNotLinkedMessage));
    ExitRun(0, kExitNotLinked);
  }
  ExitRun(0, 0);
}

}  // namespace qm
