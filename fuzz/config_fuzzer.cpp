// config_fuzzer.cpp -- the configuration language and the settings read from
// a hostile quillmar.ini (with the shipped catalogue's key names). Inputs
// that could reach #EXIT are passed over: it ends the process by design.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/catalogue.h"
#include "config/read_settings.h"
#include "config/settings.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  static Catalogue catalogue;
  static const bool loaded = catalogue.Init(QM_FUZZ_CATALOGUE);
  if (!loaded) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper.find("EXIT") != std::string::npos) return 0;
  const std::string path = fuzz::WriteScratchFile("quillmar.ini", text);
  Settings settings;
  (void)ReadSettings(settings, catalogue, fuzz::ScratchFolder(), path);
  return 0;
}
