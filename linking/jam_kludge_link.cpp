// jam_kludge_link.cpp -- kludge mode: read the identifiers of every message
// from the start entry on into link records, let the chain builder compute
// the links, and write back only the headers whose links changed.
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "config/log.h"
#include "linking/capacity_estimate.h"
#include "linking/chain_builder.h"
#include "linking/jam_linker.h"
#include "linking/jam_older_parents.h"
#include "linking/link_list.h"
#include "linking/link_options.h"
#include "linking/link_reports.h"
#include "linking/reply_ids.h"
#include "linking/subject.h"
#include "support/endian.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {
namespace {

// Links the messages of a JAM base by their reply identifiers and stores the links in the headers.
// LinkByKludges sizes the list from free memory, has ReadLinkList turn live headers into link
// records, passes these to BuildChains and then, under the base's lock, lets WriteBackLinks put
// changed links on disk. The sign of a link value carries its state: negative is stored but
// unconfirmed, zero or more is a result to store. An Escape seen before the writing stage ends the
// area without reaching WriteBackLinks.
constexpr int32_t kPageSlack = 4;           // the current page is filled up to this
constexpr int32_t kMinimumFreeMemory = 166;
constexpr int kConsoleWidth = 79;

// A memory stop leaves a partial list that LinkByKludges may still link; an Escape abandons the
// list.
enum ReadEnd : int32_t { kReadComplete = 0, kReadMemoryLimit = -1, kReadEscape = -3 };

// A stored link as a link value: negated, so it counts as unconfirmed. Values
// no message number can take (the top bit set) become the one value that
// names no message and is never written back.
int32_t StoredLink(uint32_t stored) {
  // A stored 12 gives -12 and 0 stays 0, while 0x80000005 reads as a negative number and gives
  // INT32_MIN.
  const int32_t s = static_cast<int32_t>(stored);
  if (s > 0) return -s;
  return s == 0 ? 0 : INT32_MIN;
}

// Subjects for the chain builder's subject pass, read from the header file.
class JamSubjects : public SubjectSource {
 public:
  JamSubjects(BufferedFile& header, uint32_t options, SubjectNormaliser& normaliser)
      : header_(header), options_(options), normaliser_(normaliser) {}

  void ReadSubject(const LinkRecord& record, std::string& subject) override {
    ids_.Clear();
    header_.Seek(kFromStart, record.headerOffset);
    uint8_t bytes[kJamFixedHeaderSize];
    // A short read leaves the identifiers cleared, so the subject comes out of empty text and not
    // from the message read before.
    if (header_.Read(bytes, kJamFixedHeaderSize) == static_cast<int64_t>(kJamFixedHeaderSize)) {
      JamHeader fixed;
      DecodeJamHeader(bytes, fixed);
      ReadReplyIdentifiers(header_, fixed, ids_, kWantSubject, {});
    }
    subject.assign(ids_.subject);
    normaliser_.Normalise(subject, 255, options_);
  }

