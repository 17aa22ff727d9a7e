// older_parents.h -- completes a windowed link (LinkOlderParents): the
// window's messages that found no parent are looked up among the messages
// before the window and attached where a full relink would put them. The
// search, its split between two threads, Escape and progress, the circle
// check before an attach, the counts and the report are the same for every
// base format; a format gives only its bytes through `OlderMessages`.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "linking/base_adapter.h"
#include "linking/link_context.h"
#include "linking/link_list.h"
#include "linking/older_parent_table.h"
#include "support/buffered_file.h"

namespace qm {

// What a scan reads of one older index entry.
enum class OlderEntry {
  kEnd,        // the index ends here: the scan is over
  kUncounted,  // no message there (out of the file, deleted ...): not a step of the scan
  kCounted,    // a step of the scan that gives no identifiers (damaged, foreign)
  kMessage,    // a message with the identifiers given
};

// The identifiers of an older message, as views into the reader's buffers
// (valid until its next read).
struct OlderIdentifiers {
  int32_t number = 0;
  uint32_t identity = 0;            // where its header (or frame) starts
  std::string_view msgId;
  std::string_view rfcMessageId;
};

// One scan's reader of older index entries. It reads the files only by
// positional reads, so that two scans may run side by side; it allocates
// nothing per entry.
class OlderEntryReader {
 public:
  virtual ~OlderEntryReader() = default;
  // Index entry `entry` (the entries of one scan come in ascending order).
  virtual OlderEntry Read(int64_t entry, OlderIdentifiers& out) = 0;
};

// The index records of one scan, taken a batch at a time by positional
// reads (so that two scans can read one index side by side).
class OlderIndexBatch {
 public:
  OlderIndexBatch(const BufferedFile& index, size_t recordSize, int64_t to)
      : index_(index), recordSize_(static_cast<int64_t>(recordSize)), to_(to),
        bytes_(static_cast<size_t>(kEntries) * recordSize) {}

  // The record of index entry `entry` (below `to`), or nullptr where the
  // index ends before it.
  const uint8_t* Record(int64_t entry) {
    if (entry < from_ || entry >= from_ + count_) {
      from_ = entry;
      count_ = index_.ReadAt(entry * recordSize_, bytes_.data(),
                             std::min(kEntries, to_ - entry) * recordSize_) /
               recordSize_;
      if (count_ <= 0) return nullptr;
    }
    return bytes_.data() + (entry - from_) * recordSize_;
  }

 private:
  static constexpr int64_t kEntries = 4096;
  const BufferedFile& index_;
  int64_t recordSize_;
  int64_t to_;
  std::vector<uint8_t> bytes_;
  int64_t from_ = 0;
  int64_t count_ = 0;
};

// The link fields a message stores, as link numbers.
struct StoredLinks {
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;
  uint32_t replyNext = 0;   // 0 where the format keeps no next reply
};

enum class Lookup { kFound, kAbsent, kUnknown };

// A message located by its number: in the window's list or before it.
struct LocatedMessage {
  uint32_t identity = 0;
  int32_t position = -1;    // in the list, or -1 for a message before the window
  StoredLinks links;
};

class OlderParents;

// One reply to attach, with its parent as read under the lock.
struct OlderAttach {
  const LinkList& list;
  int32_t replyPosition;    // the reply's last record (the one written back)
  int32_t parentNumber;
  uint32_t parentIdentity;
  StoredLinks parent;
};

// What LinkOlderParents asks of a base format: the bytes. The engine calls
// these in this order: BeginOlder, then (scan) OpenOlderScan per thread,
// then (under the lock) per reply ReadAttachParent and AttachReply
// (FindOlder and ReadStoredLinks while it walks the links).
class OlderMessages {
 public:
  virtual ~OlderMessages() = default;

