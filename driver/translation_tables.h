// translation_tables.h -- the charset tables of quillmar.xlt, loaded once at
// start-up; the decoder of RFC encoded words looks charsets up here.
#pragma once

#include <string>
#include <string_view>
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

extern TranslationTables g_translationTables;

constexpr size_t kTranslationTableSize = 128;
inline constexpr const char* kUnknownCharset = "UNKNOWN";

// Replaces g_translationTables with the tables of the file at path (a missing
// file gives only the "UNKNOWN" identity table).
void LoadTranslationTables(const std::string& path);

// The file the program loads: the program directory's quillmar.xlt, or for an
// installed program the base directory's or the system-wide one
// (file_locations.h).
std::string TranslationTablesPath();

}  // namespace qm