 private:
  BufferedFile& header_;
  uint32_t options_;
  SubjectNormaliser& normaliser_;
  ReplyIdentifiers ids_;
};

struct ReadState {
  int32_t messages = 0;
  bool reported = false;  // the first report of an area starts a new console line
};

void Report(ReadState& state, const JamBase& base, Message message, const std::string& file,
            int64_t offset, const std::string& text) {
  Reporter& reporter = base.context.reporter;
  if (!state.reported) {
    reporter.Progress("\n");
    state.reported = true;
  }
  // The area name goes into the text itself when LOG_INFO is not among the logged classes.
  const bool withName = (reporter.LogClasses() & LOG_INFO) == 0;
  ReportEvent event;
  event.levels = LOG_SCREEN | LOG_ERROR;
  event.message = message;
  event.file = file;
  event.offset = offset;
  event.text = (withName ? base.AreaName() + ":" : std::string()) + text;
  reporter.Report(event);
}

bool MemoryLeft(const LinkList& list) {
  // True while more than four slots of the current page are free and memory is above the minimum.
  // A message can take two slots, its record and its RFC twin, so reading stops before the page is
  // full.
  return list.Count() % kJamLinkPageSize < kJamLinkPageSize - kPageSlack &&
         MemoryAvailable() > kMinimumFreeMemory;
}

int32_t ReadLinkList(JamBase& base, LinkList& list, std::optional<KeyTrie>& trie, int32_t limit,
                     uint32_t options, uint32_t wants, const LinkOptions& area,
                     ReadState& state) {
  LinkContext& context = base.context;
  const std::vector<std::string>& gates = area.GatesList;
  const uint32_t softMask = area.SoftMsgIdMask & 0xFF;
  ProgressPassScope progress(context.progress);
  list.unsorted = false;
  ReplyIdentifiers ids;
  JamHeader fixed;
  int64_t previousNumber = INT64_MIN;
  const bool fresh = (options & kFreshLink) != 0;
  const bool twins = (options & kUseRfcIds) != 0;
  HeaderOffsetSet seen;
  HeaderOffsetSet numbers;  // links name messages by number: one message per number
  while (NextLiveHeader(base.index, base.header, fixed)) {
    context.progress.PassStep();
    const int32_t number = static_cast<int32_t>(fixed.MessageNumber);
    // Equal numbers do not count as disorder. The 64-bit start value lies below every 32-bit
    // number, so the first message cannot set the flag.
    if (number < previousNumber) list.unsorted = true;
    previousNumber = number;
    // The file stands just behind the fixed header, so the header begins one fixed size back. The
    // position has to be taken before ReadReplyIdentifiers works on the same file.
    const int64_t headerOffset =
        base.header.Position() - static_cast<int64_t>(kJamFixedHeaderSize);
    if (!seen.Insert(static_cast<uint32_t>(headerOffset))) {
      ReportRepeatedHeader(base, base.index.Position() - static_cast<int64_t>(kJamIndexRecordSize),
                           headerOffset);
      continue;
    }

    if (!HasJamSignature(fixed)) {
      const int64_t indexOffset =
          base.index.Position() - static_cast<int64_t>(kJamIndexRecordSize);
      Report(state, base, Message::kBadIndexEntry, base.indexName, indexOffset,
             context.Text(Message::kBadIndexEntry) + context.Text(Message::kIn) + " " +
                 FileNamePart(base.indexName) + ": " + HexWord(static_cast<uint32_t>(indexOffset)) +
                 context.Text(Message::kPointsToBadHeader) + context.Text(Message::kIn) + " " +
                 FileNamePart(base.headerName) + ": " +
                 HexWord(static_cast<uint32_t>(headerOffset)) + context.Text(Message::kSkipped));
      continue;
    }
    ids.Clear();
    if (!ReadReplyIdentifiers(base.header, fixed, ids, wants, gates)) {
      Report(state, base, Message::kDamagedMessage, base.headerName, headerOffset,
             context.Text(Message::kDamagedMessage) + std::to_string(number) +
                 context.Text(Message::kIn) + " " + FileNamePart(base.headerName) + ": " +
                 HexWord(static_cast<uint32_t>(headerOffset)) + context.Text(Message::kSkipped));
      continue;
    }
    if (context.escape.CheckDue()) return kReadEscape;
    if (list.Count() >= limit && !MemoryLeft(list)) {
      // Past the limit, memory is tested again for each message. Giving up the trie may free
      // enough to go on, which the second test decides; BuildChains then gets a null trie.
      if (context.settings.DropKeyTableOnLowMemory && trie) trie.reset();
      if (!MemoryLeft(list)) return kReadMemoryLimit;
    }
    // Tested only after the header and its identifiers were read successfully: a damaged message
    // does not claim its number, and a later intact one with the same number is still taken.
    if (!numbers.Insert(fixed.MessageNumber)) {
      ReportRepeatedNumber(context, base.indexName,
                           base.index.Position() - static_cast<int64_t>(kJamIndexRecordSize),
                           number);
      continue;
    }

    LinkRecord r;
    r.number = number;
    r.headerOffset = static_cast<uint32_t>(headerOffset);
    if (!ids.msgId.empty()) {
      r.idKey = MsgIdKey(ids.msgId, options, softMask);
      r.idText.Assign(ids.msgId);
    }
    if (!ids.replyId.empty()) {
      r.replyKey = MsgIdKey(ids.replyId, options, softMask);
      r.replyText.Assign(ids.replyId);
    }
    if (!fresh) {
      r.replyTo = StoredLink(fixed.ReplyTo);
      r.reply1st = StoredLink(fixed.Reply1st);
      r.replyNext = StoredLink(fixed.ReplyNext);
    }
    // The mask is taken from the header even for a fresh link. If a stored 12 ends up as 0, its
    // bit is missing, and that tells WriteBackLinks that the 0 has to be written.
    if (fixed.ReplyTo == 0) r.zeroMask |= kStoredReplyToZero;
    if (fixed.Reply1st == 0) r.zeroMask |= kStoredReply1stZero;
    if (fixed.ReplyNext == 0) r.zeroMask |= kStoredReplyNextZero;
    r.lastChild = kNoLastChild;
    list.Append(r);
    ++state.messages;

    // The twin lets RFC replies find the message by its second identifier. It has the same number
    // and is appended right behind r, and state.messages counts the pair once.
    if (twins && !ids.rfcMessageId.empty()) {
      LinkRecord twin = r;
      twin.idKey = RfcIdKey(ids.rfcMessageId);
      twin.idText.Assign(ids.rfcMessageId);
      // References is preferred, and In-Reply-To serves only when References is empty.
      std::string* reply = !ids.rfcReferences.empty()  ? &ids.rfcReferences
                           : !ids.rfcInReplyTo.empty() ? &ids.rfcInReplyTo
                                                       : nullptr;
      if (reply) {
        twin.replyKey = RfcIdKey(*reply);
        twin.replyText.Assign(*reply);
      } else {
        // The twin is a copy of r, so without this it would keep the reply key made from the
        // FidoNet reply identifier.
        twin.replyKey = kNoKey;
      }
      list.Append(twin);
    }
  }
  return kReadComplete;
}

bool Unchanged(int32_t value, uint32_t zeroMask, uint32_t zeroBit) {
  // -12 is an unconfirmed stored link and needs no write; 0 needs none if the header held 0
  // already. A 7 counts as changed even when 7 is stored, which the comparison of the header bytes
  // in WriteBackLinks sorts out.
  return value < 0 || (value == 0 && (zeroMask & zeroBit) != 0);
}

int32_t WriteBackLinks(JamBase& base, LinkList& list, bool clean) {
  ProgressPassScope progress(base.context.progress);
  int32_t n = 0;
  uint8_t bytes[kJamFixedHeaderSize];
  for (int32_t i = 0; i < list.Count(); ++i) {
    const LinkRecord& r = list[i];
    // Of neighbouring records with one number, the last speaks for the message, so a message and
    // its twin lead to one header write at most.
    if (i + 1 < list.Count() && list[i + 1].number == r.number) continue;
    if (Unchanged(r.replyTo, r.zeroMask, kStoredReplyToZero) &&
        Unchanged(r.reply1st, r.zeroMask, kStoredReply1stZero) &&
        Unchanged(r.replyNext, r.zeroMask, kStoredReplyNextZero)) {
      continue;
    }
    base.context.progress.PassStep();
    base.header.Seek(kFromStart, r.headerOffset);
    // The header is read afresh, because the bytes outside the link fields go back as they are on
    // disk. One that is short or lacks the signature is reported and not written.
    if (base.header.Read(bytes, kJamFixedHeaderSize) !=
            static_cast<int64_t>(kJamFixedHeaderSize) ||
        !HasJamSignature(bytes)) {
      ReportBadWriteHeader(base, r.headerOffset, r.number);
      continue;
    }
    uint8_t before[kJamReplyNextOffset + 4];
    std::memcpy(before, bytes, sizeof(before));
    // With clean set, a negative link value ends as 0 on disk, since the lines below store only
    // values of 0 or more; otherwise the stored link stays.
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
      WriteJamHeaderBack(base, base.header, r.headerOffset, bytes);
    }
    // Counts messages that have a link, not headers written: one whose links were already right on
    // disk counts too if it got this far, and so does one holding an unconfirmed link beside a
    // changed one.
    if (r.replyTo != 0 || r.reply1st != 0 || r.replyNext != 0) ++n;
  }
  return n;
}

}  // namespace

