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

// Turns a configuration file into a filled Settings object. FetchKey and KeyRegistrar build one
// item per key and bind it to a field, so the reader writes straight into the caller's settings as
// it goes through the lines. Values are laid down in order of rising precedence: built-in
// defaults, defaults carried by the catalogue's key messages, then what the file says.
// ReadSettings drives the sequence and runs ApplyCorrections last, once the values that depend on
// each other are final. The items point into the settings, so that object must stay in place until
// the reading is over.
constexpr char kApplicationName[] = "Quillmar";
constexpr char kDefaultConfigName[] = "quillmar.ini";
constexpr int32_t kGatesListDelta = 8;
// Marks TosserType while the file is read. ReadSettings replaces it with 0 before it returns, so
// callers learn of an absent key from TosserTypeSet instead.
constexpr int32_t kTosserTypeNotSet = -1;

// Catalogue messages of the keys, by kind, in the order they are made.
constexpr int32_t kTosserPathKey = 1000;
// These numbers are the tie to the catalogue: a changed one makes FetchKey read another message,
// and a number without text drops the key.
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
// Pairs such as 1007 and 1015 serve the same LinkOptions field: the first is the key outside the
// blocks, the second the key within them.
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
constexpr int32_t kLinkOlderParentsKey = 10016;
constexpr int32_t kLinkChangedAreasKey = 10019;
constexpr int32_t kLinkHudsonAreasKey = 10017;
constexpr int32_t kHudsonFolderKey = 10018;

// Buffer sizes outside this range fall back to fixed values.
constexpr int32_t kMinBufferSize = 1024;
// Both limits are themselves accepted: 1024 and 524288 are kept, 1023 and 524289 are not.
constexpr int32_t kMaxBufferSize = 524288;
constexpr int32_t kIndexBufferFallback = 32768;
constexpr int32_t kHeaderBufferFallback = 49152;
constexpr int32_t kWriteBufferFallback = 16384;

// ImportKeep bits that the corrections look at.
constexpr uint32_t kImportKeepKindBits = 0x00F;     // bits 0..3
// Bit 8 (0x100) also lies within the reason bits 0x1F0, so it is still set after ApplyCorrections
// has rebuilt the mask from them.
constexpr uint32_t kImportKeepNotLinked = 1u << 8;
constexpr uint32_t kImportKeepUntouched = 1u << 9;
constexpr uint32_t kImportKeepHandOverBits = 0xE00;  // bits 9..11
constexpr uint32_t kImportKeepReasonBits = 0x1F0;    // bits 4..8

// A key message is "Name" or "Name,rest"; the key does not exist when the
// message is empty.
struct KeyMessage {
  // Tells a missing key from one whose message has nothing after the name; rest is empty in both
  // cases.
  bool present = false;
  std::string name;
  std::string rest;
};

// "LinkMsgAreas,T" gives the name LinkMsgAreas and the rest T; "UseAreaIndex" gives a name and an
// empty rest. What the rest means is up to the caller: a default for strings and switches, the
// accepted words for choices and flag sets.
KeyMessage FetchKey(const Catalogue& catalogue, int32_t number) {
  KeyMessage key;
  const std::string message = catalogue.GetMessage(number);
  if (message.empty()) return key;
  key.present = true;
  key.name = WordAt(message, ",", 1);
  key.rest = RestAfterWord(message, ",", 1);
  return key;
}

// WordAt counts from 1, hence the loop bounds. The words stay in catalogue order.
std::vector<std::string> SplitWords(const std::string& rest) {
  std::vector<std::string> words;
  const int count = WordCount(rest, ",");
  for (int n = 1; n <= count; ++n) words.push_back(WordAt(rest, ",", n));
  return words;
}

// Makes the items of the catalogue keys. A key is bound to a setting, to a
// field of the top-level link options (outermost keys), or to a field of the
// record a block is filling (block keys). Catalogue defaults of block keys go
// to the top-level record, which every block starts from.
class KeyRegistrar {
 public:
  KeyRegistrar(const Catalogue& catalogue, Settings& settings, ItemSet& outer,
               BlockKeys<LinkOptions>& block)
      : catalogue_(catalogue), settings_(settings), outer_(outer), block_(block) {}

  // Says which item set a key joins and what it writes to. For an outer key, binding and home are
  // the same variable. For a block key the binding follows the record being filled, while home is
  // the top-level field, since no block record exists yet when the keys are registered.
  template <class T>
  struct Target {
    ItemSet& set;
    Binding<T> binding;
    T& home;  // where a catalogue default is stored
  };

