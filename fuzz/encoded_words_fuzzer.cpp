// encoded_words_fuzzer.cpp -- RFC 2047 encoded words and subject
// normalisation on hostile text. Input: an option word (4 bytes), then the
// subject, then (after the part separator) the translation pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/translation_tables.h"
#include "fuzz/fuzz_input.h"
#include "linking/subject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  static const bool loaded = [] {
    LoadTranslationTables(fuzz::ScratchFolder() + "no-such.xlt");
    return true;
  }();
  (void)loaded;
  const uint32_t options = fuzz::TakeWord(data, size);
  const auto parts = fuzz::SplitParts(data, size, 2);
  const std::string decoded = DecodeEncodedWords(parts[0], g_translationTables);
  if (decoded.size() > parts[0].size()) std::abort();  // never longer than the text
  const SubjectTranslation pairs = SplitCharPairs(parts[1]);
  std::string subject = parts[0];
  NormaliseSubject(subject, 255, options, pairs.fromList, pairs.toList, g_translationTables);
  if (subject.size() > 255) std::abort();
  return 0;
}
