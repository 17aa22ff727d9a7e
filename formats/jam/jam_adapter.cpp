// jam_adapter.cpp -- the JAM adapter of the linking engine: JAM's index and
// headers read into link records, and ReplyTo, Reply1st and ReplyNext written
// back in place (linking/kludge_link.h and linking/subject_link.h have the
// outlines of the two modes).
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "config/log.h"
#include "formats/jam/jam_linker.h"
#include "linking/older_parents.h"
#include "linking/base_adapter.h"
#include "linking/kludge_link.h"
#include "linking/subject_link.h"
#include "linking/link_list.h"
#include "linking/link_options.h"
#include "linking/link_reports.h"
#include "linking/reply_ids.h"
#include "support/endian.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {
namespace {

// Lets the linking engine, which knows only BaseAdapter, work on a JAM base. Messages come in one
// at a time through ReadMessage, which leaves the current fixed header in fixed_; the check,
// identifier and current-subject methods then work on that header, so they belong right after the
// read. Links go out through write_: a header is read again, its link words are patched in memory,
// and it is written back only if a byte differs. In link records a negative value means no new
// link, and zeroMask tells which words were already 0 when stored.
bool Unchanged(int32_t value, uint32_t zeroMask, uint32_t zeroBit) {
  return value < 0 || (value == 0 && (zeroMask & zeroBit) != 0);
}

// Holds references to the base and the write handle, so both must outlive it. In kludge mode
// write_ and base_.header are one and the same file, and a write moves the reading position too.
class JamAdapter : public BaseAdapter {
 public:
  // writeFile: the header file's handle the links are written through.
  JamAdapter(JamBase& base, BufferedFile& writeFile)
      : base_(base), write_(writeFile), older_(MakeJamOlderMessages(base)) {}

  int64_t Entries() override {
    // The division drops an incomplete record at the end: with 8-byte records, a 20-byte index
    // counts as 2 entries.
    return base_.index.Size() / static_cast<int64_t>(kJamIndexRecordSize);
  }
  void SeekEntry(int64_t entry) override { SeekIndexEntry(base_.index, entry); }

  EntryRead ReadMessage(StoredMessage& out) override {
    if (!NextLiveHeader(base_.index, base_.header, fixed_)) return EntryRead::kEnd;
    // The index already stands behind the entry just read, hence the step back by one.
    out.entry = CurrentIndexEntry(base_.index) - 1;
    out.number = static_cast<int32_t>(fixed_.MessageNumber);
    // The header file stands right behind the fixed header at this point, so taking its size off
    // gives the offset where the header starts. Another seek or read before this line would give a
    // wrong identity.
    out.identity = static_cast<uint32_t>(base_.header.Position() -
                                         static_cast<int64_t>(kJamFixedHeaderSize));
    out.replyTo = fixed_.ReplyTo;
    out.reply1st = fixed_.Reply1st;
    out.replyNext = fixed_.ReplyNext;
    return EntryRead::kMessage;
  }

  // Judges fixed_, not the argument, which only supplies the places for the report. It must
  // therefore be the message ReadMessage returned last.
  bool CheckMessage(const StoredMessage& message) override {
    LinkContext& context = base_.context;
    if (!HasJamSignature(fixed_)) {
      const int64_t indexOffset = IndexOffset(message);
      Report(Message::kBadIndexEntry, base_.indexName, indexOffset,
             context.Text(Message::kBadIndexEntry) + context.Text(Message::kIn) + " " +
                 FileNamePart(base_.indexName) + ": " +
                 HexWord(static_cast<uint32_t>(indexOffset)) +
                 context.Text(Message::kPointsToBadHeader) + context.Text(Message::kIn) + " " +
                 FileNamePart(base_.headerName) + ": " + HexWord(message.identity) +
                 context.Text(Message::kSkipped));
      return false;
    }
    return true;
  }

  bool ReadIdentifiers(const StoredMessage& message, ReplyIdentifiers& ids, uint32_t wants,
                       std::span<const std::string> gates) override {
    LinkContext& context = base_.context;
    // Comes first so that a header without the signature is reported as a bad index entry and its
    // subfields are never parsed.
    if (!CheckMessage(message)) return false;
    if (!ReadReplyIdentifiers(base_.header, fixed_, ids, wants, gates)) {
      Report(Message::kDamagedMessage, base_.headerName, message.identity,
             context.Text(Message::kDamagedMessage) + std::to_string(message.number) +
                 context.Text(Message::kIn) + " " + FileNamePart(base_.headerName) + ": " +
                 HexWord(message.identity) + context.Text(Message::kSkipped));
      return false;
    }
    return true;
  }

