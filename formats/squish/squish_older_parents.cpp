// squish_older_parents.cpp -- finds the parents of a window's unlinked
// messages among the older messages of a Squish base (one pass over their
// frames in index order, no allocation per message) and lists each reply
// in its parent's replies[].
#include "formats/squish/squish_older_parents.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "linking/link_options.h"
#include "linking/reply_ids.h"
#include "support/endian.h"

namespace qm {
namespace {

// Attaching reads single frames and index entries all over the files: a
// small window keeps each of those reads from loading a large one.
constexpr int32_t kScatteredReadWindow = 1024;

constexpr size_t kReplyToAt = kSquishFrameHeaderSize + kSquishReplyToOffset;
constexpr size_t kRepliesAt = kSquishFrameHeaderSize + kSquishRepliesOffset;
constexpr size_t kUmsgIdAt = kSquishFrameHeaderSize + kSquishUmsgIdOffset;
constexpr size_t kFrameAndXmsg = kSquishFrameHeaderSize + kSquishXmsgSize;
// Searches of an index out of UMSGID order, entry by entry, in one run: a
// damaged base cannot make every step of every ancestor walk read the
// whole index.
constexpr int32_t kUnsortedScans = 16;

}  // namespace

SquishOlderParents::SquishOlderParents(SquishBase& base, LinkList& list, int64_t start,
                                       uint32_t options, const LinkOptions& area)
    : base_(base), list_(list), start_(start), options_(options), area_(area) {
  active_ = base.context.settings.LinkOlderParents && start > 0 && list.Count() > 0;
}

// The older messages are read in index order, as a full link reads them
// (the first that carries an identifier is its parent), each frame and its
// control information looked at in the scan's window without being copied.
// The control information is walked only up to its MSGID (and RFC
// Message-ID with RFCIDS) into one reused record; a MSGID whose hint no
// wanted text shows is passed over before its key is made. Damaged frames
// (judged as the window's read judges them) are left out silently: the run
// that reads them in its window reports them.
LinkOutcome SquishOlderParents::Scan(int64_t from, int64_t to, OlderParentTable::Finds& finds,
                                     std::stop_token stop, bool watched) {
  LinkContext& context = base_.context;
  const uint32_t wants = table_.Wants();
  // Room for a frame header, its XMSG and the most control information a
  // read takes, so that every frame accepted can be seen as a whole.
  const size_t windowSize =
      std::max<size_t>(static_cast<size_t>(std::max(base_.data.BufferSize(), 0)),
                       kFrameAndXmsg + kSquishControlReadLimit);
  ScanWindow window(base_.data, windowSize);
  constexpr int64_t kBatch = 4096;
  constexpr int64_t kEntrySize = static_cast<int64_t>(kSquishIndexRecordSize);
  std::vector<uint8_t> batch(static_cast<size_t>(kBatch * kEntrySize));
  SquishIndexRecord record;
  SquishFrameHeader frame;
  ReplyIdentifiers ids;
  uint32_t previous = 0;
  if (from > 0 && base_.index.ReadAt((from - 1) * kEntrySize, batch.data(), kEntrySize) ==
                      kEntrySize) {
    DecodeSquishIndexRecord(batch.data(), record);
    previous = record.umsgid;
  }
  for (int64_t entry = from; entry < to && finds.unresolved > 0 && !stop.stop_requested();) {
    const int64_t want = std::min(kBatch, to - entry);
    const int64_t got =
        base_.index.ReadAt(entry * kEntrySize, batch.data(), want * kEntrySize) / kEntrySize;
    if (got <= 0) break;
    entry += got;
    for (int64_t e = 0; e < got && finds.unresolved > 0; ++e) {
      DecodeSquishIndexRecord(batch.data() + e * kEntrySize, record);
      if (record.umsgid < previous) indexUnsorted_ = true;
      previous = record.umsgid;
      if (watched) {
        context.progress.PassStep();
        if (context.escape.CheckDue()) return LinkOutcome::kEscape;
      }
      const int64_t offset = record.ofs;
      if (offset < static_cast<int64_t>(kSquishBaseHeaderSize) || offset > INT32_MAX ||
          offset + static_cast<int64_t>(kFrameAndXmsg) > dataSize_) {
        continue;
      }
      const std::span<const uint8_t> head = window.View(offset, kFrameAndXmsg);
      if (head.size() < kFrameAndXmsg ||
          !ParseSquishMessageFrame(head, offset, dataSize_, frame, nullptr) ||
          record.umsgid == 0 || record.umsgid > INT32_MAX) {
        continue;
      }
      std::span<const uint8_t> control;
      if (frame.clen > 0) {
        const size_t length = std::min<size_t>(frame.clen, kSquishControlReadLimit);
        control = window.View(offset + static_cast<int64_t>(kFrameAndXmsg), length);
        if (control.size() < length) continue;
      }
      ids.Clear();
      ParseControlInfo(control, ids, wants, area_.GatesList);
      const int32_t number = static_cast<int32_t>(record.umsgid);
      table_.MatchMessage(ids.msgId, ids.rfcMessageId, number, record.ofs, finds);
    }
  }
  return LinkOutcome::kDone;
}

LinkOutcome SquishOlderParents::Find() {
  if (!active_) return LinkOutcome::kDone;
  table_.Collect(list_, options_, area_.SoftMsgIdMask & 0xFF);
  if (table_.Empty()) return LinkOutcome::kDone;
  entries_ = SquishEntries(base_);
  dataSize_ = base_.data.Size();
  ProgressPassScope progress(base_.context.progress);
  return ScanOlderMessages(
      base_.context, std::min(start_, entries_), table_,
      [this](int64_t from, int64_t to, OlderParentTable::Finds& finds, std::stop_token stop,
             bool watched) { return Scan(from, to, finds, stop, watched); });
}

// The index entry of a message before the window, by bisection over the
// index, which Squish keeps in UMSGID order. An index seen out of order
// while the older messages were read is searched entry by entry as well,
// kUnsortedScans times in a run at most: after that a message bisection
// does not find is not known to be absent (kUnknown).
SquishOlderParents::Lookup SquishOlderParents::IndexEntryOf(uint32_t umsgid, int64_t& offset) {
  uint8_t bytes[kSquishIndexRecordSize];
  SquishIndexRecord record;
  const auto read = [&](int64_t entry) {
    SeekSquishEntry(base_, entry);
    if (base_.index.Read(bytes, kSquishIndexRecordSize) !=
        static_cast<int64_t>(kSquishIndexRecordSize)) {
      return false;
    }
    DecodeSquishIndexRecord(bytes, record);
    return true;
  };
  int64_t lo = 0;
  int64_t hi = entries_ - 1;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (!read(mid)) return Lookup::kAbsent;
    if (record.umsgid == umsgid) {
      offset = record.ofs;
      return Lookup::kFound;
    }
    if (record.umsgid < umsgid) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (!indexUnsorted_) return Lookup::kAbsent;
  if (scans_ >= kUnsortedScans) return Lookup::kUnknown;
  ++scans_;
  const int64_t older = std::min(start_, entries_);
  SeekSquishEntry(base_, 0);
  for (int64_t entry = 0; entry < older; ++entry) {
    if (base_.index.Read(bytes, kSquishIndexRecordSize) !=
        static_cast<int64_t>(kSquishIndexRecordSize)) {
      break;
    }
    DecodeSquishIndexRecord(bytes, record);
    if (record.umsgid == umsgid) {
      offset = record.ofs;
      return Lookup::kFound;
    }
  }
  return Lookup::kAbsent;
}

// Where the frame of message umsgid starts: from the window's list, else
// through the index.
SquishOlderParents::Lookup SquishOlderParents::FrameOf(uint32_t umsgid, int64_t& offset) {
  if (umsgid == 0 || umsgid > INT32_MAX) return Lookup::kAbsent;
  const int32_t position = FindPosition(list_, static_cast<int32_t>(umsgid));
  if (position >= 0) {
    offset = list_[position].headerOffset;
    return Lookup::kFound;
  }
  return IndexEntryOf(umsgid, offset);
}

// The stored replyto of message umsgid. kAbsent as well when its frame is
// not a whole message frame of that message.
SquishOlderParents::Lookup SquishOlderParents::ReplyToOf(uint32_t umsgid, uint32_t& replyTo) {
  int64_t offset = 0;
  const Lookup found = FrameOf(umsgid, offset);
  if (found != Lookup::kFound) return found;
  FrameBytes bytes;
  if (offset < static_cast<int64_t>(kSquishBaseHeaderSize) ||
      offset + static_cast<int64_t>(sizeof bytes) > base_.data.Size()) {
    return Lookup::kAbsent;
  }
  base_.data.Seek(kFromStart, offset);
  if (base_.data.Read(bytes, sizeof bytes) != static_cast<int64_t>(sizeof bytes)) {
    return Lookup::kAbsent;
  }
  SquishFrameHeader frame;
  DecodeSquishFrameHeader(bytes, frame);
  const uint32_t stored = GetU32LE(bytes + kUmsgIdAt);
  if (frame.id != kSquishFrameId || frame.frame_type != kSquishFrameNormal ||
      (stored != 0 && stored != umsgid)) {
    return Lookup::kAbsent;
  }
  replyTo = GetU32LE(bytes + kReplyToAt);
  return Lookup::kFound;
}

// Would the reply become its own ancestor? Walks the parent's stored
// replyto links upwards from `up`; a circle among them counts as one too,
// since any link into it would be a guess, and so does an ancestor that
// could not be looked up. The walk ends at a message not in the base.
bool SquishOlderParents::WouldCloseCircle(uint32_t up, uint32_t replyNumber) {
  CircleGuard circle;
  for (int64_t steps = 0; up != 0; ++steps) {
    if (up == replyNumber) return true;
    if (circle.Seen(up) || steps > entries_) return true;
    uint32_t next = 0;
    const Lookup found = ReplyToOf(up, next);
    if (found != Lookup::kFound) return found == Lookup::kUnknown;
    up = next;
  }
  return false;
}

// Lists the reply in the parent's replies[] (bytes as ReadSquishForWrite
// left them) where a full relink lists it: behind every listed reply that
// comes before it in the index, before the first that comes after it. A
// listed message outside the window is older than the reply (or not in the
// base any more, and keeps its place). False when nothing changes: the
// reply is listed already, or nine earlier replies fill the list.
bool SquishOlderParents::ListReply(FrameBytes& parent,
                                   const OlderParentTable::Seeker& seeker) const {
  const uint32_t replyNumber = static_cast<uint32_t>(list_[seeker.last].number);
  uint8_t* const replies = parent + kRepliesAt;
  for (size_t k = 0; k < kSquishReplyCount; ++k) {
    const uint32_t listed = GetU32LE(replies + 4 * k);
    if (listed == replyNumber) return false;
    if (listed == 0) {
      PutU32LE(replies + 4 * k, replyNumber);
      return true;
    }
    const int32_t position =
        listed <= INT32_MAX ? FindPosition(list_, static_cast<int32_t>(listed)) : -1;
    if (position > seeker.last) {
      std::memmove(replies + 4 * (k + 1), replies + 4 * k, 4 * (kSquishReplyCount - 1 - k));
      PutU32LE(replies + 4 * k, replyNumber);
      return true;
    }
  }
  return false;
}

bool SquishOlderParents::AttachOne(const OlderParentTable::Seeker& seeker) {
  const OlderParentTable::Parent& found = seeker.Chosen();
  const LinkRecord& reply = list_[seeker.last];
  const uint32_t replyNumber = static_cast<uint32_t>(reply.number);
  const uint32_t parentNumber = static_cast<uint32_t>(found.number);
  if (parentNumber == replyNumber) return false;
  FrameBytes parent;
  if (!ReadSquishForWrite(base_, found.offset, parentNumber, parent)) return false;
  if (WouldCloseCircle(GetU32LE(parent + kReplyToAt), replyNumber)) return false;

  // The reply's replyto first: a reply its parent does not list is what a
  // full relink leaves for the tenth and later answers as well.
  FrameBytes own;
  if (!ReadSquishForWrite(base_, reply.headerOffset, replyNumber, own)) return false;
  if (GetU32LE(own + kReplyToAt) != parentNumber) {
    PutU32LE(own + kReplyToAt, parentNumber);
    WriteSquishLinks(base_, reply.headerOffset, own);
  }
  // Read again just before the write, so only what the file holds now is
  // written back.
  if (ReadSquishForWrite(base_, found.offset, parentNumber, parent) &&
      ListReply(parent, seeker)) {
    WriteSquishLinks(base_, found.offset, parent);
  }
  return true;
}

int32_t SquishOlderParents::Attach() {
  if (!active_ || table_.Seekers().empty()) return 0;
  ProgressPassScope progress(base_.context.progress);
  const bool filter = list_.unsorted && !list_.HasNumberFilter();
  if (filter) list_.BuildNumberFilter();
  const int32_t dataWindow = base_.data.BufferSize();
  const int32_t indexWindow = base_.index.BufferSize();
  base_.data.SetBufferSize(kScatteredReadWindow);
  base_.index.SetBufferSize(kScatteredReadWindow);
  for (const OlderParentTable::Seeker& seeker : table_.Seekers()) {
    base_.context.progress.PassStep();
    if (!seeker.Chosen().Found()) {
      ++missing_;
    } else if (AttachOne(seeker)) {
      ++linked_;
    }
  }
  base_.data.SetBufferSize(dataWindow);
  base_.index.SetBufferSize(indexWindow);
  if (filter) list_.ReleaseNumberFilter();
  ReportOlderParents(base_.context, linked_, missing_);
  return linked_;
}

}  // namespace qm
