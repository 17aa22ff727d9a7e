// squish_kludge_link.cpp -- kludge mode for Squish: read the identifiers of
// every message from the start entry on into link records keyed by UMSGID,
// let the chain builder compute the links, turn each parent's chain of
// answers into its replies[] list and write back only the headers whose
// link fields change.
//
// The engine keeps a first reply and a next reply per message; Squish keeps
// up to nine replies per parent. Stored links enter the engine as JAM's do:
// replyto as ReplyTo, replies[0] as Reply1st, and replies[k+1] as the
// ReplyNext of the message replies[k] names (when that message answers the
// parent). Written back, a parent lists the first nine messages of its
// chain that answer it.
#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/log.h"
#include "linking/capacity_estimate.h"
#include "linking/chain_builder.h"
#include "linking/jam_linker.h"  // ShowResultLine
#include "linking/crc32.h"
#include "linking/link_list.h"
#include "linking/link_options.h"
#include "linking/link_reports.h"
#include "linking/reply_ids.h"
#include "linking/squish_linker.h"
#include "linking/squish_older_parents.h"
#include "linking/subject.h"
#include "support/endian.h"
#include "support/system_services.h"

namespace qm {
namespace {

constexpr int32_t kPageSlack = 4;
constexpr int32_t kMinimumFreeMemory = 166;
constexpr int kConsoleWidth = 79;
constexpr size_t kSubjectMaxLength = 255;

enum ReadEnd : int32_t { kReadComplete = 0, kReadMemoryLimit = -1, kReadEscape = -3 };

// A stored link as a link value: negated, so it counts as unconfirmed;
// values no UMSGID here can take become the one value that names nothing.
int32_t StoredLink(uint32_t stored) {
  if (stored == 0) return 0;
  return stored <= INT32_MAX ? -static_cast<int32_t>(stored) : INT32_MIN;
}

// replyto and replies[0..8] of one header.
struct LinkFields {
  uint32_t replyto = 0;
  uint32_t replies[kSquishReplyCount] = {};
};

void EncodeLinkFields(const LinkFields& fields, uint8_t* bytes) {
  PutU32LE(bytes, fields.replyto);
  for (size_t i = 0; i < kSquishReplyCount; ++i) PutU32LE(bytes + 4 + 4 * i, fields.replies[i]);
}

void DecodeLinkFields(const uint8_t* bytes, LinkFields& fields) {
  fields.replyto = GetU32LE(bytes);
  for (size_t i = 0; i < kSquishReplyCount; ++i) fields.replies[i] = GetU32LE(bytes + 4 + 4 * i);
}

uint32_t LinkFieldsCrc(const LinkFields& fields) {
  uint8_t bytes[kSquishLinkFieldsSize];
  EncodeLinkFields(fields, bytes);
  return Crc32Of(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Subjects for the chain builder's subject pass, read from the XMSG headers.
class SquishSubjects : public SubjectSource {
 public:
  SquishSubjects(BufferedFile& data, uint32_t options, SubjectNormaliser& normaliser)
      : data_(data), options_(options), normaliser_(normaliser) {}

  void ReadSubject(const LinkRecord& record, std::string& subject) override {
    char field[kSquishSubjectSize];
    data_.Seek(kFromStart, int64_t{record.headerOffset} +
                               static_cast<int64_t>(kSquishFrameHeaderSize + kSquishSubjectOffset));
    const int64_t got = data_.Read(field, kSquishSubjectSize);
    const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
    const void* nul = std::memchr(field, 0, size);
    subject.assign(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size);
    normaliser_.Normalise(subject, kSubjectMaxLength, options_);
  }

 private:
  BufferedFile& data_;
  uint32_t options_;
  SubjectNormaliser& normaliser_;
};

// A parent with at least two stored replies: what its list says about the
// order of its answers.
struct StoredReplies {
  int32_t parent;
  uint32_t replies[kSquishReplyCount];
};

struct ReadState {
  int32_t messages = 0;
  std::vector<uint32_t> storedCrc;           // per record: CRC of the stored link fields
  std::vector<StoredReplies> storedReplies;  // parents with two or more stored replies
};

bool MemoryLeft(const LinkList& list) {
  return list.Count() % kJamLinkPageSize < kJamLinkPageSize - kPageSlack &&
         MemoryAvailable() > kMinimumFreeMemory;
}

int32_t ReadLinkList(SquishBase& base, LinkList& list, std::optional<KeyTrie>& trie, int32_t limit,
                     uint32_t options, uint32_t wants, const LinkOptions& area,
                     ReadState& state) {
  LinkContext& context = base.context;
  const std::vector<std::string>& gates = area.GatesList;
  const uint32_t softMask = area.SoftMsgIdMask & 0xFF;
  ProgressPassScope progress(context.progress);
  list.unsorted = false;
  ReplyIdentifiers ids;
  SquishMessage message;
  std::string err;
  int64_t previousNumber = INT64_MIN;
  const bool fresh = (options & kFreshLink) != 0;
  const bool twins = (options & kUseRfcIds) != 0;
  HeaderOffsetSet seen;
  HeaderOffsetSet numbers;  // links are UMSGIDs: one message per UMSGID
  for (;;) {
    const SquishRead read = ReadSquishMessage(base, message, true, err);
    if (read == SquishRead::kEnd) break;
    context.progress.PassStep();
    if (read == SquishRead::kDamaged) {
      ReportDamagedSquishMessage(base, message, err);
      continue;
    }
    if (!seen.Insert(message.index.ofs)) {
      ReportRepeatedSquishEntry(base, message);
      continue;
    }
    if (!numbers.Insert(message.index.umsgid)) {
      ReportRepeatedSquishNumber(base, message);
      continue;
    }
    const int32_t number = static_cast<int32_t>(message.index.umsgid);
    if (number < previousNumber) list.unsorted = true;
    previousNumber = number;

    ids.Clear();
    ParseControlInfo(std::span<const uint8_t>(base.control.data(), message.controlLength), ids,
                     wants, gates);
    if (context.escape.CheckDue()) return kReadEscape;
    if (list.Count() >= limit && !MemoryLeft(list)) {
      if (context.settings.DropKeyTableOnLowMemory && trie) trie.reset();
      if (!MemoryLeft(list)) return kReadMemoryLimit;
    }

    LinkRecord r;
    r.number = number;
    r.headerOffset = message.index.ofs;
    if (!ids.msgId.empty()) {
      r.idKey = MsgIdKey(ids.msgId, options, softMask);
      r.idText.Assign(ids.msgId);
    }
    if (!ids.replyId.empty()) {
      r.replyKey = MsgIdKey(ids.replyId, options, softMask);
      r.replyText.Assign(ids.replyId);
    }
    const SquishXmsg& x = message.xmsg;
    if (!fresh) {
      r.replyTo = StoredLink(x.replyto);
      r.reply1st = StoredLink(x.replies[0]);
      if (x.replies[0] != 0 && x.replies[1] != 0) {
        StoredReplies stored{number, {}};
        std::memcpy(stored.replies, x.replies, sizeof stored.replies);
        state.storedReplies.push_back(stored);
      }
    }
    if (x.replyto == 0) r.zeroMask |= kStoredReplyToZero;
    if (x.replies[0] == 0) r.zeroMask |= kStoredReply1stZero;
    r.lastChild = kNoLastChild;
    LinkFields stored;
    stored.replyto = x.replyto;
    std::memcpy(stored.replies, x.replies, sizeof stored.replies);
    const uint32_t crc = LinkFieldsCrc(stored);
    list.Append(r);
    state.storedCrc.push_back(crc);
    ++state.messages;

    if (twins && !ids.rfcMessageId.empty()) {
      LinkRecord twin = r;
      twin.idKey = RfcIdKey(ids.rfcMessageId);
      twin.idText.Assign(ids.rfcMessageId);
      std::string* reply = !ids.rfcReferences.empty()  ? &ids.rfcReferences
                           : !ids.rfcInReplyTo.empty() ? &ids.rfcInReplyTo
                                                       : nullptr;
      if (reply) {
        twin.replyKey = RfcIdKey(*reply);
        twin.replyText.Assign(*reply);
      } else {
        twin.replyKey = kNoKey;
      }
      list.Append(twin);
      state.storedCrc.push_back(crc);
    }
  }
  return kReadComplete;
}

// Both records of the pair at position (one record when it has no twin).
template <typename F>
void ForPair(LinkList& list, int32_t position, F&& f) {
  if (position > 0 && list[position - 1].number == list[position].number) --position;
  f(list[position]);
  const int32_t twin = list.TwinOf(position);
  if (twin != position) f(list[twin]);
}

// The stored order of answers: replies[k + 1] becomes the ReplyNext of the
// message replies[k] names, when that message answers the parent (the
// first such statement wins).
void LoadStoredOrder(LinkList& list, const std::vector<StoredReplies>& parents) {
  if (parents.empty()) return;
  const bool filter = list.unsorted && !list.HasNumberFilter();
  if (filter) list.BuildNumberFilter();
  for (const StoredReplies& parent : parents) {
    for (size_t k = 0; k + 1 < kSquishReplyCount; ++k) {
      const uint32_t child = parent.replies[k];
      const uint32_t next = parent.replies[k + 1];
      if (child == 0 || next == 0) break;
      if (child > INT32_MAX) continue;
      const int32_t position = FindPosition(list, static_cast<int32_t>(child));
      if (position < 0) continue;
      ForPair(list, position, [&](LinkRecord& r) {
        if (LinkedNumber(r.replyTo) == parent.parent && r.replyNext == 0) {
          r.replyNext = StoredLink(next);
        }
      });
    }
  }
  if (filter) list.ReleaseNumberFilter();
}

// The link fields the records give the message at position (the last
// record of its pair). A link value read from the base and not confirmed
// stays as stored; with clean it is dropped. A chain that leaves the list
// goes on as the stored list of the parent went on, which needs `stored`:
// without it (nullptr) the result is false.
bool DesiredLinks(const LinkList& list, int32_t position, bool clean, const LinkFields* stored,
                  LinkFields& out) {
  const LinkRecord& p = list[position];
  out = LinkFields{};
  if (p.replyTo == INT32_MIN) {
    if (stored == nullptr) return false;
    out.replyto = clean ? 0 : stored->replyto;
  } else if (p.replyTo >= 0 || !clean) {
    out.replyto = static_cast<uint32_t>(LinkedNumber(p.replyTo));
  }
  int32_t link = p.reply1st;
  size_t n = 0;
  while (link != 0 && link != INT32_MIN && !(clean && link < 0) && n < kSquishReplyCount) {
    const int32_t child = LinkedNumber(link);
    const int32_t at = FindPosition(list, child);
    if (at < 0) {
      // Not read in this run: it stays, with what the base listed behind it.
      if (stored == nullptr) return false;
      out.replies[n++] = static_cast<uint32_t>(child);
      size_t k = 0;
      while (k < kSquishReplyCount && stored->replies[k] != static_cast<uint32_t>(child)) ++k;
      for (++k; k < kSquishReplyCount && stored->replies[k] != 0 && n < kSquishReplyCount; ++k) {
        out.replies[n++] = stored->replies[k];
      }
      break;
    }
    const LinkRecord& c = list[list.TwinOf(at)];
    // A message that now answers another one ends the list: what follows
    // it in its chain are that one's answers.
    if (LinkedNumber(c.replyTo) != p.number) break;
    out.replies[n++] = static_cast<uint32_t>(child);
    link = c.replyNext;
  }
  if (p.reply1st == INT32_MIN && !clean) {
    if (stored == nullptr) return false;
    std::memcpy(out.replies, stored->replies, sizeof out.replies);
  }
  return true;
}

int32_t WriteBackLinks(SquishBase& base, LinkList& list, const std::vector<uint32_t>& storedCrc,
                       bool clean) {
  ProgressPassScope progress(base.context.progress);
  const bool filter = list.unsorted && !list.HasNumberFilter();
  if (filter) list.BuildNumberFilter();
  int32_t n = 0;
  uint8_t bytes[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4];
  uint8_t* const fieldBytes = bytes + kSquishFrameHeaderSize + kSquishLinkFieldsOffset;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const LinkRecord& r = list[i];
    if (i + 1 < list.Count() && list[i + 1].number == r.number) continue;
    LinkFields desired;
    if (DesiredLinks(list, i, false, nullptr, desired) &&
        LinkFieldsCrc(desired) == storedCrc[static_cast<size_t>(i)]) {
      continue;
    }
    base.context.progress.PassStep();
    if (!ReadSquishForWrite(base, r.headerOffset, static_cast<uint32_t>(r.number), bytes)) {
      continue;
    }
    LinkFields stored;
    DecodeLinkFields(fieldBytes, stored);
    DesiredLinks(list, i, false, &stored, desired);
    if (clean && std::memcmp(&desired, &stored, sizeof desired) != 0) {
      DesiredLinks(list, i, true, &stored, desired);
    }
    uint8_t wanted[kSquishLinkFieldsSize];
    EncodeLinkFields(desired, wanted);
    // A header that already holds these links is not written again.
    if (std::memcmp(wanted, fieldBytes, kSquishLinkFieldsSize) != 0) {
      std::memcpy(fieldBytes, wanted, kSquishLinkFieldsSize);
      WriteSquishLinks(base, r.headerOffset, bytes);
    }
    if (desired.replyto != 0 || desired.replies[0] != 0) ++n;
  }
  if (filter) list.ReleaseNumberFilter();
  return n;
}

}  // namespace

LinkOutcome LinkSquishByKludges(SquishBase& base, int64_t start, uint32_t options, bool relink,
                                const LinkOptions& area, LinkResult& result) {
  LinkContext& context = base.context;
  const Settings& settings = context.settings;
  Reporter& reporter = context.reporter;
  const std::string& areaName = context.areaName;
  uint32_t wants = (options & ~uint32_t{0xFFDF}) | kWantMsgId | kWantReplyId;
  if (options & kUseRfcIds) wants |= kWantRfcReferences | kWantRfcInReplyTo;
  const int64_t entries = SquishEntries(base);
  const bool fast = entries - start >= settings.FastLookupThreshold;
  const int32_t c = CapacityEstimate(MemoryAvailable(), kJamLinkRecordSize, kJamLinkPageSize,
                                     fast ? kJamTrieIndexStep : 0);
  const int32_t limit = c - c / 15;

  LinkList list;
  std::optional<KeyTrie> trie;
  if (fast) trie.emplace(MakeLinkTrie(list));
  ReadState state;
  state.storedCrc.reserve(static_cast<size_t>(std::max<int64_t>(entries - start, 0)));
  SeekSquishEntry(base, start);

  context.progress.LinkerStep();
  reporter.Progress(areaName + " - Reading...");
  int32_t end = ReadLinkList(base, list, trie, limit, options, wants, area, state);
  if (end == kReadMemoryLimit) {
    ReportOutOfMemory(context, areaName, list.Count());
    if (settings.OnLowMemory != 0) return LinkOutcome::kNoMemory;
    options &= ~(kLinkUnlinkedBySubject | kChainOrphans);
  }
  if (context.escape.PressedIfWatched()) end = kReadEscape;
  const auto escaped = [&]() {
    reporter.Progress("\r");
    reporter.Line(LOG_SCREEN | LOG_STAT, areaName + context.Text(Message::kEscapePressed),
                  Message::kEscapePressed);
    return LinkOutcome::kEscape;
  };
  if (end == kReadEscape) return escaped();

  if (trie) AddRangeToLinkTrie(*trie, list, 0, list.Count());
  LoadStoredOrder(list, state.storedReplies);
  state.storedReplies = {};

  context.progress.LinkerStep();
  reporter.Progress("\r" + areaName + " - Linking...");
  SubjectNormaliser normaliser(area.CharPairs, context.charsets);
  SquishSubjects subjects(base.data, options, normaliser);
  LinkOutcome built =
      BuildChains(subjects, list, options, relink, trie ? &*trie : nullptr, context);
  if (built != LinkOutcome::kEscape && context.escape.PressedIfWatched()) {
    built = LinkOutcome::kEscape;
  }
  if (built == LinkOutcome::kEscape) return escaped();
  // With LinkOlderParents, the window's replies still without a parent look
  // for it among the older messages (not after a read cut short by memory).
  SquishOlderParents older(base, list, end == kReadMemoryLimit ? 0 : start, options, area);
  if (older.Find() == LinkOutcome::kEscape) return escaped();

  context.progress.LinkerStep();
  if (settings.WriteBufferSize != settings.HeaderBufferSize) {
    base.data.SetBufferSize(settings.WriteBufferSize);
  }
  if (options & kLinkUnlinkedBySubject) reporter.Progress("\r" + std::string(kConsoleWidth, ' '));
  reporter.Progress("\r" + areaName + " - Writing...");
  if (!AcquireSquishLock(base)) {
    ReportSquishLocked(base);
    return LinkOutcome::kNotLinked;
  }
  int32_t n = WriteBackLinks(base, list, state.storedCrc, context.clean);
  n += older.Attach();   // after the window's links: it reads them back
  ReleaseSquishLock(base);

  ShowResultLine(context, areaName + " - " + std::to_string(state.messages) +
                              context.Text(Message::kMessages) + " " + std::to_string(n) +
                              context.Text(Message::kLinksMade));
  result.linked = true;
  result.links += n;
  result.messages += state.messages;
  if (context.escape.Action() == kActionEndRun && context.escape.Pressed()) {
    reporter.Line(LOG_SCREEN | LOG_STAT, context.Text(Message::kEscapePressed),
                  Message::kEscapePressed);
    return LinkOutcome::kEscape;
  }
  return LinkOutcome::kDone;
}

}  // namespace qm
