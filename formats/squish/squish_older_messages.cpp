// squish_older_messages.cpp -- the Squish side of LinkOlderParents: one pass
// over the older frames in index order (no allocation per message), messages
// located by bisection over the index, and a reply listed in its parent's
// replies[].
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/squish/squish_linker.h"
#include "linking/older_parents.h"

#include "linking/reply_ids.h"
#include "support/endian.h"

namespace qm {
namespace {


using FrameBytes = uint8_t[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4];

constexpr size_t kReplyToAt = kSquishFrameHeaderSize + kSquishReplyToOffset;
constexpr size_t kRepliesAt = kSquishFrameHeaderSize + kSquishRepliesOffset;
constexpr size_t kUmsgIdAt = kSquishFrameHeaderSize + kSquishUmsgIdOffset;
constexpr size_t kFrameAndXmsg = kSquishFrameHeaderSize + kSquishXmsgSize;
constexpr int64_t kEntrySize = static_cast<int64_t>(kSquishIndexRecordSize);
// Searches of an index out of UMSGID order, entry by entry, in one run: a
// damaged base cannot make every step of every ancestor walk read the
// whole index.
constexpr int32_t kUnsortedScans = 16;

// Each frame and its control information are looked at in the scan's
// window without being copied. The control information is walked only up
// to its MSGID (and RFC Message-ID with RFCIDS) into one reused record.
// Damaged frames (judged as the window's read judges them) are left out
// silently: the run that reads them in its window reports them.
class SquishOlderReader : public OlderEntryReader {
 public:
  // unsorted: set when the entries' UMSGIDs are seen out of order.
  SquishOlderReader(const SquishBase& base, std::atomic<bool>& unsorted, int64_t from, int64_t to,
                    int64_t dataSize, uint32_t wants, std::span<const std::string> gates)
      : unsorted_(unsorted),
        dataSize_(dataSize),
        wants_(wants),
        gates_(gates),
        // Room for a frame header, its XMSG and the most control information
        // a read takes, so that every frame accepted can be seen as a whole.
        window_(base.data, std::max<size_t>(static_cast<size_t>(std::max(base.data.BufferSize(), 0)),
                                            kFrameAndXmsg + kSquishControlReadLimit)),
        index_(base.index, kSquishIndexRecordSize, to) {
    // The entry before the range, for the order of the first one.
    uint8_t bytes[kSquishIndexRecordSize];
    SquishIndexRecord record;
    if (from > 0 && base.index.ReadAt((from - 1) * kEntrySize, bytes, kEntrySize) == kEntrySize) {
      DecodeSquishIndexRecord(bytes, record);
      previous_ = record.umsgid;
    }
  }

  OlderEntry Read(int64_t entry, OlderIdentifiers& out) override {
    const uint8_t* bytes = index_.Record(entry);
    if (bytes == nullptr) return OlderEntry::kEnd;
    SquishIndexRecord record;
    DecodeSquishIndexRecord(bytes, record);
    if (record.umsgid < previous_) unsorted_ = true;
    previous_ = record.umsgid;
    const int64_t offset = record.ofs;
    if (offset < static_cast<int64_t>(kSquishBaseHeaderSize) || offset > INT32_MAX ||
        offset + static_cast<int64_t>(kFrameAndXmsg) > dataSize_) {
      return OlderEntry::kCounted;
    }
    const std::span<const uint8_t> head = window_.View(offset, kFrameAndXmsg);
    if (head.size() < kFrameAndXmsg ||
        !ParseSquishMessageFrame(head, offset, dataSize_, frame_, nullptr) || record.umsgid == 0 ||
        record.umsgid > INT32_MAX) {
      return OlderEntry::kCounted;
    }
    std::span<const uint8_t> control;
    if (frame_.clen > 0) {
      const size_t length = std::min<size_t>(frame_.clen, kSquishControlReadLimit);
      control = window_.View(offset + static_cast<int64_t>(kFrameAndXmsg), length);
      if (control.size() < length) return OlderEntry::kCounted;
    }
    ids_.Clear();
    ParseControlInfo(control, ids_, wants_, gates_);
    out.number = static_cast<int32_t>(record.umsgid);
    out.identity = record.ofs;
    out.msgId = ids_.msgId;
    out.rfcMessageId = ids_.rfcMessageId;
    return OlderEntry::kMessage;
  }

 private:
  std::atomic<bool>& unsorted_;
  int64_t dataSize_;
  uint32_t wants_;
  std::span<const std::string> gates_;
  ScanWindow window_;
  OlderIndexBatch index_;
  uint32_t previous_ = 0;
  SquishFrameHeader frame_;
  ReplyIdentifiers ids_;
};

// Lists the reply in the parent's replies[] (bytes as ReadSquishForWrite
// left them) where a full relink lists it: behind every listed reply that
// comes before it in the index, before the first that comes after it. A
// listed message outside the window is older than the reply (or not in the
// base any more, and keeps its place). False when nothing changes: the
// reply is listed already, or nine earlier replies fill the list.
bool ListReply(const LinkList& list, int32_t replyPosition, uint8_t* parent) {
  const uint32_t replyNumber = static_cast<uint32_t>(list[replyPosition].number);
  uint8_t* const replies = parent + kRepliesAt;
  for (size_t k = 0; k < kSquishReplyCount; ++k) {
    const uint32_t listed = GetU32LE(replies + 4 * k);
    if (listed == replyNumber) return false;
    if (listed == 0) {
      PutU32LE(replies + 4 * k, replyNumber);
      return true;
    }
    const int32_t position =
        listed <= INT32_MAX ? FindPosition(list, static_cast<int32_t>(listed)) : -1;
    if (position > replyPosition) {
      std::memmove(replies + 4 * (k + 1), replies + 4 * k, 4 * (kSquishReplyCount - 1 - k));
      PutU32LE(replies + 4 * k, replyNumber);
      return true;
    }
  }
  return false;
}

class SquishOlderMessages : public OlderMessages {
 public:
  explicit SquishOlderMessages(SquishBase& base) : base_(base) {}

