// tosser_areas.h -- turns the tosser's configuration into the area list: the
// dispatcher, the opening rule the file readers share, and one reader per
// tosser type. Readers append to g_areaList and report 0/1/2, nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "areas/area_record.h"
#include "areas/fidoconfig_lines.h"

namespace qm {

class BufferedFile;

// Tosser type codes (the TosserType setting).
enum TosserType : int32_t {
  kTosserFastEcho = 0,
  kTosserGEcho = 1,
  kTosserAreasBbs = 2,
  kTosserIMail = 3,
  kTosserFMail = 4,
  kTosserWaterGate = 5,
  kTosserAltair = 6,
  kTosserCrashMail = 7,
  kTosserFidoConfig = 8,
};

// Results of LoadTosserAreas and of every reader.
enum TosserResult : uint8_t {
  kAreasRead = 0,           // the list may still be empty
  kAreasNotOpened = 1,      // the configuration failed to open
  kAreasNotRecognised = 2,  // a header, signature or size check failed
};

// Tosser configuration files are read through a window of this many bytes.
constexpr int32_t kTosserFileBufferSize = 2048;

// Empties g_areaList and g_importLogName and runs the reader of the tosser
// type on path. Type codes without a reader give kAreasRead and no areas.
uint8_t LoadTosserAreas(int32_t tosserType, const std::string& path);

// Opens file read-only (deny none, 2048-byte window) by path as given, and
// when that fails by path + separator + defaultName; so path may name the
// file itself or the folder holding it. False when neither opens.
bool OpenTosserFile(BufferedFile& file, std::string_view path, std::string_view defaultName);

// Appends area to g_areaList with Visited cleared.
void AppendArea(const AreaRecord& area);

// The readers, one per tosser type; each appends in the order met.
uint8_t ReadFastEchoAreas(const std::string& path);
uint8_t ReadGEchoAreas(const std::string& path);
uint8_t ReadAreasBbs(const std::string& path);
uint8_t ReadIMailAreas(const std::string& path);
uint8_t ReadFMailAreas(const std::string& path);
uint8_t ReadWaterGateAreas(const std::string& path);
uint8_t ReadAltairAreas(const std::string& path);  // the system registry; path unused
uint8_t ReadCrashMailAreas(const std::string& path);
uint8_t ReadFidoConfigAreas(const std::string& path);

// What the last fidoconfig reading could not follow (includes refused or
// missing); emptied by LoadTosserAreas.
extern std::vector<FidoConfigNote> g_fidoConfigNotes;

}  // namespace qm
