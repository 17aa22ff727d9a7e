// catalogue_writer.h -- builds message catalogue files (quillmar.lng) from
// (number, text) pairs, and reads and writes their readable source form.
// Used by the catalogue compiler, the tests and the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::testing {

struct CatalogueEntry {
  int32_t number = 0;  // 0..65535
  std::string text;    // at most 255 bytes
};

// The catalogue file for entries, index in the given order; equal texts share
// one data place. False with *error set when a number, a text or the file's
// size does not fit the format.
bool EncodeCatalogue(const std::vector<CatalogueEntry>& entries, std::string& out,
                     std::string* error);
// As above for fixtures; throws std::invalid_argument when entries do not fit.
std::string CatalogueBytes(const std::vector<CatalogueEntry>& entries);
// Writes CatalogueBytes(entries) to path; false when the file cannot be written.
bool WriteCatalogue(const std::string& path, const std::vector<CatalogueEntry>& entries);

// Source form: one entry per line, the number, blanks and the text in double
// quotes, with the escapes \" \\ \t and \xHH; blank lines and lines starting
// with "#" are comments. Errors name the line: "<name>:<line>: <message>".
bool ParseCatalogueSource(const std::string& source, const std::string& name,
                          std::vector<CatalogueEntry>& entries, std::string* error);
std::string FormatCatalogueSource(const std::vector<CatalogueEntry>& entries);

}  // namespace qm::testing
