// squish_older_parents.h -- completes a windowed Squish link: the window's
// messages that found no parent are looked up among the messages before the
// window, and each is listed in its parent's replies[] where a full relink
// lists it.
#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>

#include "linking/link_list.h"
#include "linking/older_parent_table.h"
#include "formats/squish/squish_linker.h"

namespace qm {

// One run over one area. Find reads the older messages once, before the
// write lock is taken; Attach writes the new links under the lock, after
// the window's own links were written back. Memory is proportional to the
// window's unlinked messages, never to the base.
class SquishOlderParents {
 public:
  // start: the window's first index entry; options: the area's option word.
  SquishOlderParents(SquishBase& base, LinkList& list, int64_t start, uint32_t options,
                     const LinkOptions& area);

  // Looks the unlinked messages' reply identifiers up in the control
  // information of the messages before the window, by the window's rules.
  // The first message in index order that carries an identifier is its
  // parent, as in a full relink. kEscape when the Escape check fired. A
  // long scan is split in two halves read side by side by two threads (see
  // ScanOlderMessages).
  LinkOutcome Find();

  // Gives each reply whose parent was found its replyto, and lists it in
  // the parent's replies[] behind the replies that come before it in the
  // index, and logs how many were linked and how many have no parent in
  // the base. Returns the replies linked. Needs the base's write lock.
  int32_t Attach();

 private:
  using FrameBytes = uint8_t[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4];

  // What a look-up of a message by UMSGID found.
  enum class Lookup { kFound, kAbsent, kUnknown };

  LinkOutcome Scan(int64_t from, int64_t to, OlderParentTable::Finds& finds, std::stop_token stop,
                   bool watched);
  Lookup FrameOf(uint32_t umsgid, int64_t& offset);
  Lookup IndexEntryOf(uint32_t umsgid, int64_t& offset);
  Lookup ReplyToOf(uint32_t umsgid, uint32_t& replyTo);
  bool WouldCloseCircle(uint32_t up, uint32_t replyNumber);
  bool ListReply(FrameBytes& parent, const OlderParentTable::Seeker& seeker) const;
  bool AttachOne(const OlderParentTable::Seeker& seeker);

  SquishBase& base_;
  LinkList& list_;
  int64_t start_;
  uint32_t options_;
  const LinkOptions& area_;
  bool active_ = false;
  OlderParentTable table_;
  int64_t entries_ = 0;
  int64_t dataSize_ = 0;
  // The older entries' UMSGIDs do not ascend (set by either scan thread).
  std::atomic<bool> indexUnsorted_ = false;
  int32_t scans_ = 0;            // searches of such an index entry by entry
  int32_t linked_ = 0;
  int32_t missing_ = 0;
};

}  // namespace qm
