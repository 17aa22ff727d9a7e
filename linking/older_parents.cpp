// older_parents.cpp -- LinkOlderParents for every base format: the scan of
// the messages before the window (one pass in index order, no allocation
// per message), the circle check, and the attaches through the format.
#include "linking/older_parents.h"

#include <algorithm>
#include <climits>

#include "linking/link_options.h"

namespace qm {
namespace {

// Attaching reads single headers and index entries all over the files: a
// small window keeps each of those reads from loading a large one.
constexpr int32_t kScatteredReadWindow = 1024;

}  // namespace

OlderParents::OlderParents(BaseAdapter& base, LinkContext& context, LinkList& list, int64_t start,
                           uint32_t options, const LinkOptions& area)
    : older_(base.Older()),
      context_(context),
      list_(list),
      start_(start),
      options_(options),
      area_(area) {
  active_ = older_ != nullptr && context.settings.LinkOlderParents && start > 0 &&
            list.Count() > 0;
  if (active_) entries_ = base.Entries();
}

// The older messages are read in index order, as a full link reads them
// (the first that carries an identifier is its parent). Only the watched
// scan (the run's thread) polls Escape and moves the progress marker, once
// per entry that holds a message.
LinkOutcome OlderParents::Scan(int64_t from, int64_t to, OlderParentTable::Finds& finds,
                               std::stop_token stop, bool watched) {
  const std::unique_ptr<OlderEntryReader> reader =
      older_->OpenOlderScan(from, to, table_.Wants(), area_.GatesList);
  OlderIdentifiers ids;
  for (int64_t entry = from; entry < to && finds.unresolved > 0 && !stop.stop_requested();
       ++entry) {
    const OlderEntry read = reader->Read(entry, ids);
    if (read == OlderEntry::kEnd) break;
    if (read == OlderEntry::kUncounted) continue;
    if (watched) {
      context_.progress.PassStep();
      if (context_.escape.CheckDue()) return LinkOutcome::kEscape;
    }
    if (read == OlderEntry::kMessage) {
      table_.MatchMessage(ids.msgId, ids.rfcMessageId, ids.number, ids.identity, finds);
    }
  }
  return LinkOutcome::kDone;
}

LinkOutcome OlderParents::Find() {
  if (!active_) return LinkOutcome::kDone;
  table_.Collect(list_, options_, area_.SoftMsgIdMask & 0xFF);
  if (table_.Empty()) return LinkOutcome::kDone;
  ProgressPassScope progress(context_.progress);
  const int64_t older = std::min(start_, entries_);
  older_->BeginOlder(older);
  return ScanOlderMessages(
      context_, older, table_,
      [this](int64_t from, int64_t to, OlderParentTable::Finds& finds, std::stop_token stop,
             bool watched) { return Scan(from, to, finds, stop, watched); });
}

Lookup OlderParents::Locate(uint32_t number, LocatedMessage& out) {
  if (number == 0 || number > INT32_MAX) return Lookup::kAbsent;
  out.position = FindPosition(list_, static_cast<int32_t>(number));
  if (out.position >= 0) {
    out.identity = list_[out.position].headerOffset;
  } else {
    const Lookup found = older_->FindOlder(number, out.identity);
    if (found != Lookup::kFound) return found;
  }
  return older_->ReadStoredLinks(out.identity, number, out.links) ? Lookup::kFound
                                                                  : Lookup::kAbsent;
}

// Would the reply become its own ancestor? Walks the parent's stored parent
// links upwards from `up`; a circle among them counts as one too, since any
// link into it would be a guess, and so does an ancestor the format cannot
// look up. The walk ends at a message not in the base.
bool OlderParents::WouldCloseCircle(uint32_t up, uint32_t replyNumber) {
  CircleGuard circle;
  for (int64_t steps = 0; up != 0; ++steps) {
    if (up == replyNumber) return true;
    if (circle.Seen(up) || steps > entries_) return true;
    LocatedMessage ancestor;
    const Lookup found = Locate(up, ancestor);
    if (found != Lookup::kFound) return found == Lookup::kUnknown;
    up = ancestor.links.replyTo;
  }
  return false;
}

bool OlderParents::AttachOne(const OlderParentTable::Seeker& seeker, RunWrites& writes) {
  const OlderParentTable::Parent& found = seeker.Chosen();
  const uint32_t replyNumber = static_cast<uint32_t>(list_[seeker.last].number);
  const uint32_t parentNumber = static_cast<uint32_t>(found.number);
  if (parentNumber == replyNumber) return false;
  OlderAttach attach{list_, seeker.last, found.number, found.offset, {}};
  if (!older_->ReadAttachParent(found.offset, parentNumber, attach.parent)) return false;
  if (WouldCloseCircle(attach.parent.replyTo, replyNumber)) return false;
  return older_->AttachReply(attach, *this, writes);
}

int32_t OlderParents::Attach(RunWrites& writes) {
  if (!active_ || table_.Seekers().empty()) return 0;
  ProgressPassScope progress(context_.progress);
  const bool filter =
      list_.unsorted && !list_.HasNumberFilter() && older_->LooksUpUnsortedWindow();
  if (filter) list_.BuildNumberFilter();
  const std::array<BufferedFile*, 2> files = older_->AttachFiles();
  std::array<int32_t, 2> windows{};
  for (size_t f = 0; f < files.size(); ++f) {
    windows[f] = files[f]->BufferSize();
    files[f]->SetBufferSize(kScatteredReadWindow);
  }
  int32_t linked = 0;
  int32_t missing = 0;
  for (const OlderParentTable::Seeker& seeker : table_.Seekers()) {
    context_.progress.PassStep();
    if (!seeker.Chosen().Found()) {
      ++missing;
    } else if (AttachOne(seeker, writes)) {
      ++linked;
    }
  }
  for (size_t f = 0; f < files.size(); ++f) files[f]->SetBufferSize(windows[f]);
  if (filter) list_.ReleaseNumberFilter();
  ReportOlderParents(context_, linked, missing);
  return linked;
}

}  // namespace qm
