// older_parent_table.h -- what a windowed link still looks for once the
// window is linked: the window's messages without a parent, the reply
// identifiers they carry, and the parents found for them among the messages
// before the window. Shared by the base formats' older-parent searches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "linking/link_context.h"
#include "linking/link_list.h"
#include "linking/message_key.h"
#include "support/buffered_file.h"

namespace qm {

// Notices a walk along stored links that has come round in a circle, after
// at most about twice the circle's length and lead-in (Brent's method): the
// number seen at the last power of two is kept and met again.
class CircleGuard {
 public:
  bool Seen(uint32_t number) {
    if (number == kept_) return true;
    if (++steps_ == length_) {
      kept_ = number;
      length_ *= 2;
      steps_ = 0;
    }
    return false;
  }

 private:
  uint32_t kept_ = 0;     // no message has number 0
  int64_t length_ = 1;
  int64_t steps_ = 0;
};

// The window's unlinked messages and what they want. Memory is
// proportional to them, never to the base.
class OlderParentTable {
 public:
  struct Parent {
    int32_t number = 0;
    uint32_t offset = 0;   // where its header (or frame) starts
    bool Found() const { return number != 0; }
  };
  struct Seeker {
    int32_t first;         // the message's first record in the list
    int32_t last;          // its last record (the one written back)
    Parent byMsgId;        // found through the MSGID record's REPLY
    Parent byRfc;          // found through the twin's RFC reference
    // The parent a full relink gives it: by MSGID first, as the chain
    // builder looks.
    const Parent& Chosen() const { return byMsgId.Found() ? byMsgId : byRfc; }
  };

  // What the search of a range of older messages found: per wanted
  // identifier, the first message of the range that carries it. A search
  // may be split into ranges searched side by side, each into its own.
  struct Finds {
    // In the table's order of wanted identifiers; only the first of the
    // identifiers with the same key and text holds their find.
    std::vector<Parent> parents;
    size_t unresolved = 0;         // texts not found yet; a range can stop at 0
  };

  // Takes every message of the list none of whose records has a parent and
  // one of which carries a reply identifier. `options` is the area's option
  // word and `softMask` its serial mask, by which the window keyed them.
  void Collect(const LinkList& list, uint32_t options, uint32_t softMask);

  bool Empty() const { return wanted_.empty(); }
  const std::vector<Seeker>& Seekers() const { return seekers_; }
  // A range's finds before its search: nothing found.
  Finds NoFinds() const;
  // Gives the seekers their parents from the finds of consecutive ranges,
  // earliest range first: the first message in index order wins.
  void Resolve(std::initializer_list<const Finds*> ranges);

  // The identifiers a scan takes from each older message (the want bits
  // of a subfield or kludge walk): its MSGID, and with RFCIDS its RFC
  // Message-ID.
  uint32_t Wants() const;
  // An older message, in index order within its range, with these
  // identifiers (empty: none): keyed as the window keys them, it is found
  // for every wanted identifier it matches that the range has not found yet
  // (the first in index order wins, as in a full link). A MSGID whose hint
  // no wanted text shows is passed over before its key is made.
  void MatchMessage(std::string_view msgId, std::string_view rfcMessageId, int32_t number,
                    uint32_t offset, Finds& finds) const;

 private:
  struct Wanted {
    uint32_t key;
    KeyText text;
    int32_t seeker;        // index into seekers_
    bool rfc;              // the twin's (RFC) reply identifier
    // The first entry with the same key and text: the finds of all of them
    // are kept there, so one older message is one look-up however many
    // replies want it, and however many identifiers share its key.
    uint32_t group;
  };

  // A bit per value of a key's low 16 bits: most keys of the older headers
  // are turned away by one look at it.
  static constexpr size_t kFilterWords = 65536 / 64;
  static size_t FilterWord(uint32_t key) { return (key & 0xFFFF) >> 6; }
  static uint64_t FilterBit(uint32_t key) { return uint64_t{1} << (key & 63); }
  static uint32_t HintSlot(uint64_t hint) {
    return static_cast<uint32_t>((hint * 0x9E3779B97F4A7C15ull) >> 48);
  }

  // Whether a wanted text may have this hint (see KeyHintOf): most
  // identifiers of older messages are turned away before their key is made.
  bool HintWanted(uint64_t hint) const {
    const uint32_t slot = HintSlot(hint);
    return (hints_[slot >> 6] & (uint64_t{1} << (slot & 63))) != 0;
  }
  void Match(uint32_t key, std::string_view text, int32_t number, uint32_t offset,
             Finds& finds) const;

  uint32_t options_ = 0;
  uint32_t softMask_ = 0;
  std::vector<Seeker> seekers_;
  std::vector<Wanted> wanted_;   // sorted by key, then text
  size_t groups_ = 0;            // distinct keys and texts among them
  std::vector<uint64_t> filter_;
  std::vector<uint64_t> hints_;
};

// A window over a base file for one scan of older messages, loaded by
// positional reads so that two scans can read the file side by side:
// records that follow one another are read in blocks of the window's size.
class ScanWindow {
 public:
  ScanWindow(const BufferedFile& file, size_t size) : file_(file), bytes_(size) {}

  // The `count` bytes at `offset` (at most the window's size), or fewer
  // where the file ends before them.
  std::span<const uint8_t> View(int64_t offset, size_t count) {
    if (offset < start_ || offset + static_cast<int64_t>(count) > start_ + filled_) {
      start_ = offset;
      filled_ = file_.ReadAt(offset, bytes_.data(), static_cast<int64_t>(bytes_.size()));
    }
    const int64_t at = offset - start_;
    return std::span<const uint8_t>(bytes_.data() + at,
                                    static_cast<size_t>(std::min<int64_t>(count, filled_ - at)));
  }

 private:
  const BufferedFile& file_;
  std::vector<uint8_t> bytes_;
  int64_t start_ = 0;
  int64_t filled_ = 0;
};

// One scan of the index entries [from, to) of the older messages into
// `finds`, until every wanted identifier is found there or `stop` is
// requested; only a `watched` scan polls Escape and moves the progress
// marker. It must read the files without moving them (positional reads).
using OlderScan = std::function<LinkOutcome(int64_t from, int64_t to,
                                            OlderParentTable::Finds& finds,
                                            std::stop_token stop, bool watched)>;

// Runs `scan` over the entries [0, count) and resolves the table's seekers
// from what it found. A long scan (context.parallelScanEntries or more
// entries) is split where the process may run on more than one processor:
// the second half is read by a second thread while this one reads the first
// half and watches for Escape, and the first half's finds come first. A
// failure of the second thread is thrown here. kEscape when the Escape
// check fired; nothing is resolved then.
LinkOutcome ScanOlderMessages(const LinkContext& context, int64_t count, OlderParentTable& table,
                              const OlderScan& scan);

// The area's statistics line of a completed window: replies linked to
// older parents, and replies whose parent is not in the base either.
// Nothing when there was neither.
void ReportOlderParents(LinkContext& context, int32_t linked, int32_t missing);

}  // namespace qm
