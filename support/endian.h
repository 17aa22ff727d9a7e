// endian.h -- explicit little-endian reads and writes of fixed-width integers.
// Every binary format of the program (JAM, *.MSG, tosser files, catalogue,
// area index) goes through these; no struct is ever copied from a file.
#pragma once

#include <cstdint>

namespace qm {

inline uint16_t GetU16LE(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline int16_t GetI16LE(const uint8_t* p) { return static_cast<int16_t>(GetU16LE(p)); }

inline int32_t GetI32LE(const uint8_t* p) { return static_cast<int32_t>(GetU32LE(p)); }

inline void PutU16LE(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32LE(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

inline void PutI16LE(uint8_t* p, int16_t value) { PutU16LE(p, static_cast<uint16_t>(value)); }

inline void PutI32LE(uint8_t* p, int32_t value) { PutU32LE(p, static_cast<uint32_t>(value)); }

}  // namespace qm
