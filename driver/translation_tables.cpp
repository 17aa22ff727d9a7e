// translation_tables.cpp -- reads quillmar.xlt: "NAME <128 characters>" lines,
// ";" comments; the lists always end with an "UNKNOWN" table.
#include "driver/translation_tables.h"

#include "driver/file_locations.h"
#include "support/buffered_file.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {

TranslationTables g_translationTables;

namespace {

constexpr int32_t kXltBufferSize = 2048;

std::string IdentityTable() {
  std::string table(kTranslationTableSize, '\0');
  for (size_t i = 0; i < kTranslationTableSize; ++i) table[i] = static_cast<char>(128 + i);
  return table;
}

}  // namespace

std::string TranslationTablesPath() { return SettleFileLocations().translationTablesPath; }

void LoadTranslationTables(const std::string& path) {
  g_translationTables = TranslationTables{};
  // The last line that named a table: was it "UNKNOWN" as written, and was
  // its table taken? Only then does the file itself end the lists.
  bool endsWithUnknown = false;

  LineFile file;
  if (file.Open(kOpenConfigShared, path, 1, kXltBufferSize).Ok()) {
    std::string line;
    while (!file.AtEnd()) {
      file.ReadLine(line);
      if (line.empty() || line[0] == ';') continue;
      std::string name = WordAt(line, "", 1);
      std::string rest = TrimLeft(TrimRight(RestAfterWord(line, "", 1)));
      bool taken = rest.size() == kTranslationTableSize;
      if (taken) {
        g_translationTables.Names.push_back(UpperCase(name));
        g_translationTables.Tables.push_back(rest);
      }
      endsWithUnknown = taken && name == kUnknownCharset;
    }
    file.Close();
  }

  // A last "UNKNOWN" line whose table has the wrong length still gets the
  // identity table, so the fallback entry always exists.
  if (!endsWithUnknown) {
    g_translationTables.Names.push_back(kUnknownCharset);
    g_translationTables.Tables.push_back(IdentityTable());
  }
}

}  // namespace qm
