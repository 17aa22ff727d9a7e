// tosser_table.cpp -- the table of tossers and where each one's import list
// lies.
#include "areas/tosser_table.h"

#include <array>

#include "areas/fastecho_format.h"
#include "areas/fmail_format.h"
#include "areas/gecho_format.h"
#include "areas/imail_format.h"
#include "areas/watergate_format.h"
#include "support/buffered_file.h"
#include "support/paths.h"

namespace qm {

namespace {

// Kept small because ImportListPath opens the file just to learn whether it opens, and reads
// nothing from it.
constexpr int32_t kProbeBuffer = 128;

// The message numbers are the catalogue's (named in config/messages.h, which
// this layer does not see): 22..35 pair up by tosser, CrashMail and the
// fidoconfig-style source have one message for both results.
constexpr std::array<TosserKind, 9> kTosserKinds = {{
    {kTosserFastEcho, "FastEcho", ReadFastEchoAreas, 22, 23, true, ImportListPlace::kInFolder,
     fastecho::kDefaultName},
    {kTosserGEcho, "GEcho", ReadGEchoAreas, 24, 25, true, ImportListPlace::kInFolder,
     gecho::kDefaultName},
    {kTosserAreasBbs, "areas.bbs", ReadAreasBbs, 26, 27, true, ImportListPlace::kInFolder,
     kAreasBbsFileName},
    {kTosserIMail, "IMail", ReadIMailAreas, 28, 29, true, ImportListPlace::kInFolder,
     imail::kDefaultName},
    {kTosserFMail, "FMail", ReadFMailAreas, 30, 31, true, ImportListPlace::kInFolder,
     fmail::kDefaultName},
    {kTosserWaterGate, "WaterGate", ReadWaterGateAreas, 32, 33, true, ImportListPlace::kInFolder,
     watergate::kDefaultName},
    {kTosserAltair, "Altair", ReadAltairAreas, 34, 35, true, ImportListPlace::kInFolder, nullptr},
    {kTosserCrashMail, "CrashMail", ReadCrashMailAreas, 50, 50, false,
     ImportListPlace::kBesideFile, kCrashMailFileName},
    {kTosserFidoConfig, "fidoconfig", ReadFidoConfigAreas, 51, 51, false,
     ImportListPlace::kImportLogOrBeside, nullptr},
}};

}  // namespace

std::span<const TosserKind> TosserKinds() { return kTosserKinds; }

// Compares the type field instead of indexing, so negative and too large codes simply find no row.
// The pointer refers to the constant table and stays valid for the whole run.
const TosserKind* FindTosserKind(int32_t type) {
  for (const TosserKind& kind : kTosserKinds) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

// Only builds a path and does not check that the list exists. importLogName matters for
// kImportLogOrBeside alone.
std::string ImportListPath(const TosserKind& kind, const std::string& tosserPath,
                           const std::string& importLogName) {
  switch (kind.importList) {
    case ImportListPlace::kInFolder:
      return WithTrailingSeparator(tosserPath) + kImportListFileName;
    case ImportListPlace::kBesideFile: {
      BufferedFile configuration;
      // A successful open means the path names a file: tosser/crashmail.prefs gives
      // tosser/import.jam. A folder or a missing path fails to open and is taken as a folder
      // below.
      if (configuration.Open(kOpenReadShared, tosserPath, 1, kProbeBuffer).Ok()) {
        configuration.Close();
        return DirectoryPart(tosserPath) + kImportListFileName;
      }
      return WithTrailingSeparator(tosserPath) + kImportListFileName;
    }
    case ImportListPlace::kImportLogOrBeside:
      // A configured log name is returned as it stands, not joined to the configuration's folder.
      return !importLogName.empty() ? importLogName : DirectoryPart(tosserPath) + kImportListFileName;
  }
  // Reached only by a value outside the enumeration. With no default label, compilers can warn
  // when a new place lacks its case.
  return WithTrailingSeparator(tosserPath) + kImportListFileName;
}

}  // namespace qm
