// base_snapshot.cpp -- a snapshot per base format: JAM and Squish by the
// size and time stamp of their two files (JAM with its ModCounter, which a
// tosser raises even when it rewrites in place within one clock tick),
// *.MSG by the numbers of its message files.
#include "driver/base_snapshot.h"

#include <cctype>
#include <string>
#include <vector>

#include "formats/jam/jam_format.h"
#include "formats/squish/squish_format.h"
#include "support/endian.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {
namespace {

void StatInto(const std::string& path, BaseSnapshot& snapshot, int slot) {
  int64_t size = -1;
  int64_t modified = 0;
  if (!fs::StatFile(NativePath(path), size, modified)) return;
  snapshot.size[slot] = size;
  snapshot.modified[slot] = modified;
}

// The base header's ModCounter; 0 when the header cannot be read.
uint32_t ReadModCounter(const std::string& headerPath) {
  fs::Handle handle;
  int64_t size = 0;
  if (!fs::OpenFile(NativePath(headerPath), fs::Access::kRead, fs::Share::kDenyNone,
                    fs::Creation::kOpenExisting, handle, size)
           .Ok()) {
    return 0;
  }
  uint8_t bytes[4] = {};
  const bool read = fs::ReadAt(handle, bytes, sizeof bytes, kJamBaseModCounterOffset) ==
                    static_cast<int64_t>(sizeof bytes);
  fs::CloseFile(handle);
  return read ? GetU32LE(bytes) : 0;
}

// "N.MSG" (any case, N decimal): N; 0 for any other name.
uint32_t MessageNumberOf(const std::string& name) {
  const size_t dot = name.size() >= 5 ? name.size() - 4 : std::string::npos;
  if (dot == std::string::npos || !EqualsIgnoreCase(name.substr(dot), ".msg")) return 0;
  uint64_t number = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    number = number * 10 + static_cast<uint64_t>(name[i] - '0');
    if (number > 0xFFFFFFFFu) return 0;
  }
  return static_cast<uint32_t>(number);
}

void CountMessages(const std::string& directory, BaseSnapshot& snapshot) {
  std::vector<fs::DirectoryEntry> entries;
  if (!fs::ListDirectory(NativePath(directory), entries)) return;
  for (const fs::DirectoryEntry& entry : entries) {
    if (entry.kind == fs::EntryKind::kDirectory) continue;
    const uint32_t number = MessageNumberOf(entry.name);
    if (number == 0) continue;
    ++snapshot.count;
    if (number > snapshot.highest) snapshot.highest = number;
  }
}

}  // namespace

std::optional<BaseSnapshot> TakeBaseSnapshot(const AreaRecord& area, const Settings& settings) {
  const std::string path =
      ExpandEnvironment(area.Path, settings.EnvOpenMark, settings.EnvCloseMark);
  BaseSnapshot snapshot;
  snapshot.baseType = area.BaseType;
  switch (area.BaseType) {
    case kBaseJam: {
      // NativePath finds the files whatever the case of the extensions.
      const std::string header = path + "." + settings.HeaderExtension;
      StatInto(header, snapshot, 0);
      StatInto(path + "." + settings.IndexExtension, snapshot, 1);
      if (snapshot.size[0] >= 0) snapshot.modCounter = ReadModCounter(header);
      return snapshot;
    }
    case kBaseSquish:
      StatInto(path + "." + kSquishDataExtension, snapshot, 0);
      StatInto(path + "." + kSquishIndexExtension, snapshot, 1);
      return snapshot;
    case kBaseMsg:
      CountMessages(WithTrailingSeparator(path), snapshot);
      return snapshot;
    default:
      return std::nullopt;
  }
}

}  // namespace qm
