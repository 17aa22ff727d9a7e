// squish_reader_fuzzer.cpp -- the Squish reader on hostile files: the base
// header, every message frame the index names with its control information
// and the identifiers in it, and the start search, without linking.
// Input: a control word (4 bytes, the low byte the start search's days), then the
// data file and (after the part separator) the index file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fuzz/fuzz_input.h"
#include "linking/link_options.h"
#include "linking/reply_ids.h"
#include "formats/squish/squish_format.h"
#include "formats/squish/squish_linker.h"
#include "support/buffered_file.h"
#include "testing/link_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  const uint32_t control = fuzz::TakeWord(data, size);
  const auto parts = fuzz::SplitParts(data, size, 2);
  const std::string dataName = fuzz::WriteScratchFile("reader.sqd", parts[0]);
  const std::string indexName = fuzz::WriteScratchFile("reader.sqi", parts[1]);

  static testing::LinkRun run;
  LinkContext context = run.Context("FUZZ");
  SquishBase base(context);
  base.dataName = dataName;
  base.indexName = indexName;
  // Small windows, so that frames and control information cross them.
  if (!base.index.Open(kOpenReadShared, indexName, 1, 64).Ok()) return 0;
  if (!base.data.Open(kOpenRead, dataName, 1, 512).Ok()) {
    base.index.Close();
    return 0;
  }
  uint8_t headerBytes[kSquishBaseHeaderSize];
  const int64_t got = base.data.Read(headerBytes, kSquishBaseHeaderSize);
  SquishBaseHeader header;
  std::string err;
  if (ParseSquishBaseHeader(std::span<const uint8_t>(headerBytes, static_cast<size_t>(got)), header,
                            &err)) {
    const uint32_t wants = kWantMsgId | kWantReplyId | kWantRfcMessageId | kWantRfcReferences |
                           kWantRfcInReplyTo | kUseRfcIds;
    SeekSquishEntry(base, 0);
    SquishMessage message;
    SquishRead read;
    while ((read = ReadSquishMessage(base, message, true, err)) != SquishRead::kEnd) {
      if (read != SquishRead::kMessage) continue;
      (void)SquishStampSeconds(message.xmsg.date_written);
      ReplyIdentifiers ids;
      ParseControlInfo(std::span<const uint8_t>(base.control.data(), message.controlLength), ids,
                       wants, {});
    }
    std::optional<StartCache> renewed;
    (void)FindSquishStart(base, static_cast<int32_t>(control & 0xFF), renewed);
  }
  base.data.Close();
  base.index.Close();
  return 0;
}
