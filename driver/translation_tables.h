// translation_tables.h -- loading the charset tables of quillmar.xlt, once at
// start-up.
#pragma once

#include <string>

#include "linking/charset_tables.h"

namespace qm {

extern TranslationTables g_translationTables;

// Replaces g_translationTables with the tables of the file at path (a missing
// file gives only the "UNKNOWN" identity table).
void LoadTranslationTables(const std::string& path);

// The file the program loads: program directory + "quillmar.xlt".
std::string TranslationTablesPath();

}  // namespace qm
