// base_formats.cpp -- the table of base formats, and the rules that read it:
// how a named path becomes a base, and which switches name bases.
#include "driver/base_formats.h"

#include <memory>

#include "formats/jam/jam_linker.h"
#include "formats/msg/msg_linker.h"
#include "formats/hudson/hudson_linker.h"
#include "formats/squish/squish_linker.h"
#include "support/command_line.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {

namespace {

// Any of a base's files names the base.
constexpr std::string_view kJamExtensions[] = {"JDT", "JDX", "JHR", "JLR"};
constexpr std::string_view kSquishExtensions[] = {"SQD", "SQI", "SQL"};  // SQL: its lastread file

// The primary *.MSG base is shown under its own name rather than its tag.
LinkResult LinkMsgBase(const AreaRecord& area, LinkMode mode, const LinkOptions& options,
                       LinkContext& context) {
  if (UpperCase(context.areaName) == kPrimaryBaseTag) context.areaName = kPrimaryBaseName;
  return LinkMsgArea(area, mode, options, context);
}

// A board of the Hudson base in the area's folder (settled from
// HudsonFolder or the tosser's configuration, or named on the command line);
// the base is read once per run for all of its boards.
LinkResult LinkHudsonBoard(const AreaRecord& area, LinkMode mode, const LinkOptions& options,
                           LinkContext& context) {
  if (!g_run.HudsonBases) g_run.HudsonBases = std::make_unique<HudsonRunBases>();
  return g_run.HudsonBases->LinkBoard(area.BaseFolder, area.Board, mode, options, context);
}

// A board area is linked when a folder is known for it and its number is a
// board of a Hudson base or a Goldbase.
Message HudsonBoardRefusal(const AreaRecord& area) {
  if (area.BaseFolder.empty()) return Message::kHudsonNoFolder;
  if (!HudsonRunBases::LinkableBoard(area.Board)) return Message::kBaseTypeNotLinked;
  return Message::kNone;
}

constexpr BaseFormat kBaseFormats[] = {
    {"JAM", kBaseJam, nullptr, Message::kBaseTypeNotLinked, BaseNaming::kSharedName,
     kJamExtensions,
     {{{"/BN", "--BN", LinkMode::kReplyIds, &Settings::CmdLineLinkFlags, &RunState::JamBases},
       {"/SBN", "--SBN", LinkMode::kSubject, &Settings::CmdLineSubjectFlags,
        &RunState::JamSubjectBases}}},
     LinkJamArea},
    {"*.MSG", kBaseMsg, &Settings::LinkMsgAreas, Message::kMsgAreaNotLinked, BaseNaming::kFolder,
     {},
     {{{"/MP", "--MP", LinkMode::kReplyIds, &Settings::CmdLineLinkFlags, &RunState::MsgBases},
       {"/SMP", "--SMP", LinkMode::kSubject, &Settings::CmdLineSubjectFlags,
        &RunState::MsgSubjectBases}}},
     LinkMsgBase},
    {"Squish", kBaseSquish, &Settings::LinkSquishAreas, Message::kBaseTypeNotLinked,
     BaseNaming::kSharedName, kSquishExtensions,
     {{{"/SQ", "--SQ", LinkMode::kReplyIds, &Settings::CmdLineLinkFlags, &RunState::SquishBases},
       {"/SSQ", "--SSQ", LinkMode::kSubject, &Settings::CmdLineSubjectFlags,
        &RunState::SquishSubjectBases}}},
     LinkSquishArea},
    {"Hudson", kBaseBoard, &Settings::LinkHudsonAreas, Message::kBaseTypeNotLinked,
     BaseNaming::kBoardInFolder, {},
     {{{"/HB", "--HB", LinkMode::kReplyIds, &Settings::CmdLineLinkFlags, &RunState::HudsonBoards},
       {"/SHB", "--SHB", LinkMode::kSubject, &Settings::CmdLineSubjectFlags,
        &RunState::HudsonSubjectBoards}}},
     LinkHudsonBoard, HudsonBoardRefusal},
};

}  // namespace

std::span<const BaseFormat> BaseFormats() { return kBaseFormats; }

const BaseFormat* FindBaseFormat(uint8_t baseType) {
  for (const BaseFormat& format : kBaseFormats) {
    if (format.baseType == baseType) return &format;
  }
  return nullptr;
}

std::string NamedBasePath(const BaseFormat& format, const std::string& path) {
  if (format.naming != BaseNaming::kSharedName) return path;
  const std::string last = UpperCase(WordFromEnd(path, ".", 1));
  for (std::string_view extension : format.extensions) {
    if (last == extension) return TextBeforeWordFromEnd(path, ".", 1);
  }
  return path;
}

std::string NamedBaseDisplayName(const BaseFormat& format, const std::string& basePath) {
  if (format.naming == BaseNaming::kBoardInFolder) {
    const std::optional<NamedBoard> named = ParseNamedBoard(basePath);
    return named ? std::to_string(named->board) + "," + WithTrailingSeparator(named->folder)
                 : basePath;
  }
  return format.naming == BaseNaming::kFolder ? WithTrailingSeparator(basePath) : basePath;
}

std::optional<NamedBoard> ParseNamedBoard(std::string_view value) {
  const size_t comma = value.find(',');
  if (comma == 0 || comma == std::string_view::npos || comma > 5) return std::nullopt;
  uint32_t board = 0;
  for (size_t i = 0; i < comma; ++i) {
    if (value[i] < '0' || value[i] > '9') return std::nullopt;
    board = board * 10 + static_cast<uint32_t>(value[i] - '0');
  }
  if (board > 0xFFFF || !HudsonRunBases::LinkableBoard(static_cast<uint16_t>(board)) ||
      comma + 1 == value.size()) {
    return std::nullopt;
  }
  return NamedBoard{static_cast<uint16_t>(board), std::string(value.substr(comma + 1))};
}

void SettleHudsonFolders(AreaList& areas, const Settings& settings) {
  for (AreaRecord& area : areas) {
    if (area.BaseType != kBaseBoard) continue;
    if (!settings.HudsonFolder.empty()) {
      area.BaseFolder = settings.HudsonFolder;
    } else if (!area.BaseFolder.empty()) {
      area.BaseFolder = WithTrailingSeparator(area.BaseFolder);
    }
  }
}

bool BaseSwitchPresent() {
  for (const BaseFormat& format : kBaseFormats) {
    for (const BaseSwitch& named : format.switches) {
      if (SwitchPresent(named.name)) return true;
    }
  }
  return false;
}

bool BaseOrKeepGoingSwitchPresent() {
  for (const BaseFormat& format : kBaseFormats) {
    for (const BaseSwitch& named : format.switches) {
      if (SwitchPresent(named.name) || SwitchPresent(named.keepGoing)) return true;
    }
  }
  return false;
}

}  // namespace qm
