// tosser_areas.h -- turns the tosser's configuration into the area list.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

// Releases the area list and runs the reader of the tosser type.
// 0 = read, 1 = the configuration failed to open, 2 = not recognised.
uint8_t LoadTosserAreas(int32_t tosserType, const std::string& path);

}  // namespace qm
