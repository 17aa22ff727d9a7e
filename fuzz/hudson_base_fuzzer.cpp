// hudson_base_fuzzer.cpp -- one board of a Hudson base linked from hostile
// files: only the ReplyTo and SeeAlso words of header records may change,
// every other byte of the five files stays, and a second run by reply
// identifiers changes nothing.
// Input: a control word (4 bytes: mode, depth, option bits, LinkOlderParents,
// and in the top byte the board, 1 to 4), then MSGINFO, MSGIDX, MSGHDR,
// MSGTXT and MSGTOIDX (after part separators).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/hudson/hudson_format.h"
#include "formats/hudson/hudson_linker.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_link.h"
#include "linking/link_options.h"
#include "testing/hudson_base_writer.h"
#include "testing/jam_base_writer.h"

namespace {

using namespace qm;

constexpr std::array<const char*, 5> kFiles = {kHudsonInfoName, kHudsonIndexName,
                                               kHudsonHeaderName, kHudsonTextName,
                                               kHudsonToIndexName};
constexpr size_t kHeaderPart = 2;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "hudson_base_fuzzer: %s\n", what);
  std::abort();
}

// Whether byte i of MSGHDR may change: it is one of a header's link words.
bool Writable(size_t i) {
  const HudsonGeometry& geometry = GeometryOf(HudsonLayout::kHudson);
  const size_t at = i % geometry.headerSize;
  return at >= geometry.linkFieldsOffset && at < geometry.linkFieldsOffset + 2 * geometry.linkFieldWidth;
}

std::string Path(const std::string& folder, const char* name) {
  return testing::HudsonPath(folder, HudsonLayout::kHudson, name);
}

void Link(const std::string& folder, uint16_t board, const fuzz::FuzzLink& link, bool older) {
  LinkContext context = fuzz::QuietContext(older);
  (void)LinkHudsonArea(folder, HudsonLayout::kHudson, board, link.mode, link.options, context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t control = fuzz::TakeWord(data, size);
  const auto parts = fuzz::SplitParts(data, size, kFiles.size());
  fuzz::ClearScratchFolder();
  const std::string folder = fuzz::ScratchFolder();
  for (size_t f = 0; f < kFiles.size(); ++f) {
    fuzz::WriteScratchFile(HudsonFileName(HudsonLayout::kHudson, kFiles[f]), parts[f]);
  }

  const fuzz::FuzzLink link = fuzz::LinkOfControl(control);
  const bool older = fuzz::OlderParentsOfControl(control);
  const auto board = static_cast<uint16_t>(1 + ((control >> 24) & 3));

  Link(folder, board, link, older);
  for (size_t f = 0; f < kFiles.size(); ++f) {
    const std::string after = testing::ReadJamFileBytes(Path(folder, kFiles[f]));
    if (after.size() != parts[f].size()) Fail("a file changed its size");
    if (f != kHeaderPart) {
      if (after != parts[f]) Fail("a file other than MSGHDR changed");
      continue;
    }
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] != parts[f][i] && !Writable(i)) Fail("a byte outside the link words changed");
    }
  }
  if (link.mode == LinkMode::kReplyIds && (link.options.Options & kLinkUnlinkedBySubject) == 0) {
    const std::string headers = testing::ReadJamFileBytes(Path(folder, kHudsonHeaderName));
    Link(folder, board, link, older);
    if (testing::ReadJamFileBytes(Path(folder, kHudsonHeaderName)) != headers) {
      Fail("a second run wrote");
    }
  }
  return 0;
}