  void ReportRepeatedEntry(const StoredMessage& message) override {
    ReportRepeatedHeader(base_, IndexOffset(message), message.identity);
  }
  void ReportRepeatedNumber(const StoredMessage& message) override {
    // The qm:: is needed: inside the class the plain name finds this one-argument member, which
    // hides the free function.
    qm::ReportRepeatedNumber(base_.context, base_.indexName, IndexOffset(message),
                                message.number);
  }

  // Fetches the subject of a message read earlier by going back to its header. This moves
  // base_.header, so subfields of the current message can no longer be read on from there. After a
  // short read the subject comes out empty, because ids_ was cleared first.
  void ReadSubject(const LinkRecord& record, std::string& subject) override {
    ids_.Clear();
    base_.header.Seek(kFromStart, record.headerOffset);
    uint8_t bytes[kJamFixedHeaderSize];
    if (base_.header.Read(bytes, kJamFixedHeaderSize) ==
        static_cast<int64_t>(kJamFixedHeaderSize)) {
      // A local header keeps fixed_ on the message ReadMessage returned last.
      JamHeader fixed;
      DecodeJamHeader(bytes, fixed);
      ReadReplyIdentifiers(base_.header, fixed, ids_, kWantSubject, {});
    }
    subject.assign(ids_.subject);
  }

  // Reads on from the present position without a seek, so it has to run before anything else moves
  // base_.header.
  void CurrentSubject(std::string& subject) override {
    ids_.Clear();
    ReadReplyIdentifiers(base_.header, fixed_, ids_, kWantSubject, {});
    subject.assign(ids_.subject);
  }

  OlderMessages* Older() override { return older_.get(); }

  BufferedFile& WriteFile() override { return write_; }
  bool Lock() override {
    // Noted before the lock is taken, since afterwards it could not be told whether the base was
    // locked already. Unlock then leaves a lock alone that was held before this call.
    lockHere_ = !base_.locked;
    return AcquireJamLock(base_, write_);
  }
  void Unlock() override {
    if (lockHere_) ReleaseJamLock(base_, write_);
  }
  void BeforeFirstWrite() override { RaiseJamModCounter(write_); }

  // A link value counts as unchanged when it is negative (as stored) or 0
  // where the stored value was 0.
  bool Settled(const LinkList& list, int32_t position) override {
    const LinkRecord& r = list[position];
    // For example, replyTo -1 and reply1st 0 with its stored-zero bit are settled, but replyNext 0
    // without its bit is not: a stored link still has to be cleared.
    return Unchanged(r.replyTo, r.zeroMask, kStoredReplyToZero) &&
           Unchanged(r.reply1st, r.zeroMask, kStoredReply1stZero) &&
           Unchanged(r.replyNext, r.zeroMask, kStoredReplyNextZero);
  }

  // With clean, words without a new link become 0; otherwise they keep what the file holds. With
  // 12 stored in ReplyNext and replyNext -1, clean gives 0 and a plain write leaves 12.
  bool WriteLinks(const LinkList& list, int32_t position, bool clean,
                  RunWrites& writes) override {
    const LinkRecord& r = list[position];
    uint8_t bytes[kJamFixedHeaderSize];
    if (!ReadForWrite(r, bytes)) return false;
    // Reaches to the end of ReplyNext, the last of the three link words, so the comparison below
    // sees every byte this method can change.
    uint8_t before[kJamReplyNextOffset + 4];
    std::memcpy(before, bytes, sizeof(before));
    if (clean) {
      PutU32LE(bytes + kJamReplyToOffset, 0);
      PutU32LE(bytes + kJamReply1stOffset, 0);
      PutU32LE(bytes + kJamReplyNextOffset, 0);
    }
    if (r.replyTo >= 0) PutU32LE(bytes + kJamReplyToOffset, static_cast<uint32_t>(r.replyTo));
    if (r.reply1st >= 0) PutU32LE(bytes + kJamReply1stOffset, static_cast<uint32_t>(r.reply1st));
    if (r.replyNext >= 0) {
      PutU32LE(bytes + kJamReplyNextOffset, static_cast<uint32_t>(r.replyNext));
    }
    // A header that already holds these links is not written again, so a
    // base whose chains are right is left untouched (ModCounter included).
    if (std::memcmp(before, bytes, sizeof(before)) != 0) {
      writes.Before();
      WriteJamHeaderBack(write_, r.headerOffset, bytes);
    }
    return true;
  }

