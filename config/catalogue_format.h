// catalogue_format.h -- layout of the message catalogue file (quillmar.lng),
// shared by the loader, the catalogue compiler and the test writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm {

// Header: a length-prefixed signature (28 bytes), Count (u16), DataSize (u16).
// Then Count index entries of Number (u16) and Offset (u16, 1 = first byte of
// the data area), then DataSize bytes of length-prefixed texts. The file is
// exactly kCatalogueHeaderSize + 4 * Count + DataSize bytes long.
inline constexpr std::string_view kCatalogueSignature{"\x1b(ad) Language file v0.0.1/a", 28};
constexpr size_t kCatalogueSignatureSize = 28;
constexpr size_t kCatalogueCountOffset = 28;
constexpr size_t kCatalogueDataSizeOffset = 30;
constexpr size_t kCatalogueHeaderSize = 32;
constexpr size_t kCatalogueEntrySize = 4;
constexpr size_t kCatalogueMaxText = 255;
constexpr uint32_t kCatalogueMaxCount = 0xFFFF;
constexpr uint32_t kCatalogueMaxDataSize = 0xFFFF;

}  // namespace qm
