// tosser_table.h -- the tossers whose configurations the program reads: per
// tosser its type code, its reader, the catalogue messages for a
// configuration that is missing or not usable, whether its path names a
// folder, where it leaves the list of areas that received mail, and the name
// of its file. A new tosser is one more row.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "areas/tosser_areas.h"

namespace qm {

// The file a tosser writes the tags of the areas that received mail into,
// unless its configuration names another.
inline constexpr const char* kImportListFileName = "import.jam";

// The default names of the text configurations (the record files' names
// sit with their layouts, in the *_format.h headers).
inline constexpr char kAreasBbsFileName[] = "areas.bbs";
inline constexpr char kCrashMailFileName[] = "crashmail.prefs";

// Where a tosser's list of areas with new mail lies.
enum class ImportListPlace : uint8_t {
  kInFolder,        // in the folder the tosser path names
  kBesideFile,      // beside the configuration file when the path names a file
                    // that opens, else in the path taken as a folder
  kImportLogOrBeside,  // the configuration's own import log; without one,
                       // beside the configuration file
};

using TosserReader = AreasResult (*)(const std::string& path, TosserAreas& out);

struct TosserKind {
  int32_t type;              // the TosserType setting
  const char* name;
  TosserReader read;
  // Catalogue messages for result 1 (the configuration failed to open) and
  // result 2 (it is there but not usable).
  int32_t missingMessage;
  int32_t notUsableMessage;
  // The tosser path names the folder of the configuration (or, for the
  // registry source, nothing) and is used with a trailing separator.
  bool pathNamesFolder;
  ImportListPlace importList;
  // The file the reader looks for in a folder the tosser path names;
  // nullptr where the path names the file itself (fidoconfig) or there is
  // no file (the registry).
  const char* fileName;
};

// Every tosser, in type order.
std::span<const TosserKind> TosserKinds();
// The row of a TosserType value; nullptr for a type without a reader.
const TosserKind* FindTosserKind(int32_t type);

// The import list of a tosser whose configuration was read from tosserPath
// (as the run settled it); importLogName is what the configuration named
// (TosserAreas::importLogName). May open tosserPath to see whether it is a file.
std::string ImportListPath(const TosserKind& kind, const std::string& tosserPath,
                           const std::string& importLogName);

}  // namespace qm
