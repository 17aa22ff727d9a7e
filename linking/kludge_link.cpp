// kludge_link.cpp -- the engine's kludge mode: the read loop into link
// records (the RFC twin rule, stored links, the memory limit, Escape), the
// chains, and the write-back outline with the one link count.
#include "linking/kludge_link.h"

#include <climits>
#include <optional>
#include <string>

#include "config/log.h"
#include "linking/capacity_estimate.h"
#include "linking/chain_builder.h"
#include "linking/entry_identity.h"
#include "linking/link_options.h"
#include "linking/link_reports.h"
#include "linking/older_parents.h"
#include "linking/subject.h"
#include "support/system_services.h"

namespace qm {
namespace {

constexpr int32_t kPageSlack = 4;            // the current page is filled up to this
constexpr int32_t kMinimumFreeMemory = 166;  // bytes that must stay free while reading
constexpr int kConsoleWidth = 79;
constexpr size_t kSubjectMaxLength = 255;

enum ReadEnd : int32_t { kReadComplete = 0, kReadMemoryLimit = -1, kReadEscape = -3 };

bool MemoryLeft(const LinkList& list) {
  return list.Count() % kLinkPageSize < kLinkPageSize - kPageSlack &&
         MemoryAvailable() > kMinimumFreeMemory;
}

bool Unchanged(int32_t value, uint32_t zeroMask, uint32_t zeroBit) {
  return value < 0 || (value == 0 && (zeroMask & zeroBit) != 0);
}

struct Reading {
  BaseAdapter& base;
  LinkContext& context;
  LinkList& list;
  bool& fast;
  int32_t limit;
  uint32_t options;
  uint32_t wants;
  const LinkOptions& area;
  int32_t messages = 0;
};

int32_t ReadLinkList(Reading& in) {
  LinkContext& context = in.context;
  LinkList& list = in.list;
  const std::vector<std::string>& gates = in.area.GatesList;
  const uint32_t softMask = in.area.SoftMsgIdMask & 0xFF;
  ProgressPassScope progress(context.progress);
  list.unsorted = false;
  ReplyIdentifiers ids;
  StoredMessage message;
  int64_t previousNumber = INT64_MIN;
  const bool fresh = (in.options & kFreshLink) != 0;
  EntryIdentitySet seen;
  EntryIdentitySet numbers;
  // The list holds the identity of every message it took; only those read
  // but not taken are kept apart, for a damaged index that goes back.
  std::vector<uint32_t> unlisted;
  seen.KeepOnDemand([&list, &unlisted](EntryIdentitySet& set) {
    for (int32_t i = 0; i < list.Count(); ++i) set.Insert(list[i].headerOffset);
    for (const uint32_t identity : unlisted) set.Insert(identity);
  });
  for (;;) {
    const EntryRead read = in.base.ReadMessage(message);
    if (read == EntryRead::kEnd) break;
    context.progress.PassStep();
    if (read == EntryRead::kSkipped) continue;
    if (!seen.Insert(message.identity)) {
      in.base.ReportRepeatedEntry(message);
      continue;
    }
    ids.Clear();
    if (!in.base.ReadIdentifiers(message, ids, in.wants, gates)) {
      unlisted.push_back(message.identity);
      continue;
    }
    // A link names a message by its number: of two messages with one
    // number only the first is linked, or a link could lead to either.
    if (!numbers.Insert(static_cast<uint32_t>(message.number))) {
      unlisted.push_back(message.identity);
      in.base.ReportRepeatedNumber(message);
      continue;
    }
    const int32_t number = message.number;
    if (number < previousNumber) list.unsorted = true;
    previousNumber = number;
    if (context.escape.CheckDue()) return kReadEscape;
    if (list.Count() + 2 > kMaxLinkRecords) return kReadMemoryLimit;
    if (list.Count() >= in.limit && !MemoryLeft(list)) {
      // The identifier table resolves answers as they are read, so it stays;
      // dropping the key table now means the parents are searched as
      // without one.
      if (context.settings.DropKeyTableOnLowMemory) in.fast = false;
      if (!MemoryLeft(list)) return kReadMemoryLimit;
    }

    MessageRecord records[2];
    const int32_t count = MessageRecords(message, ids, in.options, softMask, fresh, records);
    for (int32_t k = 0; k < count; ++k) {
      list.Append(records[k].record, records[k].id, records[k].reply);
      in.base.Appended(records[k].record, message);
    }
    ++in.messages;
  }
  return kReadComplete;
}

int32_t WriteBackLinks(BaseAdapter& base, LinkContext& context, LinkList& list, bool clean,
                       RunWrites& writes) {
  ProgressPassScope progress(context.progress);
  base.BeginWriteBack(list);
  int32_t n = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const LinkRecord& r = list[i];
    // Of a message and its twin, the last record carries the links.
    if (i + 1 < list.Count() && list[i + 1].number == r.number) continue;
    const bool counts = CountsAsLink(r);
    if (base.Settled(list, i)) {
      if (counts) ++n;
      continue;
    }
    context.progress.PassStep();
    if (!base.WriteLinks(list, i, clean, writes)) continue;
    if (counts) ++n;
  }
  base.EndWriteBack(list);
  return n;
}

}  // namespace

