// read_settings.cpp -- fills the settings from quillmar.ini: one item per key,
// named by the catalogue, the three link-option blocks, the printed error
// report, the log start and the corrections of settings that depend on each
// other.
#include "config/read_settings.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/config_items.h"
#include "config/config_reader.h"
#include "config/log.h"
#include "config/settings.h"
#include "support/buffered_file.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {
namespace {

constexpr char kApplicationName[] = "Quillmar";
constexpr char kDefaultConfigName[] = "quillmar.ini";
constexpr int32_t kConfigUnreadableMessage = 2003;
constexpr int32_t kGatesListDelta = 8;

// Catalogue messages of the keys, by kind, in the order they are made.
constexpr int32_t kTosserPathKey = 1000;
constexpr int32_t kLogFileKey = 1001;
constexpr int32_t kCharPairsKey = 1002;
constexpr int32_t kUseAreaIndexKey = 1003;
constexpr int32_t kConsoleTitleKey = 1004;
constexpr int32_t kEscapeActionKey = 1005;
constexpr int32_t kReservedOnOffKey = 1006;
constexpr int32_t kRelinkKey = 1007;
constexpr int32_t kTosserTypeKey = 1008;
constexpr int32_t kOnLowMemoryKey = 1009;
constexpr int32_t kConsoleOutputKey = 1010;
constexpr int32_t kJamShareModeKey = 1011;
constexpr int32_t kLogClassesKey = 1012;
constexpr int32_t kImportKeepKey = 1013;
constexpr int32_t kLinkAreaKindsKey = 1014;
constexpr int32_t kBlockRelinkKey = 1015;
constexpr int32_t kBlockCharPairsKey = 1016;
constexpr int32_t kBlockOptionsKey = 1017;
constexpr int32_t kLinkDepthKey = 1018;
constexpr int32_t kBlockLinkDepthKey = 1019;
constexpr int32_t kCmdLineSubjectFlagsKey = 1021;
constexpr int32_t kCmdLineLinkFlagsKey = 1022;
constexpr int32_t kFastLookupThresholdKey = 1027;
constexpr int32_t kEscapeCheckEveryKey = 1028;
constexpr int32_t kPrimaryMsgBaseKey = 1029;
constexpr int32_t kLinkMsgAreasKey = 1030;
constexpr int32_t kBlockSpareKey = 10000;
constexpr int32_t kIndexBufferSizeKey = 10001;
constexpr int32_t kSubjectIndexBufferSizeKey = 10002;
constexpr int32_t kHeaderBufferSizeKey = 10003;
constexpr int32_t kWriteBufferSizeKey = 10004;
constexpr int32_t kReplaceUnlinkedKey = 10005;
constexpr int32_t kBlockReplaceUnlinkedKey = 10006;
constexpr int32_t kEnvOpenMarkKey = 10009;
constexpr int32_t kEnvCloseMarkKey = 10010;
constexpr int32_t kHeaderExtensionKey = 10011;
constexpr int32_t kIndexExtensionKey = 10012;
constexpr int32_t kImportHandOverKey = 10013;
constexpr int32_t kDropKeyTableKey = 10014;
constexpr int32_t kLinkSquishAreasKey = 10015;

// Buffer sizes outside this range fall back to fixed values.
constexpr int32_t kMinBufferSize = 1024;
constexpr int32_t kMaxBufferSize = 524288;
constexpr int32_t kIndexBufferFallback = 32768;
constexpr int32_t kHeaderBufferFallback = 49152;
constexpr int32_t kWriteBufferFallback = 16384;

// ImportKeep bits that the corrections look at.
constexpr uint32_t kImportKeepKindBits = 0x00F;     // bits 0..3
constexpr uint32_t kImportKeepNotLinked = 1u << 8;
constexpr uint32_t kImportKeepUntouched = 1u << 9;
constexpr uint32_t kImportKeepHandOverBits = 0xE00;  // bits 9..11
constexpr uint32_t kImportKeepReasonBits = 0x1F0;    // bits 4..8

// A key message is "Name" or "Name,rest"; the key does not exist when the
// message is empty.
struct KeyMessage {
  bool present = false;
  std::string name;
  std::string rest;
};

KeyMessage FetchKey(int32_t number) {
  KeyMessage key;
  const std::string message = g_catalogue.GetMessage(number);
  if (message.empty()) return key;
  key.present = true;
  key.name = WordAt(message, ",", 1);
  key.rest = RestAfterWord(message, ",", 1);
  return key;
}

std::vector<std::string> SplitWords(const std::string& rest) {
  std::vector<std::string> words;
  const int count = WordCount(rest, ",");
  for (int n = 1; n <= count; ++n) words.push_back(WordAt(rest, ",", n));
  return words;
}

void RegisterString(ItemSet* set, int32_t number, std::string* variable) {
  const KeyMessage key = FetchKey(number);
  if (!key.present) return;
  if (!key.rest.empty()) *variable = key.rest;
  AddString(set, key.name, variable);
}

void RegisterBool(ItemSet* set, int32_t number, bool* variable) {
  const KeyMessage key = FetchKey(number);
  if (!key.present) return;
  if (!key.rest.empty()) *variable = UpperCase(key.rest) == "T";
  AddBool(set, key.name, variable);
}

void RegisterNumber(ItemSet* set, int32_t number, int32_t* variable) {
  const KeyMessage key = FetchKey(number);
  if (key.present) AddNumber(set, key.name, variable);
}

void RegisterSignedNumber(ItemSet* set, int32_t number, int32_t* variable) {
  const KeyMessage key = FetchKey(number);
  if (key.present) AddSignedNumber(set, key.name, variable);
}

void RegisterChoice(ItemSet* set, int32_t number, int32_t* variable) {
  const KeyMessage key = FetchKey(number);
  if (key.present) AddChoice(set, key.name, SplitWords(key.rest), variable);
}

void RegisterFlagSet(ItemSet* set, int32_t number, uint32_t* variable) {
  const KeyMessage key = FetchKey(number);
  if (key.present) AddFlagSet(set, key.name, SplitWords(key.rest), variable);
}

void RegisterKeys(ItemSet* outer, ItemSet* block) {
  Settings& s = g_settings;
  LinkOptions& top = s.TopLevel;

  RegisterString(outer, kTosserPathKey, &s.TosserPath);
  RegisterString(outer, kLogFileKey, &s.LogFile);
  RegisterString(outer, kCharPairsKey, &top.CharPairs);
  RegisterString(block, kBlockCharPairsKey, &top.CharPairs);
  RegisterString(outer, kEnvOpenMarkKey, &s.EnvOpenMark);
  RegisterString(outer, kEnvCloseMarkKey, &s.EnvCloseMark);
  RegisterString(outer, kPrimaryMsgBaseKey, &s.PrimaryMsgBase);
  RegisterString(outer, kHeaderExtensionKey, &s.HeaderExtension);
  RegisterString(outer, kIndexExtensionKey, &s.IndexExtension);
  RegisterString(outer, kImportHandOverKey, &s.ImportHandOver);

  RegisterBool(outer, kUseAreaIndexKey, &s.UseAreaIndex);
  RegisterBool(outer, kConsoleTitleKey, &s.ConsoleTitle);
  RegisterBool(outer, kReservedOnOffKey, &s.Accepted1006);
  RegisterBool(outer, kRelinkKey, &top.Relink);
  RegisterBool(block, kBlockRelinkKey, &top.Relink);
  RegisterBool(outer, kReplaceUnlinkedKey, &top.ReplaceUnlinked);
  RegisterBool(block, kBlockReplaceUnlinkedKey, &top.ReplaceUnlinked);
  RegisterBool(outer, kLinkMsgAreasKey, &s.LinkMsgAreas);
  RegisterBool(outer, kDropKeyTableKey, &s.DropKeyTableOnLowMemory);
  RegisterBool(outer, kLinkSquishAreasKey, &s.LinkSquishAreas);

  RegisterNumber(outer, kIndexBufferSizeKey, &s.IndexBufferSize);
  RegisterNumber(outer, kSubjectIndexBufferSizeKey, &s.SubjectIndexBufferSize);
  RegisterNumber(outer, kHeaderBufferSizeKey, &s.HeaderBufferSize);
  RegisterNumber(outer, kWriteBufferSizeKey, &s.WriteBufferSize);
  RegisterNumber(outer, kEscapeCheckEveryKey, &s.EscapeCheckEvery);
  RegisterNumber(outer, kFastLookupThresholdKey, &s.FastLookupThreshold);

  RegisterSignedNumber(outer, kLinkDepthKey, &top.LinkDepth);
  RegisterSignedNumber(block, kBlockLinkDepthKey, &top.LinkDepth);
  RegisterSignedNumber(block, kBlockSpareKey, &top.Spare);

  RegisterChoice(outer, kTosserTypeKey, &s.TosserType);
  RegisterChoice(outer, kOnLowMemoryKey, &s.OnLowMemory);
  RegisterChoice(outer, kConsoleOutputKey, &s.ConsoleOutput);
  RegisterChoice(outer, kEscapeActionKey, &s.EscapeAction);
  RegisterChoice(outer, kJamShareModeKey, &s.JamShareMode);

  RegisterFlagSet(outer, kLogClassesKey, &s.LogClasses);
  RegisterFlagSet(outer, kImportKeepKey, &s.ImportKeep);
  RegisterFlagSet(outer, kCmdLineSubjectFlagsKey, &s.CmdLineSubjectFlags);
  RegisterFlagSet(outer, kCmdLineLinkFlagsKey, &s.CmdLineLinkFlags);
  RegisterFlagSet(outer, kLinkAreaKindsKey, &s.LinkAreaKinds);
  RegisterFlagSet(block, kBlockOptionsKey, &top.Options);
}

void RegisterFixedKeys(ItemSet* outer, std::unique_ptr<ItemSet> block) {
  LinkOptions& top = g_settings.TopLevel;
  AddStringList(block.get(), "AreaID", &top.AreaID);
  AddCollectionList(block.get(), "GatesList", kGatesListDelta, &top.GatesList);
  AddDigitSet(outer, "SoftMsgId", &top.SoftMsgIdMask);
  AddDigitSet(block.get(), "SoftMsgId", &top.SoftMsgIdMask);
  // The first block key takes the block set over; it goes with the last.
  ItemSet* shared = block.release();
  AddBlock(outer, "ExcludeLink", shared, &g_settings.ExcludeLink, &top);
  AddBlock(outer, "KludgeLink", shared, &g_settings.KludgeLink, &top);
  AddBlock(outer, "SubjLink", shared, &g_settings.SubjLink, &top);
}

void ApplyCorrections() {
  Settings& s = g_settings;
  if (!s.PrimaryMsgBase.empty()) s.PrimaryMsgBase = WithTrailingBackslash(s.PrimaryMsgBase);

  auto fallBack = [](int32_t& size, int32_t fallback) {
    if (size < kMinBufferSize || size > kMaxBufferSize) size = fallback;
  };
  fallBack(s.IndexBufferSize, kIndexBufferFallback);
  fallBack(s.SubjectIndexBufferSize, kIndexBufferFallback);
  fallBack(s.HeaderBufferSize, kHeaderBufferFallback);
  fallBack(s.WriteBufferSize, kWriteBufferFallback);

  // Bit 9 (leave the import list untouched) takes precedence over bit 8.
  if (s.ImportKeep & kImportKeepUntouched) s.ImportKeep &= kImportKeepHandOverBits;
  if (s.ImportKeep & kImportKeepNotLinked) {
    s.ImportKeep = kImportKeepReasonBits | (~s.LinkAreaKinds & kImportKeepKindBits);
  }
}

}  // namespace

