// jam_older_parents.cpp -- finds the parents of a window's unlinked messages
// among the older messages of a JAM base (one sequential pass over their
// headers, no allocation per header) and joins them to the stored chains.
#include "formats/jam/jam_older_parents.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "linking/link_options.h"
#include "linking/reply_ids.h"
#include "support/endian.h"

namespace qm {
namespace {

// Attaching reads single headers and index entries all over the files: a
// small window keeps each of those reads from loading a large one.
constexpr int32_t kScatteredReadWindow = 1024;

bool IsLive(const uint8_t* bytes) {
  return HasJamSignature(bytes) && (GetU32LE(bytes + kJamAttributeOffset) & kJamMsgDeleted) == 0;
}

}  // namespace

OlderParents::OlderParents(JamBase& base, const LinkList& list, int64_t start, uint32_t options,
                           const LinkOptions& area)
    : base_(base), list_(list), start_(start), options_(options), area_(area) {
  active_ = base.context.settings.LinkOlderParents && start > 0 && list.Count() > 0;
}

// The older messages are read in index order, as a full link reads them (the
// first that carries an identifier is its parent): in a base whose headers
// follow the index, as tossers write them, that is one sequential read in
// large blocks. Each header is looked at in the window without being copied
// or decoded as a whole; its subfield walk stops at the MSGID (or the RFC
// Message-ID with RFCIDS). A MSGID whose hint no wanted text shows is passed
// over; the others' keys are made in a buffer on the stack.
LinkOutcome OlderParents::Scan(int64_t from, int64_t to, Finds& finds, std::stop_token stop,
                               bool watched) {
  LinkContext& context = base_.context;
  const uint32_t wants = table_.Wants();
  // Room for a fixed header and the largest subfield area at least, so that
  // every header accepted can be seen in the window as a whole.
  const size_t windowSize =
      std::max<size_t>(static_cast<size_t>(std::max(base_.header.BufferSize(), 0)),
                       kJamFixedHeaderSize + static_cast<size_t>(kMaxSubfieldLen));
  ScanWindow window(base_.header, windowSize);
  // Index entries are taken a batch at a time.
  constexpr int64_t kBatch = 4096;
  std::vector<uint8_t> batch(static_cast<size_t>(kBatch) * kJamIndexRecordSize);
  IdentifierViews ids;
  for (int64_t entry = from; entry < to && finds.unresolved > 0 && !stop.stop_requested();) {
    const int64_t want = std::min(kBatch, to - entry);
    const int64_t got =
        base_.index.ReadAt(entry * static_cast<int64_t>(kJamIndexRecordSize), batch.data(),
                           want * static_cast<int64_t>(kJamIndexRecordSize)) /
        static_cast<int64_t>(kJamIndexRecordSize);
    if (got <= 0) break;
    entry += got;
    for (int64_t e = 0; e < got && finds.unresolved > 0; ++e) {
      const uint32_t headerOffset = GetU32LE(batch.data() + e * kJamIndexRecordSize +
                                             kJamIndexHdrOffsetOffset);
      if (static_cast<int64_t>(headerOffset) > headerSize_) continue;
      const std::span<const uint8_t> header = window.View(headerOffset, kJamFixedHeaderSize);
      if (header.size() < kJamFixedHeaderSize) continue;
      const uint8_t* fixed = header.data();
      if ((GetU32LE(fixed + kJamAttributeOffset) & kJamMsgDeleted) != 0) continue;
      if (watched) {
        context.progress.PassStep();
        if (context.escape.CheckDue()) return LinkOutcome::kEscape;
      }
      if (!HasJamSignature(fixed)) continue;
      const int32_t number = static_cast<int32_t>(GetU32LE(fixed + kJamMessageNumberOffset));
      const int32_t length = static_cast<int32_t>(GetU32LE(fixed + kJamSubfieldLenOffset));
      // Damaged messages are left out here as in every link; the run that
      // reads them in its window reports them.
      if (length <= 0 || length > kMaxSubfieldLen) continue;
      const std::span<const uint8_t> area = window.View(
          static_cast<int64_t>(headerOffset) + static_cast<int64_t>(kJamFixedHeaderSize),
          static_cast<size_t>(length));
      if (!FindIdentifierViews(area, static_cast<size_t>(length), wants, area_.GatesList, ids)) {
        continue;
      }
      table_.MatchMessage(ids.msgId, ids.rfcMessageId, number, headerOffset, finds);
    }
  }
  return LinkOutcome::kDone;
}

LinkOutcome OlderParents::Find() {
  if (!active_) return LinkOutcome::kDone;
  table_.Collect(list_, options_, area_.SoftMsgIdMask & 0xFF);
  if (table_.Empty()) return LinkOutcome::kDone;

  LinkContext& context = base_.context;
  ProgressPassScope progress(context.progress);
  entries_ = base_.index.Size() / static_cast<int64_t>(kJamIndexRecordSize);
  headerSize_ = base_.header.Size();
  const int64_t older = std::min(start_, entries_);

  const LinkOutcome outcome = ScanOlderMessages(
      context, older, table_,
      [this](int64_t from, int64_t to, Finds& finds, std::stop_token stop, bool watched) {
        return Scan(from, to, finds, stop, watched);
      });
  if (outcome == LinkOutcome::kEscape) return outcome;

  uint8_t bytes[kJamBaseHeaderSize];
  base_.header.Seek(kFromStart, 0);
  if (base_.header.Read(bytes, kJamBaseMsgNumOffset + 4) ==
      static_cast<int64_t>(kJamBaseMsgNumOffset + 4)) {
    baseNumber_ = GetU32LE(bytes + kJamBaseMsgNumOffset);
  }
  return LinkOutcome::kDone;
}

bool OlderParents::ReadFixed(uint32_t headerOffset, uint8_t* bytes) {
  if (static_cast<int64_t>(headerOffset) + static_cast<int64_t>(kJamFixedHeaderSize) >
      base_.header.Size()) {
    return false;
  }
  base_.header.Seek(kFromStart, headerOffset);
  return base_.header.Read(bytes, kJamFixedHeaderSize) ==
         static_cast<int64_t>(kJamFixedHeaderSize);
}

// The header of message `number`: from the window's list, else through the
// index entry its number names (number - BaseMsgNum). False for a message
// that is not in the base (deleted, renumbered away, or never there).
bool OlderParents::Locate(int32_t number, Located& out) {
  if (number <= 0) return false;
  out.position = FindPosition(list_, number);
  if (out.position >= 0) {
    out.headerOffset = list_[out.position].headerOffset;
  } else {
    const int64_t entry = static_cast<int64_t>(static_cast<uint32_t>(number)) - baseNumber_;
    if (entry < 0 || entry >= entries_) return false;
    uint8_t record[kJamIndexRecordSize];
    SeekIndexEntry(base_.index, entry);
    if (base_.index.Read(record, kJamIndexRecordSize) !=
        static_cast<int64_t>(kJamIndexRecordSize)) {
      return false;
    }
    JamIndexRecord index;
    DecodeJamIndexRecord(record, index);
    out.headerOffset = index.HdrOffset;
  }
  uint8_t bytes[kJamFixedHeaderSize];
  if (!ReadFixed(out.headerOffset, bytes) || !IsLive(bytes) ||
      GetU32LE(bytes + kJamMessageNumberOffset) != static_cast<uint32_t>(number)) {
    return false;
  }
  out.replyTo = GetU32LE(bytes + kJamReplyToOffset);
  out.reply1st = GetU32LE(bytes + kJamReply1stOffset);
  out.replyNext = GetU32LE(bytes + kJamReplyNextOffset);
  return true;
}

// Would the reply become its own ancestor? Walks the parent's stored
// ReplyTo links upwards; a circle among them counts as one too, since any
// link into it would be a guess.
bool OlderParents::WouldCloseCircle(const Located& parent, int32_t replyNumber) {
  uint32_t up = parent.replyTo;
  CircleGuard circle;
  for (int64_t steps = 0; up != 0; ++steps) {
    if (up == static_cast<uint32_t>(replyNumber)) return true;
    if (circle.Seen(up) || steps > entries_) return true;
    Located ancestor;
    if (!Locate(static_cast<int32_t>(up), ancestor)) return false;
    up = ancestor.replyTo;
  }
  return false;
}

// Re-reads the header just before writing, so fields others changed stay.
bool OlderParents::SetField(uint32_t headerOffset, int32_t number, size_t fieldOffset,
                            uint32_t value) {
  uint8_t bytes[kJamFixedHeaderSize];
  if (!ReadFixed(headerOffset, bytes) || !HasJamSignature(bytes)) {
    ReportBadWriteHeader(base_, headerOffset, number);
    return false;
  }
  if (GetU32LE(bytes + fieldOffset) == value) return true;
  PutU32LE(bytes + fieldOffset, value);
  base_.header.Rewrite(bytes, kJamFixedHeaderSize);
  base_.modified = true;
  return true;
}

bool OlderParents::AttachOne(const Seeker& seeker, const Parent& found) {
  const LinkRecord& reply = list_[seeker.last];
  const int32_t replyNumber = reply.number;
  if (found.number == replyNumber) return false;
  Located parent;
  uint8_t bytes[kJamFixedHeaderSize];
  if (!ReadFixed(found.offset, bytes) || !IsLive(bytes) ||
      GetU32LE(bytes + kJamMessageNumberOffset) != static_cast<uint32_t>(found.number)) {
    return false;
  }
  parent.headerOffset = found.offset;
  parent.replyTo = GetU32LE(bytes + kJamReplyToOffset);
  parent.reply1st = GetU32LE(bytes + kJamReply1stOffset);
  if (WouldCloseCircle(parent, replyNumber)) return false;

  // Walk the parent's stored chain to where a relink puts the reply: behind
  // every reply that comes before it in the index, before the first that
  // comes after it. A chain member not in the base ends the walk; the reply
  // then goes in front of that dangling number, which it keeps as ReplyNext.
  uint32_t previousOffset = parent.headerOffset;
  int32_t previousNumber = found.number;
  size_t previousField = kJamReply1stOffset;
  uint32_t next = parent.reply1st;
  uint32_t replyNext = 0;
  bool keepReplyNext = true;
  CircleGuard circle;
  for (int64_t steps = 0; next != 0; ++steps) {
    if (circle.Seen(next) || steps > entries_) return false;   // a circle of ReplyNext links
    if (next == static_cast<uint32_t>(replyNumber)) {
      // Already in the chain (an orphan group chained earlier): only its
      // ReplyTo is missing.
      return SetField(reply.headerOffset, replyNumber, kJamReplyToOffset,
                      static_cast<uint32_t>(found.number));
    }
    Located member;
    if (!Locate(static_cast<int32_t>(next), member) || member.position > seeker.last) {
      replyNext = next;
      keepReplyNext = false;
      break;
    }
    previousOffset = member.headerOffset;
    previousNumber = static_cast<int32_t>(next);
    previousField = kJamReplyNextOffset;
    next = member.replyNext;
  }
  if (!SetField(reply.headerOffset, replyNumber, kJamReplyToOffset,
                static_cast<uint32_t>(found.number))) {
    return false;
  }
  if (!keepReplyNext) SetField(reply.headerOffset, replyNumber, kJamReplyNextOffset, replyNext);
  SetField(previousOffset, previousNumber, previousField, static_cast<uint32_t>(replyNumber));
  return true;
}

int32_t OlderParents::Attach() {
  if (!active_ || table_.Seekers().empty()) return 0;
  ProgressPassScope progress(base_.context.progress);
  const int32_t headerWindow = base_.header.BufferSize();
  const int32_t indexWindow = base_.index.BufferSize();
  base_.header.SetBufferSize(kScatteredReadWindow);
  base_.index.SetBufferSize(kScatteredReadWindow);
  for (const Seeker& seeker : table_.Seekers()) {
    base_.context.progress.PassStep();
    const Parent& parent = seeker.Chosen();
    if (parent.Found() && AttachOne(seeker, parent)) {
      ++linked_;
    } else if (!parent.Found()) {
      ++missing_;
    }
  }
  base_.header.SetBufferSize(headerWindow);
  base_.index.SetBufferSize(indexWindow);
  ReportOlderParents(base_.context, linked_, missing_);
  return linked_;
}

}  // namespace qm
