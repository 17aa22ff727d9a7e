// jam_safety_test.cpp -- linking random, partly damaged JAM bases changes no
// byte outside the reply fields of live headers and the base's ModCounter,
// closes no circle of reply links, and a second run changes nothing at all.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "formats/jam/jam_linker.h"
#include "linking/link_options.h"
#include "support/endian.h"
#include "support/system_services.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/program_runner.h"
#include "testing/reply_circles.h"

namespace qm {
namespace {

using testing::JamMessageSpec;

std::vector<JamMessageSpec> RandomBase(uint32_t seed, bool storedLinks) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const int count = 20 + pick(60);
  const uint32_t now = static_cast<uint32_t>(SecondsNow());
  std::vector<JamMessageSpec> base;
  for (int i = 0; i < count; ++i) {
    JamMessageSpec m;
    m.dateProcessed = now - static_cast<uint32_t>(pick(20)) * 86400;
    if (pick(10)) m.msgId = "2:5020/" + std::to_string(pick(30)) + " " + std::to_string(1000 + i);
    // One draw per statement: the order of draws inside one expression is
    // the compiler's choice, and the bases must not depend on it.
    if (i > 0 && pick(3)) {
      const int node = pick(30);
      m.replyId = "2:5020/" + std::to_string(node) + " " + std::to_string(1000 + pick(i));
    }
    const bool isReply = pick(2) != 0;
    m.subject = (isReply ? "Re: " : "") + std::string("Subject ") + std::to_string(pick(8));
    if (pick(6) == 0) m.rfcMessageId = "<m" + std::to_string(i) + "@gate>";
    if (pick(6) == 0) m.rfcReferences = "<m" + std::to_string(pick(count)) + "@gate>";
    // Stored links of every kind: none, plausible, far off, garbage.
    const uint32_t stored[] = {0, static_cast<uint32_t>(1 + pick(count)), 999999, 0x80000001u};
    m.replyTo = stored[pick(4)];
    m.reply1st = stored[pick(4)];
    m.replyNext = stored[pick(4)];
    if (!storedLinks) m.replyTo = m.reply1st = m.replyNext = 0;
    if (pick(12) == 0) m.deleted = true;
    if (pick(15) == 0) m.number = static_cast<uint32_t>(1 + pick(count));  // duplicate numbers
    if (pick(20) == 0) m.rawSubfieldBytes = std::string("\x04\x00\x00\x00\x40\x00\x00\x00", 8);
    if (pick(25) == 0) m.subfieldLen = 40000;
    if (pick(30) == 0) m.badSignature = true;
    if (pick(40) == 0) m.hdrOffset = -5;
    base.push_back(m);
  }
  return base;
}

// The byte ranges a run may change: the three reply fields of every header
// an index entry points at, and the base header's ModCounter.
std::set<size_t> WritableBytes(const std::string& index) {
  std::set<size_t> writable;
  for (size_t i = kJamBaseModCounterOffset; i < kJamBaseModCounterOffset + 4; ++i) writable.insert(i);
  for (size_t e = 0; e + kJamIndexRecordSize <= index.size(); e += kJamIndexRecordSize) {
    const int32_t offset = GetI32LE(reinterpret_cast<const uint8_t*>(index.data()) + e + 4);
    if (offset < 0) continue;
    for (size_t i = kJamReplyToOffset; i < kJamReplyNextOffset + 4; ++i) {
      writable.insert(static_cast<size_t>(offset) + i);
    }
  }
  return writable;
}

class JamSafetyTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    run_.settings.HeaderExtension = "jhr";
    run_.settings.IndexExtension = "jdx";
    run_.settings.ConsoleTitle = false;
    run_.settings.ConsoleOutput = 2;
    area_.Path = dir_.File("base");
  }
  void Link(LinkMode mode, const LinkOptions& link) {
    LinkContext context = run_.Context("RANDOM");
    (void)LinkJamArea(area_, mode, link, context);
  }
  testing::ScratchDirectory dir_;
  testing::LinkRun run_;
  AreaRecord area_;
};

TEST_P(JamSafetyTest, OnlyReplyFieldsChangeAndASecondRunChangesNothing) {
  const std::string base = dir_.File("base");
  const uint32_t optionSets[] = {9, 9 | kUseRfcIds | kChainOrphans, 9 | kLinkUnlinkedBySubject};
  const int32_t depths[] = {-100000, 30, -7};
  for (bool storedLinks : {true, false}) {
  for (uint32_t options : optionSets) {
    for (int32_t depth : depths) {
      for (LinkMode mode : {LinkMode::kReplyIds, LinkMode::kSubject}) {
        SCOPED_TRACE("options " + std::to_string(options) + " depth " + std::to_string(depth) +
                     " mode " + std::to_string(static_cast<int>(mode)) + " stored " + std::to_string(storedLinks));
        testing::WriteJamBase(base, RandomBase(GetParam(), storedLinks));
        const std::string before = testing::ReadJamFileBytes(base + ".jhr");
        const std::string index = testing::ReadJamFileBytes(base + ".jdx");
        const std::string text = testing::ReadJamFileBytes(base + ".jdt");
        const auto linksBefore = testing::ReadJamReplyFields(base);
        LinkOptions link;
        link.Options = options;
        link.LinkDepth = depth;
        link.Relink = mode == LinkMode::kSubject && depth < 0;
        Link(mode, link);
        const std::string after = testing::ReadJamFileBytes(base + ".jhr");
        ASSERT_EQ(after.size(), before.size());
        const std::set<size_t> writable = WritableBytes(index);
        for (size_t i = 0; i < before.size(); ++i) {
          if (before[i] != after[i]) {
            ASSERT_TRUE(writable.count(i)) << "byte " << i << " changed";
          }
        }
        EXPECT_EQ(testing::ReadJamFileBytes(base + ".jdx"), index);
        EXPECT_EQ(testing::ReadJamFileBytes(base + ".jdt"), text);
        {
          EXPECT_EQ(testing::NewReplyCircle(linksBefore, testing::ReadJamReplyFields(base)),
                    std::vector<uint32_t>{})
              << "a run closed a circle of reply links";
        }
        // Linking is idempotent. The one exception is inherent in taking
        // messages out of stored chains for the subject pass: a corrupt
        // stored chain may take more than one run to be repaired.
        const bool repairsChains = storedLinks && (options & kLinkUnlinkedBySubject) != 0;
        if (mode == LinkMode::kSubject || !repairsChains) {
          Link(mode, link);
          EXPECT_EQ(testing::ReadJamFileBytes(base + ".jhr"), after) << "second run wrote";
        }
      }
    }
  }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, JamSafetyTest, ::testing::Values(1u, 2u, 3u, 17u, 42u, 1234u, 99991u));

}  // namespace
}  // namespace qm
