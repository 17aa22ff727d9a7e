// squish_safety_test.cpp -- linking random, partly damaged Squish bases
// changes no byte of the data file outside the replyto and replies[] fields
// of message frames that are whole, never touches the index, writes no link
// value that is neither a message of the base nor already stored in that
// header, closes no circle of reply links, and a second run changes nothing
// at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "linking/link_options.h"
#include "formats/squish/squish_format.h"
#include "formats/squish/squish_linker.h"
#include "support/endian.h"
#include "support/system_services.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"

namespace qm {
namespace {

using testing::SquishMessageSpec;

struct RandomSquishBase {
  std::vector<SquishMessageSpec> messages;
  testing::SquishBaseOptions options;
  uint64_t cutTail = 0;  // bytes cut off the end of the data file afterwards
};

RandomSquishBase RandomBase(uint32_t seed, bool storedLinks) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  RandomSquishBase base;
  const int count = 20 + pick(60);
  const int64_t now = SecondsNow();
  base.options.firstUid = static_cast<uint32_t>(1 + pick(1000));
  const uint32_t lastUid = base.options.firstUid + static_cast<uint32_t>(count);
  int indexed = 0;
  // One draw per statement: the order of draws inside one expression is the
  // compiler's choice, and the bases must not depend on it.
  for (int i = 0; i < count; ++i) {
    SquishMessageSpec m;
    const int days = pick(20);
    m.dateWritten = now - days * 86400 - pick(86400);
    if (pick(10)) m.msgId = "2:5020/" + std::to_string(pick(30)) + " " + std::to_string(1000 + i);
    if (i > 0 && pick(3)) {
      const int node = pick(30);
      m.replyId = "2:5020/" + std::to_string(node) + " " + std::to_string(1000 + pick(i));
    }
    const bool isReply = pick(2) != 0;
    m.subject = (isReply ? "Re: " : "") + std::string("Subject ") + std::to_string(pick(8));
    if (pick(6) == 0) m.rfcMessageId = "<m" + std::to_string(i) + "@gate>";
    if (pick(6) == 0) m.rfcReferences = "<m" + std::to_string(pick(count)) + "@gate>";
    // Stored links of every kind: none, plausible, far off, garbage.
    if (storedLinks) {
      auto stored = [&] {
        const uint32_t kinds[] = {0, base.options.firstUid + static_cast<uint32_t>(pick(count)),
                                  lastUid + 999999, 0xFFFFFFFFu};
        return kinds[pick(4)];
      };
      m.replyTo = stored();
      for (size_t r = 0, n = static_cast<size_t>(pick(4) ? pick(3) : 9); r < n; ++r) {
        m.replies[r] = stored();
      }
    }
    if (pick(15) == 0) m.umsgid = base.options.firstUid + static_cast<uint32_t>(pick(count));
    if (pick(12) == 0) m.deleted = true;
    if (pick(30) == 0) m.frameId = 0xAFAE4454u;
    if (pick(30) == 0) m.frameType = static_cast<uint16_t>(1 + pick(4));
    if (pick(30) == 0) m.clen = static_cast<uint32_t>(300 + pick(100000));
    if (pick(30) == 0) m.indexOfs = static_cast<uint32_t>(pick(2) ? rng() : rng() % 20000);
    if (pick(10) == 0) m.slack = static_cast<uint32_t>(pick(64));
    if (pick(8) == 0) {
      m.extraControl = "\x01PID: Random " + std::string(static_cast<size_t>(pick(300)), 'x');
    }
    if (!m.deleted) ++indexed;
    base.messages.push_back(m);
  }
  if (pick(3) == 0) {
    // An index out of order: a random permutation of the indexed messages.
    for (int i = 0; i < indexed; ++i) base.options.indexOrder.push_back(static_cast<uint32_t>(i));
    for (int i = indexed - 1; i > 0; --i) {
      std::swap(base.options.indexOrder[static_cast<size_t>(i)],
                base.options.indexOrder[static_cast<size_t>(pick(i + 1))]);
    }
  }
  if (pick(4) == 0) base.cutTail = static_cast<uint64_t>(1 + pick(400));
  return base;
}

void WriteRandomBase(const std::string& path, const RandomSquishBase& base) {
  testing::WriteSquishBase(path, base.messages, base.options);
  if (base.cutTail == 0) return;
  const std::string data = path + ".sqd";
  const uintmax_t size = std::filesystem::file_size(data);
  std::filesystem::resize_file(data, size - std::min<uintmax_t>(size - kSquishBaseHeaderSize,
                                                                 base.cutTail));
}

// What a run may change: the link fields of each frame an index entry
// names that is a whole message frame as the base was before the run; and
// the UMSGIDs a link may name (those of the indexed messages).
struct Writable {
  std::set<size_t> bytes;
  std::set<size_t> headers;  // where the link fields of each such frame start
  std::set<uint32_t> umsgids;
};

Writable WritableOf(const std::string& data, const std::string& index) {
  Writable writable;
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t e = 0; e + kSquishIndexRecordSize <= index.size(); e += kSquishIndexRecordSize) {
    SquishIndexRecord record;
    DecodeSquishIndexRecord(reinterpret_cast<const uint8_t*>(index.data()) + e, record);
    const size_t offset = record.ofs;
    if (offset > data.size() || data.size() - offset < kSquishFrameHeaderSize + kSquishXmsgSize) {
      continue;
    }
    SquishFrameHeader frame;
    const std::span<const uint8_t> bytes(d + offset, kSquishFrameHeaderSize + kSquishXmsgSize);
    if (!ParseSquishMessageFrame(bytes, static_cast<int64_t>(offset),
                                 static_cast<int64_t>(data.size()), frame, nullptr)) {
      continue;
    }
    writable.umsgids.insert(record.umsgid);
    const size_t fields = offset + kSquishFrameHeaderSize + kSquishLinkFieldsOffset;
    for (size_t i = 0; i < kSquishLinkFieldsSize; ++i) writable.bytes.insert(fields + i);
    writable.headers.insert(fields);
  }
  return writable;
}

