// squish_adapter.cpp -- the Squish adapter of the linking engine: messages
// read through the index into link records keyed by UMSGID, and in kludge
// mode each parent's chain of answers turned into its replies[] list when
// the link fields are written back (linking/kludge_link.h and
// linking/subject_link.h have the outlines of the two modes).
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
#include <memory>
#include <string>
#include <vector>

#include "config/log.h"
#include "linking/base_adapter.h"
#include "linking/crc32.h"
#include "linking/kludge_link.h"
#include "linking/subject_link.h"
#include "linking/link_reports.h"
#include "linking/link_list.h"
#include "linking/link_options.h"
#include "linking/reply_ids.h"
#include "formats/squish/squish_linker.h"
#include "linking/older_parents.h"
#include "linking/subject.h"
#include "support/endian.h"
#include "support/system_services.h"

namespace qm {
namespace {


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

// A parent with at least two stored replies: what its list says about the
// order of its answers.
struct StoredReplies {
  int32_t parent;
  uint32_t replies[kSquishReplyCount];
};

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
          r.replyNext = StoredLinkValue(next);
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

class SquishAdapter : public BaseAdapter {
 public:
  // withControl: the control information is read too (kludge mode).
  SquishAdapter(SquishBase& base, bool withControl)
      : base_(base), withControl_(withControl), older_(MakeSquishOlderMessages(base)) {}

  int64_t Entries() override { return SquishEntries(base_); }
  void SeekEntry(int64_t entry) override {
    storedCrc_.reserve(static_cast<size_t>(std::max<int64_t>(Entries() - entry, 0)));
    SeekSquishEntry(base_, entry);
  }

  EntryRead ReadMessage(StoredMessage& out) override {
    const SquishRead read = ReadSquishMessage(base_, message_, withControl_, err_);
    if (read == SquishRead::kEnd) return EntryRead::kEnd;
    if (read == SquishRead::kDamaged) {
      ReportDamagedSquishMessage(base_, message_, err_);
      return EntryRead::kSkipped;
    }
    const SquishXmsg& x = message_.xmsg;
    out.entry = message_.entry;
    out.number = static_cast<int32_t>(message_.index.umsgid);
    out.identity = message_.index.ofs;
    out.replyTo = x.replyto;
    out.reply1st = x.replies[0];
    out.replyNext = 0;
    return EntryRead::kMessage;
  }

  bool ReadIdentifiers(const StoredMessage&, ReplyIdentifiers& ids, uint32_t wants,
                       std::span<const std::string> gates) override {
    ParseControlInfo(std::span<const uint8_t>(base_.control.data(), message_.controlLength), ids,
                     wants, gates);
    return true;
  }

  void ReportRepeatedEntry(const StoredMessage&) override {
    ReportRepeatedSquishEntry(base_, message_);
  }
  void ReportRepeatedNumber(const StoredMessage&) override {
    ReportRepeatedSquishNumber(base_, message_);
  }

  // Per record the CRC of the stored link fields; per parent with two or
  // more stored replies their order (once per message, not for its twin).
  void Appended(const LinkRecord& record, const StoredMessage& message) override {
    const SquishXmsg& x = message_.xmsg;
    LinkFields stored;
    stored.replyto = x.replyto;
    std::memcpy(stored.replies, x.replies, sizeof stored.replies);
    storedCrc_.push_back(LinkFieldsCrc(stored));
    if (message.entry == lastEntry_) return;
    lastEntry_ = message.entry;
    if (!fresh_ && x.replies[0] != 0 && x.replies[1] != 0) {
      StoredReplies parent{record.number, {}};
      std::memcpy(parent.replies, x.replies, sizeof parent.replies);
      storedReplies_.push_back(parent);
    }
  }

  void BeforeChains(LinkList& list) override {
    LoadStoredOrder(list, storedReplies_);
    storedReplies_ = {};
  }

  void ReadSubject(const LinkRecord& record, std::string& subject) override {
    char field[kSquishSubjectSize];
    base_.data.Seek(kFromStart, int64_t{record.headerOffset} + static_cast<int64_t>(
                                                                  kSquishFrameHeaderSize +
                                                                  kSquishSubjectOffset));
    const int64_t got = base_.data.Read(field, kSquishSubjectSize);
    const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
    const void* nul = std::memchr(field, 0, size);
    subject.assign(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size);
  }

  void CurrentSubject(std::string& subject) override {
    const char* field = message_.xmsg.subject;
    const void* nul = std::memchr(field, 0, kSquishSubjectSize);
    subject.assign(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field)
                              : kSquishSubjectSize);
  }

