// base_snapshots.h -- quillmar.chg, the record of what each area's message
// base looked like after the last run, so that a run can link only the
// areas whose base changed since ("/CHANGED"), with no list from the tosser.
// Kept beside the area index in a file of its own: quillmar.idx keeps its
// format for the programs that read it, and this record covers every base
// format whether or not the area index is used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// A message base as a few stat calls see it. Two snapshots are equal when
// nothing was added, removed or rewritten in between.
struct BaseSnapshot {
  uint8_t baseType = 0;
  // JAM: .jhr, .jdx; Squish: .sqd, .sqi. Size -1: the file is not there.
  int64_t size[2] = {-1, -1};
  int64_t modified[2] = {0, 0};   // the system's time stamp, compared only
  uint32_t modCounter = 0;        // JAM: the base header's ModCounter
  uint32_t highest = 0;           // *.MSG: the highest message number
  uint32_t count = 0;             // *.MSG: the number of messages
  bool operator==(const BaseSnapshot&) const = default;
};

class BaseSnapshots {
 public:
  enum class LoadStatus : uint8_t {
    kMissing,  // no record yet: every area counts as changed
    kRead,
    kDamaged,  // unreadable or not this format: everything counts as changed
  };

  // Reads the record file; what it held before is dropped. A damaged file
  // leaves the record empty.
  LoadStatus Load(const std::string& path);
  // The snapshot recorded for the tag (any case); null when there is none.
  const BaseSnapshot* Find(std::string_view tag) const;
  // Records the snapshot for the tag, replacing one recorded before.
  void Put(std::string_view tag, const BaseSnapshot& snapshot);
  // Whether Put changed anything since Load.
  bool Modified() const { return modified_; }
  // Writes the record to path + ".tmp" and renames it over path, so that a
  // run killed while writing leaves the old record whole. False when the
  // file could not be written (the old record then stays).
  bool Save(const std::string& path) const;

 private:
  std::vector<std::pair<std::string, BaseSnapshot>> entries_;  // upper-case tags
  bool modified_ = false;
};

// The record's file name in the base directory.
inline constexpr const char* kBaseSnapshotsName = "quillmar.chg";

}  // namespace qm