  // Before the scan: `older` index entries [0, older) lie before the window.
  virtual void BeginOlder(int64_t older) = 0;
  // A reader for the entries [from, to) and the identifiers `wants` (the
  // want bits of reply_ids.h; `gates` as the window reads them).
  virtual std::unique_ptr<OlderEntryReader> OpenOlderScan(
      int64_t from, int64_t to, uint32_t wants, std::span<const std::string> gates) = 0;

  // Whether a message of a window read out of number order is looked up in
  // the window's list (through its number filter) before the index.
  virtual bool LooksUpUnsortedWindow() const { return true; }
  // The files the attaches read (its index and the file of its headers):
  // they are read in small windows while the attaches run, since their
  // reads are scattered all over them.
  virtual std::array<BufferedFile*, 2> AttachFiles() = 0;
  // Where the message with this number starts, found through the index;
  // kUnknown when the format cannot tell that it is absent.
  virtual Lookup FindOlder(uint32_t number, uint32_t& identity) = 0;
  // The stored links of the message at identity when it is still the live
  // message with that number; false otherwise (quietly).
  virtual bool ReadStoredLinks(uint32_t identity, uint32_t number, StoredLinks& out) = 0;
  // The parent of an attach, read under the lock before anything is
  // written; false when it is not that message any more (reported as the
  // format reports a header it cannot write).
  virtual bool ReadAttachParent(uint32_t identity, uint32_t number, StoredLinks& out) {
    return ReadStoredLinks(identity, number, out);
  }
  // Attaches the reply to its parent in the format's reply model: its own
  // parent link, and its place among the parent's replies behind the
  // replies that come before it in the index. Every write is announced to
  // `writes` first. False when the reply was not linked.
  virtual bool AttachReply(const OlderAttach& attach, OlderParents& older, RunWrites& writes) = 0;
};

// One run over one area. Find reads the older messages once, before the
// write lock is taken; Attach writes the new links under the lock, after
// the window's own links were written back. Memory is proportional to the
// window's unlinked messages, never to the base.
class OlderParents {
 public:
  // start: the window's first index entry (0: nothing before it, so
  // nothing to do); options: the area's option word.
  OlderParents(BaseAdapter& base, LinkContext& context, LinkList& list, int64_t start,
               uint32_t options, const LinkOptions& area);

  // Looks the unlinked messages' reply identifiers up among the messages
  // before the window, by the window's rules (MSGID/REPLY normalising and
  // masking, the RFC ids with RFCIDS). The first message in index order
  // that carries an identifier is its parent, as in a full relink. kEscape
  // when the Escape check fired; nothing is found then. A long scan is
  // split in two halves read side by side (see ScanOlderMessages).
  LinkOutcome Find();

  // Attaches each reply whose parent was found, unless the link would make
  // it its own ancestor, and reports how many were linked and how many have
  // no parent in the base. Returns the replies linked. Needs the base's
  // write lock.
  int32_t Attach(RunWrites& writes);

  // For a format's AttachReply: the message with this number, from the
  // window's list or through the index, with its stored links. kAbsent for
  // a message that is not in the base (deleted, renumbered away, or never
  // there); kUnknown when the format cannot tell.
  Lookup Locate(uint32_t number, LocatedMessage& out);
  // The index entries of the base: the bound of every walk along stored
  // links.
  int64_t Entries() const { return entries_; }

 private:
  LinkOutcome Scan(int64_t from, int64_t to, OlderParentTable::Finds& finds,
                   std::stop_token stop, bool watched);
  bool WouldCloseCircle(uint32_t up, uint32_t replyNumber);
  bool AttachOne(const OlderParentTable::Seeker& seeker, RunWrites& writes);

  OlderMessages* older_;
  LinkContext& context_;
  LinkList& list_;
  int64_t start_;
  uint32_t options_;
  const LinkOptions& area_;
  bool active_ = false;
  OlderParentTable table_;
  int64_t entries_ = 0;
};

}  // namespace qm
