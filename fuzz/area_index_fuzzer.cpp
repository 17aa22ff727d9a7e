// area_index_fuzzer.cpp -- the area index (quillmar.idx) read from hostile
// bytes beside a sound areas.bbs of three areas, then written back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "areas/tosser_areas.h"
#include "config/area_index.h"
#include "fuzz/fuzz_input.h"
#include "testing/tosser_writers.h"

// Each input becomes the index file, which is loaded against a fixed list of three areas, queried
// by position and saved again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  // Static, so the configuration is written once per process and later inputs reuse it.
  static const std::string tosserPath = testing::WriteTosserConfiguration(
      kTosserAreasBbs, fuzz::ScratchFolder(),
      {{"FIDO.ONE", fuzz::ScratchFolder() + "one"},
       {"FIDO.TWO", fuzz::ScratchFolder() + "two"},
       {"LOCAL.THREE", fuzz::ScratchFolder() + "three", kKindLocal}});
  fuzz::WriteScratchFile("quillmar.idx", std::string_view(reinterpret_cast<const char*>(data), size));
  AreaIndexLists index;
  TosserAreas tosser;
  (void)LoadTosserAreas(kTosserAreasBbs, tosserPath, tosser);
  LoadAreaIndex(index, tosser.areas, fuzz::ScratchFolder(), true);
  // With three areas, position 4 is out of range whether counting starts at 0 or 1.
  for (int32_t position = 0; position <= 4; ++position) (void)GetStartCache(index, position);
  (void)SaveAreaIndex(index, tosser.areas, fuzz::ScratchFolder(), true);
  return 0;
}
