// squish_older_messages.h -- the Squish side of LinkOlderParents: the frames
// of the messages before the window read for their identifiers, a message
// located by its UMSGID, and a reply listed in its parent's replies[].
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/squish/squish_linker.h"
#include "linking/older_parents.h"

namespace qm {

class SquishOlderMessages : public OlderMessages {
 public:
  explicit SquishOlderMessages(SquishBase& base) : base_(base) {}

  void BeginOlder(int64_t older) override;
  std::unique_ptr<OlderEntryReader> OpenOlderScan(int64_t from, int64_t to, uint32_t wants,
                                                  std::span<const std::string> gates) override;
  void BeginAttach() override;
  void EndAttach() override;
  Lookup FindOlder(uint32_t number, uint32_t& identity) override;
  bool ReadStoredLinks(uint32_t identity, uint32_t number, StoredLinks& out) override;
  bool ReadAttachParent(uint32_t identity, uint32_t number, StoredLinks& out) override;
  bool AttachReply(const OlderAttach& attach, OlderParents& older, RunWrites& writes) override;

  // Set by a scan that saw the older entries' UMSGIDs out of order.
  void SawUnsortedIndex() { indexUnsorted_ = true; }

 private:
  using FrameBytes = uint8_t[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4];

  SquishBase& base_;
  int64_t entries_ = 0;
  int64_t older_ = 0;
  int64_t dataSize_ = 0;
  // The older entries' UMSGIDs do not ascend (set by either scan thread).
  std::atomic<bool> indexUnsorted_ = false;
  int32_t scans_ = 0;            // searches of such an index entry by entry
  int32_t dataWindow_ = 0;       // the files' read windows outside the attaches
  int32_t indexWindow_ = 0;
};

}  // namespace qm