  // The class of the member pointer picks the overload: a Settings member binds to the settings
  // themselves, a LinkOptions member to their TopLevel record.
  template <class T>
  Target<T> Outer(T Settings::*member) {
    T& variable = settings_.*member;
    return {outer_, &variable, variable};
  }
  template <class T>
  Target<T> Outer(T LinkOptions::*member) {
    T& variable = settings_.TopLevel.*member;
    return {outer_, &variable, variable};
  }
  template <class T>
  Target<T> Block(T LinkOptions::*member) {
    return {block_.Items, block_.Member(member), settings_.TopLevel.*member};
  }

  // An empty rest leaves the value SetDefaults stored, so the catalogue cannot ask for an empty
  // string as default.
  void String(int32_t number, Target<std::string> target) {
    const KeyMessage key = FetchKey(catalogue_, number);
    if (!key.present) return;
    if (!key.rest.empty()) target.home = key.rest;
    AddString(&target.set, key.name, std::move(target.binding));
  }
  // Only "T" or "t" turns the default on. Any other rest, "Y" and "TRUE" included, turns it off,
  // and no rest leaves the built-in value.
  void Bool(int32_t number, Target<bool> target) {
    const KeyMessage key = FetchKey(catalogue_, number);
    if (!key.present) return;
    if (!key.rest.empty()) target.home = UpperCase(key.rest) == "T";
    AddBool(&target.set, key.name, std::move(target.binding));
  }
  // The rest of the message is not looked at: a number's default is the built-in one, whatever the
  // catalogue holds.
  void Number(int32_t number, Target<int32_t> target) {
    const KeyMessage key = FetchKey(catalogue_, number);
    if (key.present) AddNumber(&target.set, key.name, std::move(target.binding));
  }
  void SignedNumber(int32_t number, Target<int32_t> target) {
    const KeyMessage key = FetchKey(catalogue_, number);
    if (key.present) AddSignedNumber(&target.set, key.name, std::move(target.binding));
  }
  // The rest is taken up by the word list, which leaves no room for a catalogue default. FlagSet
  // works the same way.
  void Choice(int32_t number, Target<int32_t> target) {
    const KeyMessage key = FetchKey(catalogue_, number);
    if (key.present) {
      AddChoice(&target.set, key.name, SplitWords(key.rest), std::move(target.binding));
    }
  }
  void FlagSet(int32_t number, Target<uint32_t> target) {
    const KeyMessage key = FetchKey(catalogue_, number);
    if (key.present) {
      AddFlagSet(&target.set, key.name, SplitWords(key.rest), std::move(target.binding));
    }
  }

 private:
  const Catalogue& catalogue_;
  Settings& settings_;
  ItemSet& outer_;
  BlockKeys<LinkOptions>& block_;
};

