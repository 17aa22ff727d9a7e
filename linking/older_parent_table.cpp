// older_parent_table.cpp -- the wanted identifiers of a window's unlinked
// messages, and their matching against older messages' identifiers.
#include "linking/older_parent_table.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <string>
#include <system_error>
#include <thread>

#include "config/log.h"
#include "linking/crc32.h"
#include "linking/link_options.h"
#include "linking/reply_ids.h"
#include "support/system_services.h"

namespace qm {

// Gathers the reply identifiers of messages that found no parent, matches older messages against
// them, and hands the parents found back to the seekers. Collect must run first: it builds the
// sorted table, its groups and two bit filters, which matching then reads without changing them.
// That lets ScanOlderMessages split the index between two threads, each filling its own Finds from
// NoFinds through MatchMessage. Resolve merges the two after the threads have joined.
void OlderParentTable::Collect(const LinkList& list, uint32_t options, uint32_t softMask) {
  options_ = options;
  softMask_ = softMask;
  const int32_t count = list.Count();
  for (int32_t first = 0; first < count;) {
    int32_t last = first;
    while (last + 1 < count && list[last + 1].number == list[first].number) ++last;
    // Neighbouring records with one number are one message: a parent on any of them rules the
    // message out, and a reply identifier on any of them is enough to seek.
    bool unlinked = true;
    bool wants = false;
    for (int32_t i = first; i <= last; ++i) {
      if (list[i].replyTo != 0) unlinked = false;
      if (list[i].Answers()) wants = true;
    }
    if (unlinked && wants) {
      const int32_t seeker = static_cast<int32_t>(seekers_.size());
      seekers_.push_back(Seeker{first, last, {}, {}});
      for (int32_t i = first; i <= last; ++i) {
        if (!list[i].Answers()) continue;
        const MessageKey reply = list.Reply(i);
        wanted_.push_back(Wanted{reply.key, reply.text, seeker, i != first, 0});
      }
    }
    first = last + 1;
  }
  // Grouping needs equal identifiers side by side, and the binary search in Match relies on this
  // same order.
  std::stable_sort(wanted_.begin(), wanted_.end(), [](const Wanted& a, const Wanted& b) {
    return a.key != b.key ? a.key < b.key : a.text.View() < b.text.View();
  });
  groups_ = 0;
  for (size_t w = 0; w < wanted_.size(); ++w) {
    const bool same = w > 0 && wanted_[w - 1].key == wanted_[w].key &&
                      wanted_[w - 1].text == wanted_[w].text;
    // A group is named by the index of its first entry: sorted identifiers A, A, B get groups 0,
    // 0, 2, and groups_ ends at 2.
    wanted_[w].group = same ? wanted_[w - 1].group : static_cast<uint32_t>(w);
    if (!same) ++groups_;
  }
  filter_.assign(kFilterWords, 0);
  for (const Wanted& w : wanted_) filter_[FilterWord(w.key)] |= FilterBit(w.key);
  hints_.assign(kFilterWords, 0);
  for (const Wanted& w : wanted_) {
    const uint32_t slot = HintSlot(KeyHintOf(w.text.View()));
    // Slot 130 sets bit 2 of word 2. A clear bit proves that no wanted text has the hint; a set
    // bit may be a collision.
    hints_[slot >> 6] |= uint64_t{1} << (slot & 63);
  }
}

uint32_t OlderParentTable::Wants() const {
  return (options_ & kUseRfcIds) != 0 ? kWantMsgId | kWantRfcMessageId : kWantMsgId;
}

void OlderParentTable::MatchMessage(std::string_view msgId, std::string_view rfcMessageId,
                                    int32_t number, uint32_t offset, Finds& finds) const {
  // The hint spares most of the key work for unwanted identifiers. It has to agree with KeyHintOf
  // on the normalised text, or a wanted parent would be missed.
  if (!msgId.empty() && HintWanted(MsgIdKeyHint(msgId, options_, softMask_))) {
    KeyText text;
    const uint32_t key = MsgIdKeyOf(msgId, options_, softMask_, text);
    Match(key, text.View(), number, offset, finds);
  }
  if ((options_ & kUseRfcIds) != 0 && !rfcMessageId.empty()) {
    Match(Crc32Of(rfcMessageId), rfcMessageId, number, offset, finds);
  }
}

OlderParentTable::Finds OlderParentTable::NoFinds() const {
  Finds finds;
  // Sized by entries, not by groups, because a group number is an index into wanted_.
  finds.parents.assign(wanted_.size(), Parent{});
  finds.unresolved = groups_;
  return finds;
}

void OlderParentTable::Match(uint32_t key, std::string_view text, int32_t number,
                             uint32_t offset, Finds& finds) const {
  if ((filter_[FilterWord(key)] & FilterBit(key)) == 0) return;
  // MSGID and RFC keys share one key space, as in the window's table. One
  // binary search by key and text finds the group, whatever shares the key.
  const std::string_view wanted = text.substr(0, kKeyTextLength);
  const auto it = std::lower_bound(
      wanted_.begin(), wanted_.end(), std::pair{key, wanted},
      [](const Wanted& w, const std::pair<uint32_t, std::string_view>& k) {
        return w.key != k.first ? w.key < k.first : w.text.View() < k.second;
      });
  // The search gives the first entry not below the wanted one, which may be another identifier,
  // since the filter lets collisions through.
  if (it == wanted_.end() || it->key != key || it->text.View() != wanted) return;
  Parent& parent = finds.parents[it->group];
  if (parent.Found()) return;   // the first in index order wins
  parent.number = number;
  parent.offset = offset;
  --finds.unresolved;
}

void OlderParentTable::Resolve(std::initializer_list<const Finds*> ranges) {
  for (size_t w = 0; w < wanted_.size(); ++w) {
    for (const Finds* range : ranges) {
      // Ranges come in index order, so the earlier range wins. Entries of one group share the
      // parent, which serves several seekers at once.
      const Parent& found = range->parents[wanted_[w].group];
      if (!found.Found()) continue;
      Seeker& seeker = seekers_[static_cast<size_t>(wanted_[w].seeker)];
      (wanted_[w].rfc ? seeker.byRfc : seeker.byMsgId) = found;
      break;
    }
  }
}

LinkOutcome ScanOlderMessages(const LinkContext& context, int64_t count, OlderParentTable& table,
                              const OlderScan& scan) {
  OlderParentTable::Finds first = table.NoFinds();
  OlderParentTable::Finds second = table.NoFinds();
  std::exception_ptr failure;
  int64_t middle = count;
  std::jthread helper;
  // The helper is declared after the data it writes, so if the scan below throws, its destructor
  // stops and joins the thread before that data goes away.
  if (count >= context.parallelScanEntries && context.scanThreads > 1 &&
      ProcessorsAvailable() > 1) {
    // Ranges are half open: 5 entries split into 0 to 2 and 2 to 5, with entry 2 in the second.
    middle = count / 2;
    try {
      helper = std::jthread([&scan, &second, &failure, middle, count](std::stop_token stop) {
        BlockRunSignalsInThisThread();   // Escape is the run's thread's business
        // An exception leaving a thread function would end the program, so it is kept and thrown
        // again on the calling thread.
        try {
          scan(middle, count, second, stop, false);
        } catch (...) {
          failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      middle = count;   // no second thread: one scan reads it all
    }
  }
  const LinkOutcome outcome = scan(0, middle, first, {}, true);
  if (helper.joinable()) {
    // Once the first half holds every identifier, the second cannot matter.
    if (outcome == LinkOutcome::kEscape || first.unresolved == 0) helper.request_stop();
    // Both failure and second are written by the helper and may be read just after this join.
    helper.join();
  }
  if (failure) std::rethrow_exception(failure);
  // Leaving here skips Resolve, so no seeker gets a parent from a scan cut short.
  if (outcome == LinkOutcome::kEscape || context.escape.PressedIfWatched()) {
    return LinkOutcome::kEscape;
  }
  table.Resolve({&first, &second});
  return LinkOutcome::kDone;
}

void ReportOlderParents(LinkContext& context, int32_t linked, int32_t missing) {
  if (linked + missing == 0) return;
  context.reporter.Line(LOG_STAT, context.areaName + " - " + std::to_string(linked) +
                                      context.Text(Message::kOlderParentsLinked) + " " +
                                      std::to_string(missing) +
                                      context.Text(Message::kOlderParentsMissing),
                        Message::kOlderParentsLinked);
}

}  // namespace qm
