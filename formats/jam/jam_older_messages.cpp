// jam_older_messages.cpp -- the JAM side of LinkOlderParents: one pass over
// the older headers in index order (no allocation per header), messages
// located through BaseMsgNum, and a reply joined to its parent's stored
// chain (ReplyTo, the predecessor's Reply1st or ReplyNext).
#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/jam/jam_linker.h"
#include "linking/older_parents.h"

#include "linking/reply_ids.h"
#include "support/endian.h"

namespace qm {
namespace {


bool IsLive(const uint8_t* bytes) {
  return HasJamSignature(bytes) && (GetU32LE(bytes + kJamAttributeOffset) & kJamMsgDeleted) == 0;
}

// In a base whose headers follow the index, as tossers write them, the scan
// is one sequential read in large blocks. Each header is looked at in the
// window without being copied or decoded as a whole; its subfield walk
// stops at the MSGID (or the RFC Message-ID with RFCIDS).
class JamOlderReader : public OlderEntryReader {
 public:
  JamOlderReader(const JamBase& base, int64_t to, int64_t headerSize, uint32_t wants,
                 std::span<const std::string> gates)
      : headerSize_(headerSize),
        wants_(wants),
        gates_(gates),
        // Room for a fixed header and the largest subfield area at least, so
        // that every header accepted can be seen in the window as a whole.
        window_(base.header,
                std::max<size_t>(static_cast<size_t>(std::max(base.header.BufferSize(), 0)),
                                 kJamFixedHeaderSize + static_cast<size_t>(kMaxSubfieldLen))),
        index_(base.index, kJamIndexRecordSize, to) {}

  OlderEntry Read(int64_t entry, OlderIdentifiers& out) override {
    const uint8_t* record = index_.Record(entry);
    if (record == nullptr) return OlderEntry::kEnd;
    const uint32_t headerOffset = GetU32LE(record + kJamIndexHdrOffsetOffset);
    if (static_cast<int64_t>(headerOffset) > headerSize_) return OlderEntry::kUncounted;
    const std::span<const uint8_t> header = window_.View(headerOffset, kJamFixedHeaderSize);
    if (header.size() < kJamFixedHeaderSize) return OlderEntry::kUncounted;
    const uint8_t* fixed = header.data();
    if ((GetU32LE(fixed + kJamAttributeOffset) & kJamMsgDeleted) != 0) {
      return OlderEntry::kUncounted;
    }
    if (!HasJamSignature(fixed)) return OlderEntry::kCounted;
    const int32_t number = static_cast<int32_t>(GetU32LE(fixed + kJamMessageNumberOffset));
    const int32_t length = static_cast<int32_t>(GetU32LE(fixed + kJamSubfieldLenOffset));
    // Damaged messages are left out here as in every link; the run that
    // reads them in its window reports them.
    if (length <= 0 || length > kMaxSubfieldLen) return OlderEntry::kCounted;
    const std::span<const uint8_t> area = window_.View(
        static_cast<int64_t>(headerOffset) + static_cast<int64_t>(kJamFixedHeaderSize),
        static_cast<size_t>(length));
    if (!FindIdentifierViews(area, static_cast<size_t>(length), wants_, gates_, ids_)) {
      return OlderEntry::kCounted;
    }
    out.number = number;
    out.identity = headerOffset;
    out.msgId = ids_.msgId;
    out.rfcMessageId = ids_.rfcMessageId;
    return OlderEntry::kMessage;
  }

 private:
  int64_t headerSize_;
  uint32_t wants_;
  std::span<const std::string> gates_;
  ScanWindow window_;
  OlderIndexBatch index_;
  IdentifierViews ids_;
};

class JamOlderMessages : public OlderMessages {
 public:
  explicit JamOlderMessages(JamBase& base) : base_(base) {}

  void BeginOlder(int64_t) override {
    entries_ = base_.index.Size() / static_cast<int64_t>(kJamIndexRecordSize);
    headerSize_ = base_.header.Size();
    uint8_t bytes[kJamBaseHeaderSize];
    base_.header.Seek(kFromStart, 0);
    if (base_.header.Read(bytes, kJamBaseMsgNumOffset + 4) ==
        static_cast<int64_t>(kJamBaseMsgNumOffset + 4)) {
      baseNumber_ = GetU32LE(bytes + kJamBaseMsgNumOffset);
    }
  }

  std::unique_ptr<OlderEntryReader> OpenOlderScan(int64_t, int64_t to, uint32_t wants,
                                                  std::span<const std::string> gates) override {
    return std::make_unique<JamOlderReader>(base_, to, headerSize_, wants, gates);
  }

  // A message of a window out of number order (a damaged base) is found
  // through the index alone, by its number less BaseMsgNum.
  bool LooksUpUnsortedWindow() const override { return false; }
  std::array<BufferedFile*, 2> AttachFiles() override { return {&base_.header, &base_.index}; }