void RegisterKeys(const Catalogue& catalogue, Settings& s, ItemSet& outer,
                  BlockKeys<LinkOptions>& block) {
  KeyRegistrar r(catalogue, s, outer, block);
  using L = LinkOptions;
  using S = Settings;

  r.String(kTosserPathKey, r.Outer(&S::TosserPath));
  r.String(kLogFileKey, r.Outer(&S::LogFile));
  r.String(kCharPairsKey, r.Outer(&L::CharPairs));
  // This key and the outer one share a home, so a default in message 1016, stored second, replaces
  // the one from 1002 in TopLevel.
  r.String(kBlockCharPairsKey, r.Block(&L::CharPairs));
  r.String(kEnvOpenMarkKey, r.Outer(&S::EnvOpenMark));
  r.String(kEnvCloseMarkKey, r.Outer(&S::EnvCloseMark));
  r.String(kPrimaryMsgBaseKey, r.Outer(&S::PrimaryMsgBase));
  r.String(kHeaderExtensionKey, r.Outer(&S::HeaderExtension));
  r.String(kIndexExtensionKey, r.Outer(&S::IndexExtension));
  r.String(kImportHandOverKey, r.Outer(&S::ImportHandOver));
  r.String(kHudsonFolderKey, r.Outer(&S::HudsonFolder));

  r.Bool(kUseAreaIndexKey, r.Outer(&S::UseAreaIndex));
  r.Bool(kConsoleTitleKey, r.Outer(&S::ConsoleTitle));
  r.Bool(kReservedOnOffKey, r.Outer(&S::Accepted1006));
  r.Bool(kRelinkKey, r.Outer(&L::Relink));
  r.Bool(kBlockRelinkKey, r.Block(&L::Relink));
  r.Bool(kReplaceUnlinkedKey, r.Outer(&L::ReplaceUnlinked));
  r.Bool(kBlockReplaceUnlinkedKey, r.Block(&L::ReplaceUnlinked));
  r.Bool(kLinkMsgAreasKey, r.Outer(&S::LinkMsgAreas));
  r.Bool(kDropKeyTableKey, r.Outer(&S::DropKeyTableOnLowMemory));
  r.Bool(kLinkSquishAreasKey, r.Outer(&S::LinkSquishAreas));
  r.Bool(kLinkOlderParentsKey, r.Outer(&S::LinkOlderParents));
  r.Bool(kLinkChangedAreasKey, r.Outer(&S::LinkChangedAreas));
  r.Bool(kLinkHudsonAreasKey, r.Outer(&S::LinkHudsonAreas));

  r.Number(kIndexBufferSizeKey, r.Outer(&S::IndexBufferSize));
  r.Number(kSubjectIndexBufferSizeKey, r.Outer(&S::SubjectIndexBufferSize));
  r.Number(kHeaderBufferSizeKey, r.Outer(&S::HeaderBufferSize));
  r.Number(kWriteBufferSizeKey, r.Outer(&S::WriteBufferSize));
  r.Number(kEscapeCheckEveryKey, r.Outer(&S::EscapeCheckEvery));
  r.Number(kFastLookupThresholdKey, r.Outer(&S::FastLookupThreshold));

  r.SignedNumber(kLinkDepthKey, r.Outer(&L::LinkDepth));
  r.SignedNumber(kBlockLinkDepthKey, r.Block(&L::LinkDepth));
  r.SignedNumber(kBlockSpareKey, r.Block(&L::Spare));

  r.Choice(kTosserTypeKey, r.Outer(&S::TosserType));
  r.Choice(kOnLowMemoryKey, r.Outer(&S::OnLowMemory));
  r.Choice(kConsoleOutputKey, r.Outer(&S::ConsoleOutput));
  r.Choice(kEscapeActionKey, r.Outer(&S::EscapeAction));
  r.Choice(kJamShareModeKey, r.Outer(&S::JamShareMode));

  r.FlagSet(kLogClassesKey, r.Outer(&S::LogClasses));
  r.FlagSet(kImportKeepKey, r.Outer(&S::ImportKeep));
  r.FlagSet(kCmdLineSubjectFlagsKey, r.Outer(&S::CmdLineSubjectFlags));
  r.FlagSet(kCmdLineLinkFlagsKey, r.Outer(&S::CmdLineLinkFlags));
  r.FlagSet(kLinkAreaKindsKey, r.Outer(&S::LinkAreaKinds));
  // Options has a block key only. Outside the blocks TopLevel.Options keeps its default, and a
  // block that does not set it inherits that.
  r.FlagSet(kBlockOptionsKey, r.Block(&L::Options));
}

// The fixed keys; the three block keys come last, after every key of the
// block set is in place.
void RegisterFixedKeys(Settings& s, ItemSet& outer,
                       const std::shared_ptr<BlockKeys<LinkOptions>>& block) {
  // The names in this function are fixed here, so a catalogue cannot rename these keys.
  AddStringList(&block->Items, "AreaID", block->Member(&LinkOptions::AreaID));
  AddCollectionList(&block->Items, "GatesList", kGatesListDelta,
                    block->Member(&LinkOptions::GatesList));
  AddDigitSet(&outer, "SoftMsgId", &s.TopLevel.SoftMsgIdMask);
  AddDigitSet(&block->Items, "SoftMsgId", block->Member(&LinkOptions::SoftMsgIdMask));
  // The three kinds of block share one key set but collect into lists of their own. A record
  // copies TopLevel as it stands at the block's first line, so a LinkDepth=3 further down the file
  // does not reach it.
  AddBlock(&outer, "ExcludeLink", block, &s.ExcludeLink, &s.TopLevel);
  AddBlock(&outer, "KludgeLink", block, &s.KludgeLink, &s.TopLevel);
  AddBlock(&outer, "SubjLink", block, &s.SubjLink, &s.TopLevel);
}

