// squish_base_fuzzer.cpp -- a whole Squish base linked from hostile files:
// only the replyto and replies[] fields of whole message frames that the
// index names may change, the index never, and a second run by reply
// identifiers changes nothing.
// Input: a control word (4 bytes: mode, depth, option bits, LinkOlderParents),
// then the data file and (after the part separator) the index file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "areas/area_record.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_link.h"
#include "linking/link_options.h"
#include "formats/squish/squish_format.h"
#include "formats/squish/squish_linker.h"
#include "testing/jam_base_writer.h"

namespace {

using namespace qm;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "squish_base_fuzzer: %s\n", what);
  std::abort();
}

// Whether byte i of the data file may change in a run: it is a link field of
// a frame an index entry names and that was a whole message frame.
bool Writable(size_t i, const std::string& data, const std::string& index) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t e = 0; e + kSquishIndexRecordSize <= index.size(); e += kSquishIndexRecordSize) {
    SquishIndexRecord record;
    DecodeSquishIndexRecord(reinterpret_cast<const uint8_t*>(index.data()) + e, record);
    const size_t offset = record.ofs;
    const size_t fields = offset + kSquishFrameHeaderSize + kSquishLinkFieldsOffset;
    if (i < fields || i >= fields + kSquishLinkFieldsSize) continue;
    if (offset > data.size() || data.size() - offset < kSquishFrameHeaderSize + kSquishXmsgSize) {
      continue;
    }
    SquishFrameHeader frame;
    if (ParseSquishMessageFrame(std::span(bytes + offset, kSquishFrameHeaderSize + kSquishXmsgSize),
                                static_cast<int64_t>(offset), static_cast<int64_t>(data.size()),
                                frame, nullptr)) {
      return true;
    }
  }
  return false;
}

void Link(const std::string& base, LinkMode mode, const LinkOptions& options, bool older) {
  AreaRecord area;
  area.Tag = "FUZZ";
  area.Path = base;
  area.BaseType = kBaseSquish;
  LinkContext context = fuzz::QuietContext(older);
  (void)LinkSquishArea(area, mode, options, context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t control = fuzz::TakeWord(data, size);
  const auto parts = fuzz::SplitParts(data, size, 2);
  const std::string base = fuzz::ScratchFolder() + "base";
  fuzz::WriteScratchFile("base.sqd", parts[0]);
  fuzz::WriteScratchFile("base.sqi", parts[1]);

  const auto [mode, options] = fuzz::LinkOfControl(control);
  const bool older = fuzz::OlderParentsOfControl(control);

  Link(base, mode, options, older);
  const std::string after = testing::ReadJamFileBytes(base + ".sqd");
  if (after.size() != parts[0].size()) Fail("the data file changed its size");
  if (testing::ReadJamFileBytes(base + ".sqi") != parts[1]) Fail("the index changed");
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != parts[0][i] && !Writable(i, parts[0], parts[1])) {
      Fail("a byte outside the link fields changed");
    }
  }
  // Subject mode writes as it goes, and the subject pass of kludge mode may
  // take messages out of corrupt stored chains over more than one run; a
  // kludge run without it is final.
  if (mode == LinkMode::kReplyIds && (options.Options & kLinkUnlinkedBySubject) == 0) {
    Link(base, mode, options, older);
    if (testing::ReadJamFileBytes(base + ".sqd") != after) Fail("a second run wrote");
  }
  return 0;
}
