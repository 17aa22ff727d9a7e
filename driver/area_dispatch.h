// area_dispatch.h -- which areas a run links and how each one reaches its
// linker: the list of areas to link, the decision and link options for each
// area, the keep list, and the import list after the loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "linking/link_context.h"

namespace qm {


// ImportKeep bits.
constexpr uint32_t kKeepEchomail = 0x001;
constexpr uint32_t kKeepLocal = 0x002;
constexpr uint32_t kKeepNetmail = 0x004;
constexpr uint32_t kKeepCarbonCopies = 0x008;
constexpr uint32_t kKeepExcluded = 0x010;
constexpr uint32_t kKeepUnlinkedBaseType = 0x020;
constexpr uint32_t kKeepUnknownTags = 0x080;
constexpr uint32_t kKeepOtherKinds = 0x100;
constexpr uint32_t kKeepEverything = 0x200;
constexpr uint32_t kHandOverAppends = 0x400;
constexpr uint32_t kDeleteAfterHandOver = 0x800;

// LinkAreaKinds bits.
constexpr uint32_t kLinkEchomail = 0x1;
constexpr uint32_t kLinkLocal = 0x2;
constexpr uint32_t kLinkNetmail = 0x4;
constexpr uint32_t kLinkCarbonCopies = 0x8;

// Fills the areas-to-link list (from "/E" or the import list) and the lists
// of the switches that name bases; false when there is nothing to link.
bool CollectAreas();

struct LinkChoice {
  LinkMode mode = LinkMode::kReplyIds;
  LinkOptions options;
};

// The mode and link options of a tag (upper case) by the AreaID patterns of
// the "ExcludeLink", "KludgeLink" and "SubjLink" blocks: the heaviest hit
// wins, ties going to ExcludeLink, then KludgeLink; no hit gives the top-level
// options and mode 0.
LinkChoice SelectLinkOptions(const std::string& tag);

// The weight of the pattern's hit on tag (upper case): the characters of the
// matching text that are neither "*" nor "?"; -1 when the pattern misses.
int32_t PatternWeight(std::string_view tag, std::string_view pattern);

struct AreaDecision {
  LinkMode mode = LinkMode::kSkip;
  int32_t position = -1;   // 1-based position in g_areaList, -1 when unknown
  LinkOptions options;     // the top-level record unless a pattern chose one
};

// Decides one entry of the areas-to-link list: looks the tag up, marks the
// area visited, writes the message of a skipped area and adds the tag to the
// keep list when ImportKeep says so.
AreaDecision DecideArea(const std::string& entry);

// Adds tag to the keep list unless it is in it already.
void KeepTag(const std::string& tag);

// Decides and links one entry of the areas-to-link list; returns the
// linker's outcome (kDone also when the area was skipped).
LinkOutcome LinkAreaEntry(const std::string& entry);

// Rewrites, hands over or deletes the import list after the area loop;
// nothing when "/E" or a switch that names bases was given or ImportKeep has
// 0x200.
void FinishImportList();

// True when one of the switches that name areas ("/E") or bases (the format
// table's) is present.
bool AreaSwitchesPresent();

}  // namespace qm
