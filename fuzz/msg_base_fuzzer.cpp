// msg_base_fuzzer.cpp -- a whole *.MSG directory linked from hostile files:
// only the ReplyTo and NextReply fields change, no file appears or goes,
// and a second run changes nothing.
// Input: a control word (4 bytes: mode, option bits), then up to eight
// message files 1.msg .. 8.msg between part separators.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_link.h"
#include "linking/link_options.h"
#include "formats/msg/msg_format.h"
#include "formats/msg/msg_linker.h"
#include "testing/jam_base_writer.h"

namespace {

using namespace qm;

// Writes eight numbered messages, links them as one area and compares every byte with what was
// written. A failed check aborts, which is how the fuzzing engine learns of it. The input parts
// serve as the expected content, so nothing is read back before the first link run.
constexpr size_t kFiles = 8;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "msg_base_fuzzer: %s\n", what);
  std::abort();
}

bool Writable(size_t i) {
  // Both fields are 16-bit words, so two bytes of each may differ.
  return i == kMsgReplyToOffset || i == kMsgReplyToOffset + 1 || i == kMsgNextReplyOffset ||
         i == kMsgNextReplyOffset + 1;
}

void Link(const std::string& folder, LinkMode mode, uint32_t bits) {
  AreaRecord area;
  area.Tag = "FUZZ";
  area.Path = folder;
  area.BaseType = kBaseMsg;
  LinkOptions options;
  options.Options = bits;
  LinkContext context = fuzz::QuietContext();
  (void)LinkMsgArea(area, mode, options, context);
}

std::vector<std::string> ReadAll(const std::string& folder) {
  std::vector<std::string> files;
  for (size_t n = 1; n <= kFiles; ++n) {
    files.push_back(testing::ReadJamFileBytes(folder + std::to_string(n) + ".msg"));
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t control = fuzz::TakeWord(data, size);
  const auto parts = fuzz::SplitParts(data, size, kFiles);
  fuzz::ClearScratchFolder();
  const std::string folder = fuzz::ScratchFolder() + "msg/";
  // Has to exist before the messages are written into it.
  std::filesystem::create_directories(folder);
  for (size_t n = 0; n < kFiles; ++n) {
    fuzz::WriteScratchFile("msg/" + std::to_string(n + 1) + ".msg", parts[n]);
  }
  const LinkMode mode = (control & 1) != 0 ? LinkMode::kSubject : LinkMode::kReplyIds;
  // The value 9 is set in every run and the word adds at most three option bits; its depth and
  // relink bits are not used here.
  const uint32_t bits = 9 | ((control >> 8) & (kUseRfcIds | kChainOrphans | kLinkUnlinkedBySubject));

  Link(folder, mode, bits);
  const std::vector<std::string> after = ReadAll(folder);
  // Missing parts were written as empty files, so eight are expected even for a short input.
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++count;
  }
  if (count != kFiles) Fail("a file appeared or went");
  for (size_t n = 0; n < kFiles; ++n) {
    // Equal sizes also keep the index into parts[n] in range below.
    if (after[n].size() != parts[n].size()) Fail("a message changed its size");
    for (size_t i = 0; i < after[n].size(); ++i) {
      if (after[n][i] != parts[n][i] && !Writable(i)) Fail("a byte outside the reply fields changed");
    }
  }
  // With the subject pass on, a second run is not required to leave the files alone.
  if ((bits & kLinkUnlinkedBySubject) == 0) {
    Link(folder, mode, bits);
    if (ReadAll(folder) != after) Fail("a second run wrote");
  }
  return 0;
}
