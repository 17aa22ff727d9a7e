// catalogue_compiler.h -- builds message catalogue files (quillmar.lng) from
// (number, text) pairs, and reads and writes their readable source form.
// Used by the catalogue tool (lngtool) and the test writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct CatalogueEntry {
  int32_t number = 0;  // 0..65535
  std::string text;    // at most 255 bytes
};

// The catalogue file for entries, index in the given order; equal texts share
// one data place. False with *error set when a number, a text or the file's
// size does not fit the format.
bool EncodeCatalogue(const std::vector<CatalogueEntry>& entries, std::string& out,
                     std::string* error);

// Source form: one entry per line, the number, blanks and the text in double
// quotes, with the escapes \" \\ \t and \xHH; blank lines and lines starting
// with "#" are comments. Errors name the line: "<name>:<line>: <message>".
bool ParseCatalogueSource(const std::string& source, const std::string& name,
                          std::vector<CatalogueEntry>& entries, std::string* error);
std::string FormatCatalogueSource(const std::vector<CatalogueEntry>& entries);

}  // namespace qm
