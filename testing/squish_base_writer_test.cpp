// squish_base_writer_test.cpp -- the Squish fixture writer lays out what the
// format says: base header, frame chains, control information, index.
#include "testing/squish_base_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "support/endian.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"

namespace qm::testing {
namespace {

TEST(SquishBaseWriter, WritesFramesChainsAndIndex) {
  ScratchDirectory dir;
  const std::string base = dir.File("echo");
  std::vector<SquishMessageSpec> messages = UnlinkedSquishThread(1709214358);
  messages[1].deleted = true;
  messages[2].replyTo = 1;
  messages[2].replies[0] = 7;
  WriteSquishBase(base, messages, SquishBaseOptions{5, {1, 0}});

  const std::string data = ReadJamFileBytes(base + ".sqd");
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  SquishBaseHeader header;
  std::string err;
  ASSERT_TRUE(ParseSquishBaseHeader(std::span<const uint8_t>(d, data.size()), header, &err)) << err;
  EXPECT_EQ(header.num_msg, 2u);
  EXPECT_EQ(header.uid, 8u);
  EXPECT_EQ(header.end_frame, data.size());
  EXPECT_EQ(header.begin_frame, kSquishBaseHeaderSize);

  // Message chain: first -> third; free chain: the second alone.
  SquishFrameHeader first;
  SquishFrameHeader freed;
  SquishFrameHeader third;
  DecodeSquishFrameHeader(d + header.begin_frame, first);
  DecodeSquishFrameHeader(d + header.free_frame, freed);
  DecodeSquishFrameHeader(d + first.next_frame, third);
  EXPECT_EQ(freed.frame_type, kSquishFrameFree);
  EXPECT_EQ(freed.next_frame, 0u);
  EXPECT_EQ(third.prev_frame, header.begin_frame);
  EXPECT_EQ(header.last_frame, first.next_frame);
  const std::string control(data.substr(header.begin_frame + kSquishFrameHeaderSize + kSquishXmsgSize,
                                        first.clen));
  EXPECT_EQ(control, std::string("\x01MSGID: 2:5020/1 00000001", 26));

  // The index is in the order asked for; the freed message has no entry.
  EXPECT_EQ(DescribeSquishLinks(ReadSquishLinks(base)), "7>1:7 5>0");
}

TEST(SquishBaseWriter, WritesDamageAsGiven) {
  ScratchDirectory dir;
  const std::string base = dir.File("bad");
  std::vector<SquishMessageSpec> messages(4);
  messages[0].frameId = 0x12345678;
  messages[1].clen = 100000;
  messages[2].indexOfs = 3;
  WriteSquishBase(base, messages);
  // Only the untouched message reads as a message.
  EXPECT_EQ(DescribeSquishLinks(ReadSquishLinks(base)), "4>0");
}

}  // namespace
}  // namespace qm::testing
