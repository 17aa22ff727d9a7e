// charset_tables.h -- the charset tables of quillmar.xlt, as the decoder of
// RFC encoded words looks charsets up in them. The driver loads them once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qm {

// Two parallel lists: upper-case charset names and their 128-byte tables
// (byte k of a table, counted from 0, is the image of the character 128 + k).
// After loading the last entry is always a table named "UNKNOWN" (the identity
// unless the file itself ends with one), the fallback for unknown charsets.
struct TranslationTables {
  std::vector<std::string> Names;
  std::vector<std::string> Tables;
};

constexpr size_t kTranslationTableSize = 128;
inline constexpr const char* kUnknownCharset = "UNKNOWN";

}  // namespace qm