LinkOutcome LinkByKludges(JamBase& base, int64_t start, uint32_t options, bool relink,
                          const LinkOptions& area, LinkResult& result) {
  LinkContext& context = base.context;
  const Settings& settings = context.settings;
  Reporter& reporter = context.reporter;
  const std::string& areaName = context.areaName;
  // The mask clears the low 16 bits of options except 0x20, so that bit and the upper 16 pass into
  // wants; the identifier bits are then added.
  uint32_t wants = (options & ~uint32_t{0xFFDF}) | kWantMsgId | kWantReplyId;
  if (options & kUseRfcIds) wants |= kWantRfcReferences | kWantRfcInReplyTo;
  const int64_t entries = base.index.Size() / static_cast<int64_t>(kJamIndexRecordSize);
  // Counts the entries from start on, not the whole index, so a short window at the end of a big
  // base does without a trie.
  const bool fast = entries - start >= settings.FastLookupThreshold;
  const int32_t c = CapacityEstimate(MemoryAvailable(), kJamLinkRecordSize, kJamLinkPageSize,
                                     fast ? kJamTrieIndexStep : 0);
  // Keeps a fifteenth of the estimate in reserve: a capacity of 1500 gives a limit of 1400, from
  // where ReadLinkList starts testing memory.
  const int32_t limit = c - c / 15;

  LinkList list;
  std::optional<KeyTrie> trie;
  // The trie is made over list and declared after it, so it is destroyed first.
  if (fast) trie.emplace(MakeLinkTrie(list));
  SeekIndexEntry(base.index, start);

  context.progress.LinkerStep();
  reporter.Progress(areaName + " - Reading...");
  ReadState state;
  int32_t end = ReadLinkList(base, list, trie, limit, options, wants, area, state);
  if (end == kReadMemoryLimit) {
    ReportOutOfMemory(context, areaName, list.Count());
    // Any other setting than 0 gives the area up with nothing written. With 0 the messages read so
    // far are linked, but without the subject pass and orphan chaining.
    if (settings.OnLowMemory != 0) return LinkOutcome::kNoMemory;
    options &= ~(kLinkUnlinkedBySubject | kChainOrphans);
  }
  // Catches an Escape struck since the last polled check. It also overrides a memory stop that was
  // allowed to go on.
  if (context.escape.PressedIfWatched()) end = kReadEscape;
  const auto escaped = [&]() { return ReportEscape(context, areaName); };
  if (end == kReadEscape) return escaped();

  // The trie is filled in one go after reading: inserting in batches walks
  // its levels for many keys at once, with the same chains in the same order.
  if (trie) AddRangeToLinkTrie(*trie, list, 0, list.Count());

  context.progress.LinkerStep();
  reporter.Progress("\r" + areaName + " - Linking...");
  SubjectNormaliser normaliser(area.CharPairs, context.charsets);
  JamSubjects subjects(base.header, options, normaliser);
  LinkOutcome built = BuildChains(subjects, list, options, relink, trie ? &*trie : nullptr, context);
  if (built != LinkOutcome::kEscape && context.escape.PressedIfWatched()) {
    built = LinkOutcome::kEscape;
  }
  if (built == LinkOutcome::kEscape) return escaped();
  // With LinkOlderParents, the window's replies still without a parent look
  // for it among the older messages (not after a read cut short by memory).
  OlderParents older(base, list, end == kReadMemoryLimit ? 0 : start, options, area);
  if (older.Find() == LinkOutcome::kEscape) return escaped();

  context.progress.LinkerStep();
  if (settings.WriteBufferSize != settings.HeaderBufferSize) {
    base.header.SetBufferSize(settings.WriteBufferSize);
  }
  if (options & kLinkUnlinkedBySubject) reporter.Progress("\r" + std::string(kConsoleWidth, ' '));
  reporter.Progress("\r" + areaName + " - Writing...");
  // Noted before AcquireJamLock, so that a lock the caller already held is still held on return
  // and only one taken here is released.
  const bool lockHere = !base.locked;
  if (!AcquireJamLock(base, base.header)) {
    reporter.Progress("\r");
    reporter.Line(LOG_SCREEN | LOG_ERROR, areaName + context.Text(Message::kAccessDenied),
                  Message::kAccessDenied);
    return LinkOutcome::kNotLinked;
  }
  int32_t n = WriteBackLinks(base, list, context.clean);
  n += older.Attach();   // after the window's links: it reads them back
  if (lockHere) ReleaseJamLock(base, base.header);

  ShowResultLine(context, areaName + " - " + std::to_string(state.messages) +
                              context.Text(Message::kMessages) + " " + std::to_string(n) +
                              context.Text(Message::kLinksMade));
  result.linked = true;
  // Links and messages are added to what result already holds, so the caller has to pass it in
  // initialised.
  result.links += n;
  result.messages += state.messages;
  return EndsRunByEscape(context) ? LinkOutcome::kEscape : LinkOutcome::kDone;
}

}  // namespace qm
