// tosser_areas.h -- turns the tosser's configuration into the area list: the
// dispatcher, the opening rule the file readers share, and one reader per
// tosser type. Readers fill a TosserAreas and report 0/1/2 and, for a file
// they do not recognise, why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Results of LoadTosserAreas and of every reader (the numbers are the run's
// documented results 0, 1 and 2).
enum class AreasStatus : uint8_t {
  kRead = 0,           // the list may still be empty
  kNotOpened = 1,      // the configuration failed to open
  kNotRecognised = 2,  // a header, signature or size check failed
};

// What a failed check found.
enum class RejectKind : uint8_t {
  kCutShort,      // the file ends inside the field or record
  kUnexpected,    // the field does not hold what the format has there
  kSizeMismatch,  // the field's count or sizes disagree with the file's size
  kNoKey,         // the registry key that holds the areas cannot be opened
  kNoAreas,       // that key has no subkeys
};

// Why a reader did not recognise its file: which record and which field
// failed which check. Field names are the format's own.
struct AreasRejection {
  std::string file;    // the file read (the registry key for Altair)
  int32_t record = 0;  // 1-based area record; 0 for the file's header; -1 none
  int64_t offset = 0;  // byte offset of the field in the file; -1 none
  std::string field;
  RejectKind kind = RejectKind::kUnexpected;
};

struct [[nodiscard]] AreasResult {
  AreasStatus status = AreasStatus::kRead;
  AreasRejection rejection;  // meaningful with kNotRecognised only

  uint8_t Code() const { return static_cast<uint8_t>(status); }
  static AreasResult Read() { return {}; }
  static AreasResult NotOpened() { return {AreasStatus::kNotOpened, {}}; }
  static AreasResult NotRecognised(std::string file, int32_t record, int64_t offset,
                                   std::string field, RejectKind kind) {
    return {AreasStatus::kNotRecognised,
            {std::move(file), record, offset, std::move(field), kind}};
  }
};

// What a reader gives back besides its result.
struct TosserAreas {
  AreaList areas;                      // in the order the reader met them
  std::string importLogName;           // fidoconfig's IMPORTLOG
  std::vector<FidoConfigNote> notes;   // includes a fidoconfig reading could not follow

  // Appends area with Visited cleared.
  void Append(const AreaRecord& area);
};

// Tosser configuration files are read through a window of this many bytes.
constexpr int32_t kTosserFileBufferSize = 2048;

// Empties out and runs the reader of the tosser type (areas/tosser_table.h)
// on path. Type codes without a reader give kRead and no areas.
AreasResult LoadTosserAreas(int32_t tosserType, const std::string& path, TosserAreas& out);

// Opens file read-only (deny none, 2048-byte window) by path as given, and
// when that fails by path + separator + defaultName; so path may name the
// file itself or the folder holding it. False when neither opens.
bool OpenTosserFile(BufferedFile& file, std::string_view path, std::string_view defaultName);

// The file a reader of the tosser type looks for at path, for the report of
// a configuration that did not open: path itself when it names a file or the
// type has no file name of its own, else path + separator + that name; empty
// for the registry (Altair) and unknown types.
std::string TosserFileLookedFor(int32_t tosserType, const std::string& path);

// The readers, one per tosser type; each appends to out.areas in the order met.
AreasResult ReadFastEchoAreas(const std::string& path, TosserAreas& out);
AreasResult ReadGEchoAreas(const std::string& path, TosserAreas& out);
AreasResult ReadAreasBbs(const std::string& path, TosserAreas& out);
AreasResult ReadIMailAreas(const std::string& path, TosserAreas& out);
AreasResult ReadFMailAreas(const std::string& path, TosserAreas& out);
AreasResult ReadWaterGateAreas(const std::string& path, TosserAreas& out);
// The system registry; path unused.
AreasResult ReadAltairAreas(const std::string& path, TosserAreas& out);
AreasResult ReadCrashMailAreas(const std::string& path, TosserAreas& out);
AreasResult ReadFidoConfigAreas(const std::string& path, TosserAreas& out);

}  // namespace qm
