// jam_base_fuzzer.cpp -- a whole JAM base linked from hostile files: only the
// reply fields of headers the index names and the base's ModCounter may
// change, the index never, and a second run changes nothing.
// Input: a control word (4 bytes: mode, depth, option bits), then the header
// file and (after the part separator) the index file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_link.h"
#include "formats/jam/jam_linker.h"
#include "linking/link_options.h"
#include "support/endian.h"
#include "testing/jam_base_writer.h"

namespace {

using namespace qm;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "jam_base_fuzzer: %s\n", what);
  std::abort();
}

// Whether byte i of the header file may change in a run.
bool Writable(size_t i, const std::string& index, size_t headerSize) {
  if (i >= kJamBaseModCounterOffset && i < kJamBaseModCounterOffset + 4) return true;
  for (size_t e = 0; e + kJamIndexRecordSize <= index.size(); e += kJamIndexRecordSize) {
    const uint64_t offset =
        GetU32LE(reinterpret_cast<const uint8_t*>(index.data()) + e + kJamIndexHdrOffsetOffset);
    if (offset > headerSize) continue;
    if (i >= offset + kJamReplyToOffset && i < offset + kJamReplyNextOffset + 4) return true;
  }
  return false;
}

void Link(const std::string& base, LinkMode mode, const LinkOptions& options) {
  AreaRecord area;
  area.Tag = "FUZZ";
  area.Path = base;
  area.BaseType = kBaseJam;
  LinkContext context = fuzz::QuietContext();
  (void)LinkJamArea(area, mode, options, context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t control = fuzz::TakeWord(data, size);
  const auto parts = fuzz::SplitParts(data, size, 2);
  const std::string base = fuzz::ScratchFolder() + "base";
  fuzz::WriteScratchFile("base.jhr", parts[0]);
  fuzz::WriteScratchFile("base.jdx", parts[1]);

  const auto [mode, options] = fuzz::LinkOfControl(control);

  Link(base, mode, options);
  const std::string after = testing::ReadJamFileBytes(base + ".jhr");
  if (after.size() != parts[0].size()) Fail("the header file changed its size");
  if (testing::ReadJamFileBytes(base + ".jdx") != parts[1]) Fail("the index changed");
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != parts[0][i] && !Writable(i, parts[1], parts[0].size())) {
      Fail("a byte outside the reply fields changed");
    }
  }
  // Taking messages out of stored chains for the subject pass may need more
  // than one run to repair a corrupt stored chain; every other run is final.
  if (mode == LinkMode::kSubject || (options.Options & kLinkUnlinkedBySubject) == 0) {
    Link(base, mode, options);
    if (testing::ReadJamFileBytes(base + ".jhr") != after) Fail("a second run wrote");
  }
  return 0;
}
