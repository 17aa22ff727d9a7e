// import_list_fuzzer.cpp -- the list of areas that received mail
// (import.jam) read from hostile bytes, decided against a known area list,
// and rewritten.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "areas/area_record.h"
#include "areas/tosser_areas.h"
#include "config/area_index.h"
#include "driver/area_dispatch.h"
#include "driver/run_state.h"
#include "fuzz/fuzz_input.h"

// Feeds the input to the import list code as a file, against two areas set up once per process.
// Collected entries are each decided, with the decisions ignored, and the list is finished even
// when collecting fails. The run state is global, so its lists are emptied before each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  // Runs at the first input only; each area gets its own empty index entry, which keeps both lists
  // the same length.
  static const bool prepared = [] {
    g_areaList.clear();
    AreaRecord jam;
    jam.Tag = "FIDO.ONE";
    jam.Path = fuzz::ScratchFolder() + "one";
    jam.BaseType = kBaseJam;
    g_areaList.push_back(jam);
    AppendEmptyIndexEntry(g_areaIndex);
    AreaRecord local = jam;
    local.Tag = "LOCAL.TWO";
    local.Kind = kKindLocal;
    g_areaList.push_back(local);
    AppendEmptyIndexEntry(g_areaIndex);
    g_settings.ImportKeep = kKeepUnknownTags | kKeepExcluded;
    return true;
  }();
  (void)prepared;
  g_run.ImportListPath = fuzz::WriteScratchFile(
      "import.jam", std::string_view(reinterpret_cast<const char*>(data), size));
  g_run.AreasToLink.clear();
  g_run.KeepList.clear();
  if (CollectAreas()) {
    for (const std::string& entry : g_run.AreasToLink) (void)DecideArea(entry);
  }
  FinishImportList();
  return 0;
}
