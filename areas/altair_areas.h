// altair_areas.h -- the registry tree in which Altair keeps its areas, as the
// Altair reader sees it. The system's registry (altair_areas_<platform>.cpp)
// and the tests provide it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "areas/tosser_areas.h"

namespace qm {

// One subkey per area under this key of HKEY_LOCAL_MACHINE.
constexpr char kAltairAreasKey[] = "SOFTWARE\\Pyramid\\Altair\\Areas\\";

class AltairRegistry {
 public:
  virtual ~AltairRegistry() = default;
  // False where the platform has no registry at all.
  virtual bool Exists() const = 0;
  // Names (up to 255 characters) of the subkeys of key; false when the key
  // cannot be opened.
  virtual bool SubKeys(const std::string& key, std::vector<std::string>& names) = 0;
  // Raw bytes of a string value (a trailing NUL included); empty when the
  // value cannot be read.
  virtual std::string StringValue(const std::string& key, const std::string& name) = 0;
  // A 32-bit value; 0 when it cannot be read.
  virtual uint32_t NumberValue(const std::string& key, const std::string& name) = 0;
};

// The registry of the system the program runs on.
std::unique_ptr<AltairRegistry> SystemRegistry();

// Reads the areas from registry into out: read, not opened (no registry on
// this platform), or not recognised (the areas key is missing or holds no
// areas).
AreasResult ReadAltairAreas(AltairRegistry& registry, TosserAreas& out);

}  // namespace qm
