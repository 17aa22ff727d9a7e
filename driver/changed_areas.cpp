// changed_areas.cpp -- the run's side of the base record: which areas
// changed, and the record kept after each area the run links.
#include "driver/changed_areas.h"

#include <optional>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "config/base_snapshots.h"
#include "config/catalogue.h"
#include "config/messages.h"
#include "driver/area_dispatch.h"
#include "driver/base_formats.h"
#include "driver/run_log.h"
#include "driver/run_state.h"
#include "driver/base_snapshot.h"
#include "support/buffered_file.h"
#include "support/command_line.h"
#include "support/text.h"

namespace qm {
namespace {

struct RecordState {
  BaseSnapshots snapshots;
  bool kept = false;  // this run reads and writes the record
};

RecordState g_record;

std::string RecordPath() { return g_run.BaseDirectory + kBaseSnapshotsName; }

bool ImportListOpens() {
  BufferedFile list;
  if (!list.Open(kOpenReadShared, g_run.ImportListPath, 1, 128).Ok()) return false;
  list.Close();
  return true;
}

// Whether the area loop would link an area of this base type and kind;
// those it would not are not listed (each would only repeat why).
bool LinkedHere(const AreaRecord& area) {
  const BaseFormat* format = FindBaseFormat(area.BaseType);
  if (format == nullptr || !format->Enabled(g_settings)) return false;
  uint32_t kindBit = 0;
  switch (area.Kind) {
    case kKindEchomail: kindBit = kLinkEchomail; break;
    case kKindLocal: kindBit = kLinkLocal; break;
    case kKindNetmail: kindBit = kLinkNetmail; break;
    case kKindCarbonCopies: kindBit = kLinkCarbonCopies; break;
    default: return false;
  }
  // "/NOATYPE" links every kind; it is applied after the areas are collected.
  return (g_settings.LinkAreaKinds & kindBit) != 0 || SwitchPresent("/NOATYPE") ||
         SwitchPresent("-NOATYPE");
}

}  // namespace

bool ChangedAreasWanted() {
  if (SwitchPresent("/CHANGED")) return true;
  return g_settings.LinkChangedAreas && !AreaSwitchesPresent() && !ImportListOpens();
}

void LoadBaseSnapshots() {
  g_record = RecordState{};
  const BaseSnapshots::LoadStatus status = g_record.snapshots.Load(RecordPath());
  g_record.kept = g_run.ChangedAreas || status != BaseSnapshots::LoadStatus::kMissing;
  if (status == BaseSnapshots::LoadStatus::kDamaged) {
    WriteLog(LOG_SCREEN | LOG_ERROR, g_catalogue.GetMessage(Message::kSnapshotsDamaged) + " " +
                                         RecordPath() +
                                         g_catalogue.GetMessage(Message::kSnapshotsDamagedEnd));
  }
}

void CollectChangedAreas() {
  size_t listed = 0;
  for (const AreaRecord& area : g_areaList) {
    if (area.Tag.empty()) continue;
    const std::optional<BaseSnapshot> now = TakeBaseSnapshot(area, g_settings);
    if (!now) continue;
    if (!LinkedHere(area)) {
      g_record.snapshots.Put(area.Tag, *now);
      continue;
    }
    const BaseSnapshot* before = g_record.snapshots.Find(area.Tag);
    if (before != nullptr && *before == *now) continue;
    g_run.AreasToLink.push_back(area.Tag);
    ++listed;
  }
  if (listed == 0) WriteLog(LOG_INFO, g_catalogue.GetMessage(Message::kNothingChanged));
}

void RecordAreaAfterLink(const std::string& entry, LinkOutcome outcome) {
  if (!g_record.kept || outcome != LinkOutcome::kDone) return;
  const int32_t position = FindArea(g_areaList, UpperCase(entry));
  if (position < 1) return;
  const AreaRecord& area = g_areaList[static_cast<size_t>(position - 1)];
  if (const std::optional<BaseSnapshot> now = TakeBaseSnapshot(area, g_settings)) {
    g_record.snapshots.Put(area.Tag, *now);
  }
}

void SaveBaseSnapshots() {
  if (!g_record.kept || !g_record.snapshots.Modified()) return;
  if (!g_record.snapshots.Save(RecordPath())) {
    WriteLog(LOG_SCREEN | LOG_ERROR,
             g_catalogue.GetMessage(Message::kSnapshotsNotWritten) + " " + RecordPath());
  }
}

}  // namespace qm