void TakeStoredLinks(const StoredMessage& message, bool fresh, LinkRecord& r) {
  if (!fresh) {
    r.replyTo = StoredLinkValue(message.replyTo);
    r.reply1st = StoredLinkValue(message.reply1st);
    r.replyNext = StoredLinkValue(message.replyNext);
  }
  if (message.replyTo == 0) r.zeroMask |= kStoredReplyToZero;
  if (message.reply1st == 0) r.zeroMask |= kStoredReply1stZero;
  if (message.replyNext == 0) r.zeroMask |= kStoredReplyNextZero;
}

uint32_t IdentifierWants(uint32_t options) {
  uint32_t wants = (options & ~uint32_t{0xFFDF}) | kWantMsgId | kWantReplyId;
  if (options & kUseRfcIds) wants |= kWantRfcReferences | kWantRfcInReplyTo;
  return wants;
}

int32_t MessageRecords(const StoredMessage& message, ReplyIdentifiers& ids,
                       uint32_t options, uint32_t softMask, bool fresh, MessageRecord (&out)[2]) {
  MessageRecord& m = out[0];
  m = MessageRecord{};
  m.record.number = message.number;
  m.record.headerOffset = message.identity;
  if (!ids.msgId.empty()) {
    m.id.key = MsgIdKey(ids.msgId, options, softMask);
    m.id.text.Assign(ids.msgId);
  }
  if (!ids.replyId.empty()) {
    m.reply.key = MsgIdKey(ids.replyId, options, softMask);
    m.reply.text.Assign(ids.replyId);
  }
  TakeStoredLinks(message, fresh, m.record);
  if ((options & kUseRfcIds) == 0 || ids.rfcMessageId.empty()) return 1;

  // The RFC twin: the same message under its RFC Message-ID, answering
  // what its References (or else In-Reply-To) name.
  MessageRecord& twin = out[1];
  twin = m;
  twin.id.key = RfcIdKey(ids.rfcMessageId);
  twin.id.text.Assign(ids.rfcMessageId);
  std::string* reply = !ids.rfcReferences.empty()  ? &ids.rfcReferences
                       : !ids.rfcInReplyTo.empty() ? &ids.rfcInReplyTo
                                                   : nullptr;
  twin.reply = MessageKey{};
  if (reply) {
    twin.reply.key = RfcIdKey(*reply);
    twin.reply.text.Assign(*reply);
  }
  return 2;
}

void BaseAdapterSubjects::ReadSubject(const LinkRecord& record, std::string& subject) {
  base_.ReadSubject(record, subject);
  normaliser_.Normalise(subject, kSubjectMaxLength, options_);
}

int32_t StoredLinkValue(uint32_t stored) {
  if (stored == 0) return 0;
  return stored <= INT32_MAX ? -static_cast<int32_t>(stored) : INT32_MIN;
}

