// xlt_fuzzer.cpp -- the character translation file (quillmar.xlt) read from
// hostile bytes, then used to decode encoded words.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/translation_tables.h"
#include "fuzz/fuzz_input.h"
#include "linking/subject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  const std::string path =
      fuzz::WriteScratchFile("quillmar.xlt", std::string_view(reinterpret_cast<const char*>(data), size));
  LoadTranslationTables(path);
  for (std::string_view text : {"=?koi8-r?B?8NLJ18XU?= \xC0\xFF", "=?cp866?Q?=80=AF=FF?=", "=?x?b?////?="}) {
    (void)DecodeEncodedWords(text, g_translationTables);
  }
  return 0;
}