int ReadSettings(const std::string& baseDirectory, const std::string& configPath,
                 std::vector<std::string>* errorsToLog) {
  SetDefaults(baseDirectory);

  auto outer = std::make_unique<ItemSet>();
  auto block = std::make_unique<ItemSet>();
  RegisterKeys(outer.get(), block.get());
  RegisterFixedKeys(outer.get(), std::move(block));

  ConfigFile file;
  if (!file.Open(configPath)) {
    const bool missing =
        LastOpenError == fs::kErrorFileNotFound || LastOpenError == fs::kErrorPathNotFound;
    if (!missing || configPath != baseDirectory + kDefaultConfigName) {
      std::cout << g_catalogue.GetMessage(kConfigUnreadableMessage) << ' ' << configPath << '\n';
      std::cout.flush();
    }
    return 1;
  }

  int result = 0;
  {
    ConfigReader reader(kApplicationName);
    reader.Run(file, *outer);
    file.Close();
    for (size_t i = 0; i < reader.ErrorMessages.size(); ++i) {
      std::cout << reader.ErrorMessages[i] << '\n' << reader.ErrorLines[i] << '\n';
      if (errorsToLog != nullptr) {
        errorsToLog->push_back(reader.ErrorMessages[i]);
        errorsToLog->push_back(reader.ErrorLines[i]);
      }
      result = 2;
    }
    std::cout.flush();
  }
  outer.reset();

  if (g_settings.LogClasses != 0) g_settings.LogClasses |= LOG_SESSION;
  StartLog(g_settings.LogFile, g_settings.LogClasses);

  ApplyCorrections();
  return result;
}

}  // namespace qm