  // Unlike WriteLinks it has no clean step and passes over a 0 whose stored word was 0 as well, so
  // only words with a real change are set.
  bool WriteSetLinks(const LinkRecord& r, RunWrites& writes) override {
    uint8_t bytes[kJamFixedHeaderSize];
    if (!ReadForWrite(r, bytes)) return false;
    uint8_t before[kJamReplyNextOffset + 4];
    std::memcpy(before, bytes, sizeof(before));
    Apply(bytes, kJamReplyToOffset, r.replyTo, r.zeroMask, kStoredReplyToZero);
    Apply(bytes, kJamReply1stOffset, r.reply1st, r.zeroMask, kStoredReply1stZero);
    Apply(bytes, kJamReplyNextOffset, r.replyNext, r.zeroMask, kStoredReplyNextZero);
    if (std::memcmp(before, bytes, sizeof(before)) != 0) {
      writes.Before();
      WriteJamHeaderBack(write_, r.headerOffset, bytes);
    }
    return true;
  }

 private:
  static void Apply(uint8_t* bytes, size_t offset, int32_t value, uint32_t zeroMask,
                    uint32_t zeroBit) {
    // A value of 7 is written whatever the mask says; 0 is written only where the stored word was
    // not 0.
    if (!Unchanged(value, zeroMask, zeroBit)) {
      PutU32LE(bytes + offset, static_cast<uint32_t>(value));
    }
  }

  // The record's fixed header, read again through the write handle; false
  // (reported) when it is no longer a JAM header.
  bool ReadForWrite(const LinkRecord& r, uint8_t (&bytes)[kJamFixedHeaderSize]) {
    write_.Seek(kFromStart, r.headerOffset);
    if (write_.Read(bytes, kJamFixedHeaderSize) != static_cast<int64_t>(kJamFixedHeaderSize) ||
        !HasJamSignature(bytes)) {
      ReportBadWriteHeader(base_, r.headerOffset, r.number);
      return false;
    }
    return true;
  }

  static int64_t IndexOffset(const StoredMessage& message) {
    return message.entry * static_cast<int64_t>(kJamIndexRecordSize);
  }

  // The first report of an area starts a new console line.
  void Report(Message message, const std::string& file, int64_t offset, const std::string& text) {
    Reporter& reporter = base_.context.reporter;
    if (!reported_) {
      reporter.Progress("\n");
      reported_ = true;
    }
    // The area name goes in front of the text only when LOG_INFO is not among the logged classes.
    const bool withName = (reporter.LogClasses() & LOG_INFO) == 0;
    ReportEvent event;
    event.levels = LOG_SCREEN | LOG_ERROR;
    event.message = message;
    event.file = file;
    event.offset = offset;
    event.text = (withName ? base_.AreaName() + ":" : std::string()) + text;
    reporter.Report(event);
  }

  JamBase& base_;
  BufferedFile& write_;
  // Filled by ReadMessage and valid until its next call.
  JamHeader fixed_;
  // Scratch space shared by the two subject methods; each clears it first and copies the subject
  // out, as the next call overwrites it.
  ReplyIdentifiers ids_;
  std::unique_ptr<OlderMessages> older_;
  bool reported_ = false;
  bool lockHere_ = false;
};

}  // namespace

// Reads and writes through the same handle. Passing a JamAdapter as first argument selects the
// engine's overload, so this is no recursion.
LinkOutcome LinkByKludges(JamBase& base, int64_t start, uint32_t options, bool relink,
                          const LinkOptions& area, LinkResult& result) {
  JamAdapter adapter(base, base.header);
  return LinkByKludges(adapter, base.context, start, options, relink, area, result);
}

// Writes through writeHandle, so seeking to a header for writing does not move the place where
// base.header is reading.
LinkOutcome LinkBySubject(JamBase& base, int64_t start, uint32_t options, bool relink,
                          const LinkOptions& area, LinkResult& result) {
  JamAdapter adapter(base, base.writeHandle);
  return LinkBySubject(adapter, base.context, start, options, relink, area, result);
}

}  // namespace qm