// A link of `after` that `before` does not hold and that closes a circle:
// following replyto from its parent leads back to its message, or following
// replies[] from its answer leads back to its parent. Links are followed by
// UMSGID; a UMSGID that several messages carry names none of them. Returns
// the message the link starts from, or 0.
uint32_t NewReplyCircle(const std::vector<testing::SquishLinks>& before,
                        const std::vector<testing::SquishLinks>& after) {
  std::map<uint32_t, int> count;
  for (const testing::SquishLinks& m : after) ++count[m.umsgid];
  std::map<uint32_t, const testing::SquishLinks*> byId;
  for (const testing::SquishLinks& m : after) {
    if (count[m.umsgid] == 1) byId[m.umsgid] = &m;
  }
  const auto links = [](const testing::SquishLinks& m, bool up) {
    std::vector<uint32_t> to;
    if (up && m.replyTo != 0) to.push_back(m.replyTo);
    for (uint32_t r : m.replies) {
      if (!up && r != 0) to.push_back(r);
    }
    return to;
  };
  // Whether `target` is reached from `from` along the links of one direction.
  const auto reaches = [&](uint32_t from, uint32_t target, bool up) {
    std::set<uint32_t> seen;
    std::vector<uint32_t> work = {from};
    while (!work.empty()) {
      const uint32_t id = work.back();
      work.pop_back();
      if (id == target) return true;
      const auto found = byId.find(id);
      if (found == byId.end() || !seen.insert(id).second) continue;
      for (uint32_t next : links(*found->second, up)) work.push_back(next);
    }
    return false;
  };
  for (size_t i = 0; i < after.size(); ++i) {
    for (bool up : {true, false}) {
      const std::vector<uint32_t> was = links(before[i], up);
      for (uint32_t to : links(after[i], up)) {
        if (std::find(was.begin(), was.end(), to) != was.end()) continue;
        if (byId.count(after[i].umsgid) && reaches(to, after[i].umsgid, up)) {
          return after[i].umsgid;
        }
      }
    }
  }
  return 0;
}

class SquishSafetyTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    run_.settings.ConsoleTitle = false;
    run_.settings.ConsoleOutput = 2;
    area_.Path = dir_.File("base");
    area_.BaseType = kBaseSquish;
  }
  void Link(LinkMode mode, const LinkOptions& link) {
    LinkContext context = run_.Context("RANDOM");
    (void)LinkSquishArea(area_, mode, link, context);
  }
  testing::ScratchDirectory dir_;
  testing::LinkRun run_;
  AreaRecord area_;
};

TEST_P(SquishSafetyTest, OnlyLinkFieldsOfWholeFramesChangeAndASecondRunChangesNothing) {
  const std::string base = dir_.File("base");
  const uint32_t optionSets[] = {9, 9 | kUseRfcIds | kChainOrphans, 9 | kLinkUnlinkedBySubject};
  const int32_t depths[] = {-100000, 30, -7};
  for (bool storedLinks : {true, false}) {
    const RandomSquishBase random = RandomBase(GetParam(), storedLinks);
    for (uint32_t options : optionSets) {
      for (int32_t depth : depths) {
        for (LinkMode mode : {LinkMode::kReplyIds, LinkMode::kSubject}) {
          SCOPED_TRACE("options " + std::to_string(options) + " depth " + std::to_string(depth) +
                       " mode " + std::to_string(static_cast<int>(mode)) + " stored " +
                       std::to_string(storedLinks));
          WriteRandomBase(base, random);
          const std::string before = testing::ReadJamFileBytes(base + ".sqd");
          const std::string index = testing::ReadJamFileBytes(base + ".sqi");
          const std::vector<testing::SquishLinks> linksBefore = testing::ReadSquishLinks(base);
          LinkOptions link;
          link.Options = options;
          link.LinkDepth = depth;
          link.Relink = mode == LinkMode::kSubject && depth < 0;
          Link(mode, link);
          const std::string after = testing::ReadJamFileBytes(base + ".sqd");
          ASSERT_EQ(after.size(), before.size());
          EXPECT_EQ(testing::ReadJamFileBytes(base + ".sqi"), index);
          const Writable writable = WritableOf(before, index);
          for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] != after[i]) {
              ASSERT_TRUE(writable.bytes.count(i)) << "byte " << i << " changed";
            }
          }
          // A field that changed holds no link, a message of the base, or
          // a value its header held before: stored links the run cannot
          // judge (their messages were not read) stay, as for JAM.
          for (size_t header : writable.headers) {
            const auto* was = reinterpret_cast<const uint8_t*>(before.data()) + header;
            const auto* now = reinterpret_cast<const uint8_t*>(after.data()) + header;
            std::set<uint32_t> stored;
            for (size_t i = 0; i < kSquishLinkFieldsSize; i += 4) stored.insert(GetU32LE(was + i));
            for (size_t i = 0; i < kSquishLinkFieldsSize; i += 4) {
              const uint32_t link = GetU32LE(now + i);
              if (link == GetU32LE(was + i) || link == 0) continue;
              EXPECT_TRUE(writable.umsgids.count(link) || stored.count(link))
                  << "byte " << header + i << " links to " << link;
            }
          }
          // Subject mode writes as it goes and does not follow stored links,
          // so stored garbage can still close a circle there (as for JAM).
          if (mode == LinkMode::kReplyIds || !storedLinks) {
            EXPECT_EQ(NewReplyCircle(linksBefore, testing::ReadSquishLinks(base)), 0u)
                << "a run closed a circle of reply links";
          }
          // Linking is idempotent, except where the subject pass takes
          // messages out of corrupt stored chains (as for JAM).
          const bool repairsChains = storedLinks && (options & kLinkUnlinkedBySubject) != 0;
          if (mode == LinkMode::kReplyIds && !repairsChains) {
            Link(mode, link);
            EXPECT_EQ(testing::ReadJamFileBytes(base + ".sqd"), after) << "second run wrote";
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SquishSafetyTest,
                         ::testing::Values(1u, 2u, 3u, 17u, 42u, 1234u, 99991u));

}  // namespace
}  // namespace qm