// Runs on the final values, so the order of lines in the file does not matter: ImportKeep may come
// before the LinkAreaKinds it depends on.
void ApplyCorrections(Settings& s) {
  // An empty folder has to stay empty; with a separator added it would look like a path that was
  // set.
  if (!s.PrimaryMsgBase.empty()) s.PrimaryMsgBase = WithTrailingSeparator(s.PrimaryMsgBase);
  if (!s.HudsonFolder.empty()) s.HudsonFolder = WithTrailingSeparator(s.HudsonFolder);

  // Replaces the size instead of clamping it: an IndexBufferSize of 600000 becomes 32768, not the
  // maximum.
  auto fallBack = [](int32_t& size, int32_t fallback) {
    if (size < kMinBufferSize || size > kMaxBufferSize) size = fallback;
  };
  fallBack(s.IndexBufferSize, kIndexBufferFallback);
  fallBack(s.SubjectIndexBufferSize, kIndexBufferFallback);
  fallBack(s.HeaderBufferSize, kHeaderBufferFallback);
  fallBack(s.WriteBufferSize, kWriteBufferFallback);

  // Bit 9 (leave the import list untouched) takes precedence over bit 8.
  if (s.ImportKeep & kImportKeepUntouched) s.ImportKeep &= kImportKeepHandOverBits;
  // Bit 9 has cleared bit 8 above, so this runs for bit 8 without bit 9. The mask is rebuilt, not
  // extended: with LinkAreaKinds 5, ~5 & 0xF is 0xA and the result 0x1FA, whatever other bits the
  // file gave. The kinds that are linked lose their bit, the others gain it.
  if (s.ImportKeep & kImportKeepNotLinked) {
    s.ImportKeep = kImportKeepReasonBits | (~s.LinkAreaKinds & kImportKeepKindBits);
  }
}

}  // namespace

// A faulty line does not stop the reading, so with result 2 the settings hold the values that
// could be taken. With result 1 they hold the defaults, and the corrections have not run.
int ReadSettings(Settings& settings, const Catalogue& catalogue, const std::string& baseDirectory,
                 const std::string& configPath, std::vector<std::string>* errorsToLog) {
  // Has to come before RegisterKeys, which stores the catalogue's defaults over these values; in
  // the other order they would be lost.
  SetDefaults(settings, baseDirectory);

  auto outer = std::make_unique<ItemSet>();
  // Shared, because the three block items refer to the same key set.
  auto block = std::make_shared<BlockKeys<LinkOptions>>();
  RegisterKeys(catalogue, settings, *outer, *block);
  RegisterFixedKeys(settings, *outer, block);
  block.reset();  // the block items own it now

  ConfigFile file;
  if (const fs::OpenStatus status = file.Open(configPath); !status.Ok()) {
    // The paths are compared as text, so baseDirectory must end with its separator. With the base
    // "/q/", a missing "/q/quillmar.ini" is passed over in silence, while another spelling of the
    // same path is reported.
    if (!status.NotFound() || configPath != baseDirectory + kDefaultConfigName) {
      std::cout << catalogue.GetMessage(Message::kConfigUnreadable) << ' ' << configPath << '\n';
      std::cout.flush();
    }
    return 1;
  }

  int result = 0;
  {
    // The name selects among the lines that start with APPLICATION: those for Quillmar take
    // effect, those for another program do not.
    ConfigReader reader(kApplicationName);
    // A value no line gives stays out of range: the run can then say that
    // FastEcho was assumed rather than chosen.
    settings.TosserType = kTosserTypeNotSet;
    reader.Run(file, *outer);
    // Has to be worked out before the marker gives way to 0, since afterwards a chosen 0 and an
    // absent key look alike.
    settings.TosserTypeSet = settings.TosserType != kTosserTypeNotSet;
    if (!settings.TosserTypeSet) settings.TosserType = 0;
    file.Close();
    // The two vectors run in parallel: entry i of ErrorLines is the text of the line that message
    // i is about.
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
  // The items still point into the settings; with them gone, nothing but the code below writes
  // there.
  outer.reset();

  // A mask of 0 stays 0, which keeps logging off altogether. Any other gains the session class:
  // INFO alone, 0x1, becomes 0x9.
  if (settings.LogClasses != 0) settings.LogClasses |= LOG_SESSION;

  ApplyCorrections(settings);
  return result;
}

}  // namespace qm
