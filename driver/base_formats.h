// base_formats.h -- the message base formats a run links: per format its
// base type code, the setting that turns its areas on, the switches that
// name bases of it on the command line, how a path names one of its bases,
// and its linker. Everything in the driver that depends on the format reads
// it from here; a new format is one more row (and its two lists in RunState).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "areas/area_record.h"
#include "config/messages.h"
#include "config/settings.h"
#include "driver/run_state.h"
#include "linking/link_context.h"

namespace qm {

// How a path on the command line names a base of the format.
enum class BaseNaming : uint8_t {
  // The base's files share one name: the path is that name, or the name of
  // any of the files (the format's extensions are cut off). A pattern
  // expands to files.
  kSharedName,
  // A folder holds the base. A pattern expands to folders; the base is shown
  // with a trailing separator.
  kFolder,
  // One board of a Hudson base: "BOARD,FOLDER", the board's number, a comma
  // and the folder of the base (a pattern there expands to folders, each
  // with the same board). The number comes first, so a drive letter or a
  // colon in the folder never reads as part of it.
  kBoardInFolder,
};

// A switch whose value names bases of the format to link ("/BN" and the
// like), with its twin that names none ("--BN": keeps the run going when the
// tosser's configuration cannot be read, as the value switch does).
struct BaseSwitch {
  const char* name;
  const char* keepGoing;
  LinkMode mode;
  uint32_t Settings::*options;  // the Options word the named bases are linked with
  std::vector<std::string> RunState::*paths;  // the paths its values gave
};

using BaseLinker = LinkResult (*)(const AreaRecord& area, LinkMode mode,
                                  const LinkOptions& options, LinkContext& context);
// Why an area of the format cannot be linked although its setting is on;
// Message::kNone when it can.
using AreaRefusal = Message (*)(const AreaRecord& area);

struct BaseFormat {
  const char* name;
  uint8_t baseType;  // AreaRecord::BaseType
  // Areas of the format are linked while this setting is on; nullptr: always.
  bool Settings::*enabled;
  // Logged for an area of the format while its setting is off.
  Message notLinked;
  BaseNaming naming;
  std::span<const std::string_view> extensions;  // kSharedName: of the base's files
  // By reply identifiers, then by subject; the run links the named bases in
  // table order, switch by switch.
  std::array<BaseSwitch, 2> switches;
  BaseLinker link;
  AreaRefusal refusal = nullptr;  // nullptr: every area of the format can be

  bool Enabled(const Settings& settings) const {
    return enabled == nullptr || settings.*enabled;
  }
  // Why the area loop does not link an area of the format; kNone when it
  // does.
  Message Refusal(const AreaRecord& area, const Settings& settings) const {
    if (!Enabled(settings)) return notLinked;
    return refusal != nullptr ? refusal(area) : Message::kNone;
  }
};

// Every format, in the order the named bases are linked.
std::span<const BaseFormat> BaseFormats();
// The format of a base type code; nullptr for a base that is not linked here.
const BaseFormat* FindBaseFormat(uint8_t baseType);

// The base a path on the command line names (kSharedName: without the
// extension of one of its files).
std::string NamedBasePath(const BaseFormat& format, const std::string& path);
// How that base is shown (kFolder: with a trailing separator).
std::string NamedBaseDisplayName(const BaseFormat& format, const std::string& basePath);

// A kBoardInFolder value: the board and the folder; nullopt when the value
// does not begin with the number of a board that can be linked (1..200 in a
// Hudson base, 201..500 in a Goldbase) and a comma, or names no folder.
struct NamedBoard {
  uint16_t board = 0;
  std::string folder;
};
std::optional<NamedBoard> ParseNamedBoard(std::string_view value);

// Settles the folder of every board area of the tosser's list, once after
// the list is read: HudsonFolder when the sysop set it (his word wins), else
// the folder the tosser's configuration names (kept as the tosser gave it,
// with a trailing separator); without either a board area keeps none and is
// not linked.
void SettleHudsonFolders(AreaList& areas, const Settings& settings);

// True when a switch that names bases ("/BN" …) is on the command line.
bool BaseSwitchPresent();
// True when one of those switches or one of their twins ("--BN" …) is: the
// run then goes on without the tosser's areas.
bool BaseOrKeepGoingSwitchPresent();

}  // namespace qm
