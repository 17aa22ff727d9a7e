// jam_older_parents.h -- completes a windowed JAM link: the window's messages
// that found no parent are looked up among the messages before the window and
// joined to their parents' stored reply chains where a full relink puts them.
#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include "formats/jam/jam_linker.h"
#include "linking/link_list.h"
#include "linking/older_parent_table.h"

namespace qm {

// One run over one area. Find reads the older headers once, before the write
// lock is taken; Attach writes the new links under the lock, after the
// window's own links were written back. Memory is proportional to the
// window's unlinked messages, never to the base.
class OlderParents {
 public:
  // start: the window's first index entry; options: the area's option word.
  OlderParents(JamBase& base, const LinkList& list, int64_t start, uint32_t options,
               const LinkOptions& area);

  // Looks the unlinked messages' reply identifiers up among the messages
  // before the window, by the window's rules (MSGID/REPLY normalising and
  // masking, the RFC ids with RFCIDS, the comparison texts). The first
  // message in index order that carries an identifier is its parent, as in a
  // full relink. kEscape when the Escape check fired; nothing is found then.
  // A long scan is split in two halves read side by side by two threads
  // (see ScanOlderMessages).
  LinkOutcome Find();

  // Joins each reply whose parent was found to the parent's chain, writing
  // the headers at once (the reply's ReplyTo, its predecessor's Reply1st or
  // ReplyNext). Returns the replies linked. Needs the base's write lock.
  int32_t Attach();

  // Replies linked by Attach, and unlinked replies with an identifier whose
  // parent is not in the base either.
  int32_t Linked() const { return linked_; }
  int32_t Missing() const { return missing_; }

 private:
  using Parent = OlderParentTable::Parent;
  using Seeker = OlderParentTable::Seeker;
  using Finds = OlderParentTable::Finds;
  struct Located {
    uint32_t headerOffset = 0;
    int32_t position = -1;   // in the list, or -1 for a message before the window
    uint32_t replyTo = 0;
    uint32_t reply1st = 0;
    uint32_t replyNext = 0;
  };

  // Scans index entries [from, to) into `finds`, until every wanted
  // identifier is found there or `stop` is requested. Only a `watched` scan
  // polls Escape and moves the progress marker (one thread of a split
  // scan). Reads the files without moving them, so two scans may run at once.
  LinkOutcome Scan(int64_t from, int64_t to, Finds& finds, std::stop_token stop, bool watched);
  bool Locate(int32_t number, Located& out);
  bool ReadFixed(uint32_t headerOffset, uint8_t* bytes);
  bool WouldCloseCircle(const Located& parent, int32_t replyNumber);
  bool SetField(uint32_t headerOffset, int32_t number, size_t fieldOffset, uint32_t value);
  bool AttachOne(const Seeker& seeker, const Parent& parent);

  JamBase& base_;
  const LinkList& list_;
  int64_t start_;
  uint32_t options_;
  const LinkOptions& area_;
  bool active_ = false;
  OlderParentTable table_;
  int64_t entries_ = 0;
  int64_t headerSize_ = 0;
  uint32_t baseNumber_ = 0;      // the base header's BaseMsgNum
  int32_t linked_ = 0;
  int32_t missing_ = 0;
};

}  // namespace qm
