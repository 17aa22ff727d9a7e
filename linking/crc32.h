// crc32.h -- the CRC-32 every identifier and subject key is made with: the
// standard reflected CRC-32 (polynomial 0xEDB88320, as in zip and Ethernet).
#pragma once

#include <cstdint>
#include <string_view>

namespace qm {

// CRC-32 of the bytes of text: initial value all ones, result complemented.
// The CRC of the empty text is 0.
uint32_t Crc32Of(std::string_view text);

}  // namespace qm