  void BeginOlder(int64_t older) override {
    entries_ = SquishEntries(base_);
    older_ = older;
    dataSize_ = base_.data.Size();
  }

  std::unique_ptr<OlderEntryReader> OpenOlderScan(int64_t from, int64_t to, uint32_t wants,
                                                  std::span<const std::string> gates) override {
    return std::make_unique<SquishOlderReader>(base_, indexUnsorted_, from, to, dataSize_, wants,
                                               gates);
  }

  std::array<BufferedFile*, 2> AttachFiles() override { return {&base_.data, &base_.index}; }

  // The index entry of a message before the window, by bisection over the
  // index, which Squish keeps in UMSGID order. An index seen out of order
  // while the older messages were read is searched entry by entry as well,
  // kUnsortedScans times in a run at most: after that a message bisection
  // does not find is not known to be absent (kUnknown).
  Lookup FindOlder(uint32_t umsgid, uint32_t& identity) override {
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
        identity = record.ofs;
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
    SeekSquishEntry(base_, 0);
    for (int64_t entry = 0; entry < older_; ++entry) {
      if (!read(entry)) break;
      if (record.umsgid == umsgid) {
        identity = record.ofs;
        return Lookup::kFound;
      }
    }
    return Lookup::kAbsent;
  }

  // A whole normal frame of that message (its stored UMSGID 0 or the same).
  bool ReadStoredLinks(uint32_t identity, uint32_t umsgid, StoredLinks& out) override {
    const int64_t offset = identity;
    FrameBytes bytes;
    if (offset < static_cast<int64_t>(kSquishBaseHeaderSize) ||
        offset + static_cast<int64_t>(sizeof bytes) > base_.data.Size()) {
      return false;
    }
    base_.data.Seek(kFromStart, offset);
    if (base_.data.Read(bytes, sizeof bytes) != static_cast<int64_t>(sizeof bytes)) return false;
    SquishFrameHeader frame;
    DecodeSquishFrameHeader(bytes, frame);
    const uint32_t stored = GetU32LE(bytes + kUmsgIdAt);
    if (frame.id != kSquishFrameId || frame.frame_type != kSquishFrameNormal ||
        (stored != 0 && stored != umsgid)) {
      return false;
    }
    LinksOf(bytes, out);
    return true;
  }

  bool ReadAttachParent(uint32_t identity, uint32_t umsgid, StoredLinks& out) override {
    FrameBytes bytes;
    if (!ReadSquishForWrite(base_, identity, umsgid, bytes)) return false;
    LinksOf(bytes, out);
    return true;
  }

  bool AttachReply(const OlderAttach& attach, OlderParents&, RunWrites& writes) override {
    const LinkRecord& reply = attach.list[attach.replyPosition];
    const uint32_t replyNumber = static_cast<uint32_t>(reply.number);
    const uint32_t parentNumber = static_cast<uint32_t>(attach.parentNumber);
    // The reply's replyto first: a reply its parent does not list is what a
    // full relink leaves for the tenth and later answers as well.
    FrameBytes own;
    if (!ReadSquishForWrite(base_, reply.headerOffset, replyNumber, own)) return false;
    if (GetU32LE(own + kReplyToAt) != parentNumber) {
      PutU32LE(own + kReplyToAt, parentNumber);
      writes.Before();
      WriteSquishLinks(base_, reply.headerOffset, own);
    }
    // Read again just before the write, so only what the file holds now is
    // written back.
    FrameBytes parent;
    if (ReadSquishForWrite(base_, attach.parentIdentity, parentNumber, parent) &&
        ListReply(attach.list, attach.replyPosition, parent)) {
      writes.Before();
      WriteSquishLinks(base_, attach.parentIdentity, parent);
    }
    return true;
  }

 private:
  static void LinksOf(const FrameBytes& bytes, StoredLinks& out) {
    out.replyTo = GetU32LE(bytes + kReplyToAt);
    out.reply1st = GetU32LE(bytes + kRepliesAt);
    out.replyNext = 0;
  }

  SquishBase& base_;
  int64_t entries_ = 0;
  int64_t older_ = 0;
  int64_t dataSize_ = 0;
  // The older entries' UMSGIDs do not ascend (set by either scan thread).
  std::atomic<bool> indexUnsorted_ = false;
  int32_t scans_ = 0;   // searches of such an index entry by entry
};

}  // namespace

std::unique_ptr<OlderMessages> MakeSquishOlderMessages(SquishBase& base) {
  return std::make_unique<SquishOlderMessages>(base);
}

}  // namespace qm
