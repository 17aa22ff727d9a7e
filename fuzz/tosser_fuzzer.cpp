// tosser_fuzzer.cpp -- every tosser configuration reader on hostile bytes.
// Input: the tosser type (first byte), then the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  if (size == 0) return 0;
  // Every type with a file of its own; the registry source has none here.
  static constexpr int32_t kTypes[] = {kTosserFastEcho, kTosserGEcho,     kTosserAreasBbs,
                                       kTosserIMail,    kTosserFMail,     kTosserWaterGate,
                                       kTosserCrashMail, kTosserFidoConfig};
  const int32_t type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
  const std::string path = fuzz::WriteScratchFile(
      "tosser.cfg", std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  TosserAreas tosser;
  (void)LoadTosserAreas(type, path, tosser);
  for (const AreaRecord& area : tosser.areas) (void)FindArea(tosser.areas, area.Tag);
  return 0;
}
