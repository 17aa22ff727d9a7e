// catalogue_fuzzer.cpp -- the compiled message catalogue (quillmar.lng) read
// from hostile bytes, and texts fetched from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/catalogue.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  const std::string path =
      fuzz::WriteScratchFile("quillmar.lng", std::string_view(reinterpret_cast<const char*>(data), size));
  Catalogue catalogue;
  if (catalogue.Init(path)) {
    for (int32_t number : {-1, 0, 1, 2, 19, 499, 1000, 2000, 2090, 10014, 65535, 70000}) {
      (void)catalogue.GetMessage(number);
    }
  }
  return 0;
}