  // A message before the window lies at the index entry its number names
  // (number - BaseMsgNum).
  Lookup FindOlder(uint32_t number, uint32_t& identity) override {
    const int64_t entry = static_cast<int64_t>(number) - baseNumber_;
    if (entry < 0 || entry >= entries_) return Lookup::kAbsent;
    uint8_t record[kJamIndexRecordSize];
    SeekIndexEntry(base_.index, entry);
    if (base_.index.Read(record, kJamIndexRecordSize) !=
        static_cast<int64_t>(kJamIndexRecordSize)) {
      return Lookup::kAbsent;
    }
    JamIndexRecord index;
    DecodeJamIndexRecord(record, index);
    identity = index.HdrOffset;
    return Lookup::kFound;
  }

  bool ReadStoredLinks(uint32_t identity, uint32_t number, StoredLinks& out) override {
    uint8_t bytes[kJamFixedHeaderSize];
    if (!ReadFixed(identity, bytes) || !IsLive(bytes) ||
        GetU32LE(bytes + kJamMessageNumberOffset) != number) {
      return false;
    }
    out.replyTo = GetU32LE(bytes + kJamReplyToOffset);
    out.reply1st = GetU32LE(bytes + kJamReply1stOffset);
    out.replyNext = GetU32LE(bytes + kJamReplyNextOffset);
    return true;
  }

  // Walks the parent's stored chain to where a relink puts the reply:
  // behind every reply that comes before it in the index, before the first
  // that comes after it. A chain member not in the base ends the walk; the
  // reply then goes in front of that dangling number, which it keeps as
  // ReplyNext.
  bool AttachReply(const OlderAttach& attach, OlderParents& older, RunWrites& writes) override {
    const LinkRecord& reply = attach.list[attach.replyPosition];
    const int32_t replyNumber = reply.number;
    const uint32_t parentNumber = static_cast<uint32_t>(attach.parentNumber);
    uint32_t previousOffset = attach.parentIdentity;
    int32_t previousNumber = attach.parentNumber;
    size_t previousField = kJamReply1stOffset;
    uint32_t next = attach.parent.reply1st;
    uint32_t replyNext = 0;
    bool keepReplyNext = true;
    CircleGuard circle;
    for (int64_t steps = 0; next != 0; ++steps) {
      // a circle of ReplyNext links
      if (circle.Seen(next) || steps > older.Entries()) return false;
      if (next == static_cast<uint32_t>(replyNumber)) {
        // Already in the chain (an orphan group chained earlier): only its
        // ReplyTo is missing.
        return SetField(reply.headerOffset, replyNumber, kJamReplyToOffset, parentNumber, writes);
      }
      LocatedMessage member;
      if (older.Locate(next, member) != Lookup::kFound ||
          member.position > attach.replyPosition) {
        replyNext = next;
        keepReplyNext = false;
        break;
      }
      previousOffset = member.identity;
      previousNumber = static_cast<int32_t>(next);
      previousField = kJamReplyNextOffset;
      next = member.links.replyNext;
    }
    if (!SetField(reply.headerOffset, replyNumber, kJamReplyToOffset, parentNumber, writes)) {
      return false;
    }
    if (!keepReplyNext) {
      SetField(reply.headerOffset, replyNumber, kJamReplyNextOffset, replyNext, writes);
    }
    SetField(previousOffset, previousNumber, previousField, static_cast<uint32_t>(replyNumber),
             writes);
    return true;
  }

 private:
  bool ReadFixed(uint32_t headerOffset, uint8_t* bytes) {
    if (static_cast<int64_t>(headerOffset) + static_cast<int64_t>(kJamFixedHeaderSize) >
        base_.header.Size()) {
      return false;
    }
    base_.header.Seek(kFromStart, headerOffset);
    return base_.header.Read(bytes, kJamFixedHeaderSize) ==
           static_cast<int64_t>(kJamFixedHeaderSize);
  }

  // Re-reads the header just before writing, so fields others changed stay.
  bool SetField(uint32_t headerOffset, int32_t number, size_t fieldOffset, uint32_t value,
                RunWrites& writes) {
    uint8_t bytes[kJamFixedHeaderSize];
    if (!ReadFixed(headerOffset, bytes) || !HasJamSignature(bytes)) {
      ReportBadWriteHeader(base_, headerOffset, number);
      return false;
    }
    if (GetU32LE(bytes + fieldOffset) == value) return true;
    PutU32LE(bytes + fieldOffset, value);
    writes.Before();
    WriteJamHeaderBack(base_.header, headerOffset, bytes);
    return true;
  }

  JamBase& base_;
  int64_t entries_ = 0;
  int64_t headerSize_ = 0;
  uint32_t baseNumber_ = 0;   // the base header's BaseMsgNum
};

}  // namespace

std::unique_ptr<OlderMessages> MakeJamOlderMessages(JamBase& base) {
  return std::make_unique<JamOlderMessages>(base);
}

}  // namespace qm