bool CountsAsLink(const LinkRecord& r) {
  if (Unchanged(r.replyTo, r.zeroMask, kStoredReplyToZero) &&
      Unchanged(r.reply1st, r.zeroMask, kStoredReply1stZero) &&
      Unchanged(r.replyNext, r.zeroMask, kStoredReplyNextZero)) {
    return false;
  }
  return r.replyTo != 0 || r.reply1st != 0 || r.replyNext != 0;
}

LinkOutcome LinkByKludges(BaseAdapter& base, LinkContext& context, int64_t start,
                          uint32_t options, bool relink, const LinkOptions& area,
                          LinkResult& result) {
  const Settings& settings = context.settings;
  Reporter& reporter = context.reporter;
  const std::string& areaName = context.areaName;
  const uint32_t wants = IdentifierWants(options);
  const int64_t entries = base.Entries();
  const bool fast = entries - start >= settings.FastLookupThreshold;
  const int32_t c = CapacityEstimate(MemoryAvailable(), kLinkRecordSize, kLinkPageSize,
                                     fast ? kLinkTrieIndexStep : 0);
  const int32_t limit = c - c / 15;

  LinkList list;
  list.Reserve(entries - start < limit ? entries - start : limit);
  bool fastLookup = fast;
  base.SeekEntry(start);

  context.progress.LinkerStep();
  reporter.Progress(areaName + " - Reading...");
  Reading reading{base, context, list, fastLookup, limit, options, wants, area};
  int32_t end = ReadLinkList(reading);
  if (end == kReadMemoryLimit) {
    ReportOutOfMemory(context, areaName, list.Count());
    if (settings.OnLowMemory != 0) return LinkOutcome::kNoMemory;
    options &= ~(kLinkUnlinkedBySubject | kChainOrphans);
  }
  if (context.escape.PressedIfWatched()) end = kReadEscape;
  const auto escaped = [&]() { return ReportEscape(context, areaName); };
  if (end == kReadEscape) return escaped();

  // Answers whose parent came later in the list are resolved now, and the
  // identifier table is given back before the chains take their memory.
  list.Seal();
  base.BeforeChains(list);

  context.progress.LinkerStep();
  reporter.Progress("\r" + areaName + " - Linking...");
  SubjectNormaliser normaliser(area.CharPairs, context.charsets);
  BaseAdapterSubjects subjects(base, options, normaliser);
  LinkOutcome built = BuildChains(subjects, list, options, relink, fastLookup, context);
  if (built != LinkOutcome::kEscape && context.escape.PressedIfWatched()) {
    built = LinkOutcome::kEscape;
  }
  if (built == LinkOutcome::kEscape) return escaped();
  // With LinkOlderParents, the window's replies still without a parent look
  // for it among the older messages (not after a read cut short by memory).
  OlderParents older(base, context, list, end == kReadMemoryLimit ? 0 : start, options, area);
  if (older.Find() == LinkOutcome::kEscape) return escaped();

  context.progress.LinkerStep();
  if (settings.WriteBufferSize != settings.HeaderBufferSize) {
    base.WriteFile().SetBufferSize(settings.WriteBufferSize);
  }
  if (options & kLinkUnlinkedBySubject) reporter.Progress("\r" + std::string(kConsoleWidth, ' '));
  reporter.Progress("\r" + areaName + " - Writing...");
  if (!base.Lock()) {
    reporter.Progress("\r");
    reporter.Line(LOG_SCREEN | LOG_ERROR, areaName + context.Text(Message::kAccessDenied),
                  Message::kAccessDenied);
    return LinkOutcome::kNotLinked;
  }
  RunWrites writes(base);
  int32_t n = WriteBackLinks(base, context, list, context.clean, writes);
  n += older.Attach(writes);   // after the window's links: it reads them back
  base.Unlock();

  ShowResultLine(context, areaName + " - " + std::to_string(reading.messages) +
                              context.Text(Message::kMessages) + " " + std::to_string(n) +
                              context.Text(Message::kLinksMade));
  result.linked = true;
  result.links += n;
  result.messages += reading.messages;
  return EndsRunByEscape(context) ? LinkOutcome::kEscape : LinkOutcome::kDone;
}

}  // namespace qm
