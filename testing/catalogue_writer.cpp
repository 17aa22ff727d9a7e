// catalogue_writer.cpp -- catalogue files for fixtures.
#include "testing/catalogue_writer.h"

#include <fstream>
#include <stdexcept>

namespace qm::testing {

std::string CatalogueBytes(const std::vector<CatalogueEntry>& entries) {
  std::string out, error;
  // The encoder's own error text becomes the exception's message, so a failing test tells which
  // rule the entries broke.
  if (!EncodeCatalogue(entries, out, &error)) throw std::invalid_argument(error);
  return out;
}

bool WriteCatalogue(const std::string& path, const std::vector<CatalogueEntry>& entries) {
  // Encoding comes before the file is opened, so entries that do not fit throw and leave a file
  // already at path untouched.
  std::string bytes = CatalogueBytes(entries);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace qm::testing