  // Subject mode writes replyto and replies[0]; the rest of the list stays.
  std::span<const uint32_t> KeptReplies() override {
    return std::span<const uint32_t>(message_.xmsg.replies).subspan(1);
  }

  OlderMessages* Older() override { return older_.get(); }

  BufferedFile& WriteFile() override { return base_.data; }
  bool Lock() override { return AcquireSquishLock(base_); }
  void Unlock() override { ReleaseSquishLock(base_); }

  void BeginWriteBack(LinkList& list) override {
    filter_ = list.unsorted && !list.HasNumberFilter();
    if (filter_) list.BuildNumberFilter();
  }
  void EndWriteBack(LinkList& list) override {
    if (filter_) list.ReleaseNumberFilter();
  }

  bool Settled(const LinkList& list, int32_t position) override {
    LinkFields desired;
    return DesiredLinks(list, position, false, nullptr, desired) &&
           LinkFieldsCrc(desired) == storedCrc_[static_cast<size_t>(position)];
  }

  bool WriteLinks(const LinkList& list, int32_t position, bool clean,
                  RunWrites& writes) override {
    const LinkRecord& r = list[position];
    uint8_t bytes[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4];
    uint8_t* const fieldBytes = bytes + kSquishFrameHeaderSize + kSquishLinkFieldsOffset;
    if (!ReadSquishForWrite(base_, r.headerOffset, static_cast<uint32_t>(r.number), bytes)) {
      return false;
    }
    LinkFields stored;
    DecodeLinkFields(fieldBytes, stored);
    LinkFields desired;
    DesiredLinks(list, position, false, &stored, desired);
    if (clean && std::memcmp(&desired, &stored, sizeof desired) != 0) {
      DesiredLinks(list, position, true, &stored, desired);
    }
    uint8_t wanted[kSquishLinkFieldsSize];
    EncodeLinkFields(desired, wanted);
    // A header that already holds these links is not written again.
    if (std::memcmp(wanted, fieldBytes, kSquishLinkFieldsSize) != 0) {
      std::memcpy(fieldBytes, wanted, kSquishLinkFieldsSize);
      writes.Before();
      WriteSquishLinks(base_, r.headerOffset, bytes);
    }
    return true;
  }

  // Subject mode sets replyto and replies[0]; the other replies stay.
  bool WriteSetLinks(const LinkRecord& r, RunWrites& writes) override {
    uint8_t bytes[kSquishFrameHeaderSize + kSquishUmsgIdOffset + 4];
    if (!ReadSquishForWrite(base_, r.headerOffset, static_cast<uint32_t>(r.number), bytes)) {
      return false;
    }
    bool changed = false;
    const auto apply = [&](size_t at, int32_t value, uint32_t zeroBit) {
      if (value < 0 || (value == 0 && (r.zeroMask & zeroBit) != 0)) return;
      if (GetU32LE(bytes + at) == static_cast<uint32_t>(value)) return;
      PutU32LE(bytes + at, static_cast<uint32_t>(value));
      changed = true;
    };
    apply(kSquishFrameHeaderSize + kSquishReplyToOffset, r.replyTo, kStoredReplyToZero);
    apply(kSquishFrameHeaderSize + kSquishRepliesOffset, r.reply1st, kStoredReply1stZero);
    if (changed) {
      writes.Before();
      WriteSquishLinks(base_, r.headerOffset, bytes);
    }
    return true;
  }

  void SetFresh(bool fresh) { fresh_ = fresh; }

 private:
  SquishBase& base_;
  bool withControl_;
  SquishMessage message_;
  std::string err_;
  std::vector<uint32_t> storedCrc_;            // per record: CRC of the stored link fields
  std::vector<StoredReplies> storedReplies_;   // parents with two or more stored replies
  int64_t lastEntry_ = -1;
  bool fresh_ = false;
  bool filter_ = false;
  std::unique_ptr<OlderMessages> older_;
};

}  // namespace

LinkOutcome LinkSquishByKludges(SquishBase& base, int64_t start, uint32_t options, bool relink,
                                const LinkOptions& area, LinkResult& result) {
  SquishAdapter adapter(base, true);
  adapter.SetFresh((options & kFreshLink) != 0);
  return LinkByKludges(adapter, base.context, start, options, relink, area, result);
}

LinkOutcome LinkSquishBySubject(SquishBase& base, int64_t start, uint32_t options, bool relink,
                                const LinkOptions& area, LinkResult& result) {
  SquishAdapter adapter(base, false);
  return LinkBySubject(adapter, base.context, start, options, relink, area, result);
}

}  // namespace qm
