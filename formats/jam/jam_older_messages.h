// jam_older_messages.h -- the JAM side of LinkOlderParents: the headers of
// the messages before the window read for their identifiers, a message
// located by its number, and a reply joined to its parent's stored chain
// (ReplyTo, the predecessor's Reply1st or ReplyNext).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/jam/jam_linker.h"
#include "linking/older_parents.h"

namespace qm {

class JamOlderMessages : public OlderMessages {
 public:
  explicit JamOlderMessages(JamBase& base) : base_(base) {}

  void BeginOlder(int64_t older) override;
  std::unique_ptr<OlderEntryReader> OpenOlderScan(int64_t from, int64_t to, uint32_t wants,
                                                  std::span<const std::string> gates) override;
  // A message of a window out of number order (a damaged base) is found
  // through the index alone, by its number less BaseMsgNum.
  bool LooksUpUnsortedWindow() const override { return false; }
  void BeginAttach() override;
  void EndAttach() override;
  Lookup FindOlder(uint32_t number, uint32_t& identity) override;
  bool ReadStoredLinks(uint32_t identity, uint32_t number, StoredLinks& out) override;
  bool AttachReply(const OlderAttach& attach, OlderParents& older, RunWrites& writes) override;

 private:
  bool ReadFixed(uint32_t headerOffset, uint8_t* bytes);
  bool SetField(uint32_t headerOffset, int32_t number, size_t fieldOffset, uint32_t value,
                RunWrites& writes);

  JamBase& base_;
  int64_t entries_ = 0;
  int64_t headerSize_ = 0;
  uint32_t baseNumber_ = 0;      // the base header's BaseMsgNum
  int32_t headerWindow_ = 0;     // the files' read windows outside the attaches
  int32_t indexWindow_ = 0;
};

}  // namespace qm
