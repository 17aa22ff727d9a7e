// reply_ids_fuzzer.cpp -- the JAM subfield walk and the reply identifier
// keys on hostile bytes. Input: a want word (4 bytes), then a subfield area.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "linking/reply_ids.h"

// Parses a subfield area into reply identifiers and passes what it finds to the key builders and
// the gate test. Results are dropped, so only a crash or a sanitizer report counts. The want word
// serves three ends: whole for the parser, its low byte as soft mask and the rest as options. The
// word 0x180 thus gives options 1, mask 0x80 and the gate list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  const uint32_t wants = fuzz::TakeWord(data, size);
  static const std::vector<std::string> gates = {"2:5020/1", "1:2/3.4", "fido.example"};
  const std::span<const std::string> gateList =
      (wants & 0x80u) != 0 ? std::span<const std::string>(gates) : std::span<const std::string>();
  ReplyIdentifiers ids;
  ParseReplyIdentifiers(std::span<const uint8_t>(data, size), ids, wants, gateList);
  const uint32_t options = wants >> 8;
  const uint32_t softMask = wants & 0xFF;
  for (std::string* text : {&ids.msgId, &ids.replyId}) {
    std::string copy = *text;
    (void)MsgIdKey(copy, options, softMask);
    // Taken afresh, so the second key starts from the parsed text whatever the first call did to
    // the copy.
    copy = *text;
    (void)MakeMsgIdKey(copy, options, softMask);
    (void)PassesGateTest(*text, gateList);
  }
  for (std::string* text : {&ids.rfcMessageId, &ids.rfcReferences, &ids.rfcInReplyTo}) {
    std::string last = RfcLastReference(*text);
    (void)RfcIdKey(last);
    std::string copy = *text;
    (void)MakeRfcIdKey(copy);
  }
  return 0;
}
