// lngtool -- the message catalogue compiler: turns the readable source form
// into quillmar.lng and a quillmar.lng back into the source form.
//   lngtool compile SRC OUT.lng
//   lngtool decompile IN.lng OUT.txt
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/catalogue_compiler.h"

namespace {

using qm::CatalogueEntry;

// Binary mode keeps line endings as they are on disk. If the file cannot be opened, out is left
// untouched; an empty file counts as read and gives an empty string.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  out = text.str();
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so an error that appears only then, such as a full disk,
  // still reaches the state tested below.
  file.close();
  return static_cast<bool>(file);
}

// The output is opened only after the whole source has been parsed and encoded, so a faulty source
// leaves an existing catalogue as it was.
int Compile(const std::string& sourcePath, const std::string& outPath) {
  std::string source, error, bytes;
  if (!ReadWholeFile(sourcePath, source)) {
    std::cerr << "lngtool: cannot read " << sourcePath << "\n";
    return 1;
  }
  std::vector<CatalogueEntry> entries;
  // Encoding runs only when parsing succeeded, so error comes from the step that failed.
  if (!qm::ParseCatalogueSource(source, sourcePath, entries, &error) ||
      !qm::EncodeCatalogue(entries, bytes, &error)) {
    std::cerr << "lngtool: " << error << "\n";
    return 1;
  }
  if (!WriteWholeFile(outPath, bytes)) {
    std::cerr << "lngtool: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}

int Decompile(const std::string& inPath, const std::string& outPath) {
  qm::Catalogue catalogue;
  if (!catalogue.Init(inPath)) {
    std::cerr << "lngtool: " << inPath << " is not a valid catalogue\n";
    return 1;
  }
  std::vector<CatalogueEntry> entries;
  // All entries are collected in catalogue order before Close, and the text is formatted from that
  // list alone.
  for (size_t i = 0; i < catalogue.EntryCount(); ++i) {
    entries.push_back({catalogue.EntryNumber(i), catalogue.EntryText(i)});
  }
  catalogue.Close();
  if (!WriteWholeFile(outPath, qm::FormatCatalogueSource(entries))) {
    std::cerr << "lngtool: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The count is tested first, so args[0] is read only when it exists. The exit code is 0 for
  // success, 1 for a failed run and 2 for wrong usage.
  if (args.size() == 3 && args[0] == "compile") return Compile(args[1], args[2]);
  if (args.size() == 3 && args[0] == "decompile") return Decompile(args[1], args[2]);
  std::cerr << "usage: lngtool compile SOURCE OUT.lng\n"
               "       lngtool decompile IN.lng OUT.txt\n";
  return 2;
}
