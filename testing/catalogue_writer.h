// catalogue_writer.h -- catalogue files (quillmar.lng) for fixtures, made by
// the catalogue compiler of config/.
#pragma once

#include <string>
#include <vector>

#include "config/catalogue_compiler.h"

namespace qm::testing {

using qm::CatalogueEntry;
using qm::EncodeCatalogue;
using qm::FormatCatalogueSource;
using qm::ParseCatalogueSource;

// The catalogue file for entries; throws std::invalid_argument when entries
// do not fit the format.
std::string CatalogueBytes(const std::vector<CatalogueEntry>& entries);
// Writes CatalogueBytes(entries) to path; false when the file cannot be written.
bool WriteCatalogue(const std::string& path, const std::vector<CatalogueEntry>& entries);

}  // namespace qm::testing
