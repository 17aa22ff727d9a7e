// msg_chains.cpp -- building the reply chains of a *.MSG directory: the main
// pass over the reply identifiers, orphan groups, the subject pass for what
// stayed unlinked, and subject mode. The link operation never leaves a
// circle of next positions behind: a link that would close one is undone.
#include "formats/msg/msg_chains.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "linking/chain_builder.h"
#include "linking/link_reports.h"
#include "linking/keyed_string_list.h"
#include "linking/link_options.h"
#include "formats/msg/msg_format.h"
#include "formats/msg/msg_linker.h"
#include "formats/msg/msg_reader.h"
#include "linking/subject.h"

namespace qm {

void ShowMsgProgress(const MsgArea& area, const char* step) {
  area.context.reporter.Progress("\r" + area.displayName + " - " + step);
}

namespace {

constexpr size_t kSubjectPassLimit = 255;

// Positions in this file are 1-based; 0 means none. The lookups of the link
// list count from 0.
class MsgChainBuilder {
 public:
  explicit MsgChainBuilder(MsgArea& area)
      : area_(area), messages_(area.messages), chain_(area.chain), count_(messages_.Count()) {}

  LinkOutcome Run();

 private:
  LinkRecord& Record(int32_t position) { return messages_[position - 1]; }
  MsgChainState& State(int32_t position) { return chain_[static_cast<size_t>(position - 1)]; }

  int32_t PositionOf(int32_t number) { return FindPosition(messages_, number) + 1; }
  int32_t ParentOf(int32_t position, int32_t& rfcPosition);
  int32_t OrphanSibling(int32_t position, int32_t rfcPosition);

  int32_t NewGroup();
  void JoinGroups(int32_t a, int32_t b);
  bool LinkOperation(int32_t child, int32_t parent);

  void SubjectPass();

  MsgArea& area_;
  LinkList& messages_;
  std::vector<MsgChainState>& chain_;
  const int32_t count_;
  int32_t lastHit_ = 0;  // shared by the message list and the RFC list
  std::optional<OrphanTables> messageOrphans_;
  std::optional<OrphanTables> rfcOrphans_;
  std::vector<int32_t> groupRoots_{0};  // per group; group 0 stands for none
  std::vector<int32_t> groupSizes_{0};
  std::vector<int32_t> unlinked_;
};

// ---- Groups and the link operation ------------------------------------------

int32_t MsgChainBuilder::NewGroup() {
  groupRoots_.push_back(0);
  groupSizes_.push_back(0);
  return static_cast<int32_t>(groupSizes_.size() - 1);
}

void MsgChainBuilder::JoinGroups(int32_t a, int32_t b) {
  const int32_t groupA = State(a).group;
  const int32_t groupB = State(b).group;
  if (groupA != 0 && groupA == groupB) return;
  const int32_t sizeA = groupSizes_[static_cast<size_t>(groupA)];
  const int32_t sizeB = groupSizes_[static_cast<size_t>(groupB)];
  if (sizeA == 0 && sizeB == 0) {
    const int32_t group = NewGroup();
    State(a).group = group;
    State(b).group = group;
    groupRoots_[static_cast<size_t>(group)] = Record(a).number <= Record(b).number ? a : b;
    groupSizes_[static_cast<size_t>(group)] += a == b ? 1 : 2;
    return;
  }
  const int32_t keeper = sizeA >= sizeB ? a : b;
  const int32_t other = keeper == a ? b : a;
  const int32_t survivor = State(keeper).group;
  const int32_t merged = State(other).group;
  if (merged == 0) {
    State(other).group = survivor;
    ++groupSizes_[static_cast<size_t>(survivor)];
    return;
  }
  int32_t position = groupRoots_[static_cast<size_t>(merged)];
  groupRoots_[static_cast<size_t>(merged)] = 0;
  groupSizes_[static_cast<size_t>(merged)] = 0;
  for (int32_t moves = 0; position != 0 && moves < count_; ++moves) {
    State(position).group = survivor;
    ++groupSizes_[static_cast<size_t>(survivor)];
    position = State(position).nextPosition;
  }
}

// Puts child (with the chain behind it) directly after parent. False when
// that would close a circle: the records are then as they were before,
// apart from the group join.
bool MsgChainBuilder::LinkOperation(int32_t child, int32_t parent) {
  // A message already in a chain is not the head of one; taking it in again
  // could join the chain to itself.
  if (State(child).hasParent) return false;
  if (State(child).group != State(parent).group || State(child).group == 0)
    JoinGroups(child, parent);

  const int32_t parentNextPosition = State(parent).nextPosition;
  const int32_t parentNextReply = Record(parent).replyNext;
  const int32_t childReplyTo = Record(child).replyTo;
  State(parent).nextPosition = child;
  Record(parent).replyNext = Record(child).number;
  Record(child).replyTo = Record(parent).number;
  State(child).hasParent = true;

  int32_t end = child;
  for (int32_t moves = 0; State(end).nextPosition != 0; ++moves) {
    if (moves >= count_) {
      State(parent).nextPosition = parentNextPosition;
      Record(parent).replyNext = parentNextReply;
      Record(child).replyTo = childReplyTo;
      State(child).hasParent = false;
      return false;
    }
    end = State(end).nextPosition;
  }
  State(end).nextPosition = parentNextPosition;
  Record(end).replyNext = parentNextReply;
  if (parentNextPosition != 0) Record(parentNextPosition).replyTo = Record(end).number;
  return true;
}

// ---- Main pass -----------------------------------------------------------------

// The parent by reply identifier, then through the RFC list; rfcPosition
// receives the position of the message's RFC record (0 none).
int32_t MsgChainBuilder::ParentOf(int32_t position, int32_t& rfcPosition) {
  rfcPosition = 0;
  const LinkRecord& m = Record(position);
  const bool fast = area_.fastLookup;
  if (m.Answers()) {
    const int32_t hit = FindParent(messages_, position - 1, fast, lastHit_);
    if (hit != -1) return hit + 1;
  }
  if (!area_.rfc) return 0;
  const LinkList& rfc = *area_.rfc;
  rfcPosition = FindPosition(rfc, m.number) + 1;
  if (rfcPosition == 0 || !rfc[rfcPosition - 1].Answers()) return 0;
  const int32_t hit = FindParent(rfc, rfcPosition - 1, fast, lastHit_);
  return hit == -1 ? 0 : PositionOf(rfc[hit].number);
}

// An earlier orphan that answers the same missing message, through the
// message list and the RFC list (both register the message).
int32_t MsgChainBuilder::OrphanSibling(int32_t position, int32_t rfcPosition) {
  int32_t sibling = 0;
  if (Record(position).Answers()) {
    sibling = FindOrphanSibling(messages_, position - 1, *messageOrphans_, false) + 1;
  }
  if (rfcPosition != 0 && (*area_.rfc)[rfcPosition - 1].Answers()) {
    const int32_t hit = FindOrphanSibling(*area_.rfc, rfcPosition - 1, *rfcOrphans_, false);
    if (sibling == 0 && hit != -1) sibling = PositionOf((*area_.rfc)[hit].number);
  }
  return sibling;
}

LinkOutcome MsgChainBuilder::Run() {
  const uint32_t options = area_.options;
  groupRoots_.reserve(static_cast<size_t>(count_) + 1);
  groupSizes_.reserve(static_cast<size_t>(count_) + 1);
  messages_.Seal();
  if (area_.rfc) area_.rfc->Seal();
  if (options & kChainOrphans) {
    messageOrphans_.emplace();
    if (area_.rfc) rfcOrphans_.emplace();
  }
  const bool bySubject = (options & kLinkUnlinkedBySubject) != 0;

  lastHit_ = 0;
  for (int32_t k = count_; k >= 1; --k) {
    if (area_.context.escape.CheckDue()) return LinkOutcome::kEscape;
    int32_t rfcPosition = 0;
    int32_t parent = ParentOf(k, rfcPosition);
    if (parent == 0 && messageOrphans_) {
      parent = OrphanSibling(k, rfcPosition);
      if (parent != 0) JoinGroups(k, parent);
    }
    if (parent == 0) {
      if (State(k).group == 0) {
        const int32_t group = NewGroup();
        State(k).group = group;
        groupRoots_[static_cast<size_t>(group)] = k;
        groupSizes_[static_cast<size_t>(group)] = 1;
      }
      if (bySubject) {
        const bool rfcReply = rfcPosition != 0 && (*area_.rfc)[rfcPosition - 1].Answers();
        if ((!Record(k).Answers() && !rfcReply) ||
            (options & kSubjectPassTakesUnparented)) {
          unlinked_.push_back(k);
        }
      }
      continue;
    }
    if (LinkOperation(k, parent)) ++area_.linksMade;
  }

  if (bySubject) SubjectPass();
  return LinkOutcome::kDone;
}

// ---- Subject pass -----------------------------------------------------------------

// Per subject, the groups seen with it and the latest position of each.
// Entries are chained per subject and per group; an entry retired by a group
// merge has group -1 and stays in its subject's chain only.
class SubjectGroups {
 public:
  int32_t Find(int32_t subject, int32_t group) const {
    for (int32_t e = SubjectHead(subject); e != -1;
         e = entries_[static_cast<size_t>(e)].nextInSubject) {
      if (entries_[static_cast<size_t>(e)].group == group) return e;
    }
    return -1;
  }

  void Record(int32_t subject, int32_t group, int32_t position) {
    const int32_t found = Find(subject, group);
    if (found != -1) {
      entries_[static_cast<size_t>(found)].position = position;
      return;
    }
    if (static_cast<size_t>(subject) >= subjectHeads_.size())
      subjectHeads_.resize(static_cast<size_t>(subject) + 1, -1);
    const auto index = static_cast<int32_t>(entries_.size());
    entries_.push_back({subject, group, position, subjectHeads_[static_cast<size_t>(subject)], -1});
    subjectHeads_[static_cast<size_t>(subject)] = index;
    AddToGroup(index, group);
  }

  // The latest position recorded for subject under a group other than group; 0 none.
  int32_t LatestOutside(int32_t subject, int32_t group) const {
    int32_t latest = 0;
    for (int32_t e = SubjectHead(subject); e != -1;
         e = entries_[static_cast<size_t>(e)].nextInSubject) {
      const Entry& entry = entries_[static_cast<size_t>(e)];
      if (entry.group != group && entry.position > latest) latest = entry.position;
    }
    return latest;
  }

  // Group gone was merged into survivor: its entries are renamed, and where a
  // subject has both, the older entry retires.
  void Merge(int32_t gone, int32_t survivor) {
    if (gone == survivor || static_cast<size_t>(gone) >= groupHeads_.size()) return;
    int32_t e = groupHeads_[static_cast<size_t>(gone)];
    groupHeads_[static_cast<size_t>(gone)] = -1;
    while (e != -1) {
      Entry& entry = entries_[static_cast<size_t>(e)];
      const int32_t next = entry.nextInGroup;
      if (entry.group == gone) {
        const int32_t other = Find(entry.subject, survivor);
        if (other == -1) {
          entry.group = survivor;
          AddToGroup(e, survivor);
        } else if (entry.position < entries_[static_cast<size_t>(other)].position) {
          entry.group = -1;
        } else {
          entries_[static_cast<size_t>(other)].group = -1;
          entry.group = survivor;
          AddToGroup(e, survivor);
        }
      }
      e = next;
    }
  }

 private:
  struct Entry {
    int32_t subject;
    int32_t group;
    int32_t position;
    int32_t nextInSubject;
    int32_t nextInGroup;
  };

  int32_t SubjectHead(int32_t subject) const {
    return static_cast<size_t>(subject) < subjectHeads_.size()
               ? subjectHeads_[static_cast<size_t>(subject)]
               : -1;
  }
  void AddToGroup(int32_t index, int32_t group) {
    if (group < 0) return;
    if (static_cast<size_t>(group) >= groupHeads_.size())
      groupHeads_.resize(static_cast<size_t>(group) + 1, -1);
    entries_[static_cast<size_t>(index)].nextInGroup = groupHeads_[static_cast<size_t>(group)];
    groupHeads_[static_cast<size_t>(group)] = index;
  }

  std::vector<Entry> entries_;
  std::vector<int32_t> subjectHeads_;
  std::vector<int32_t> groupHeads_;
};

// Reads and normalises the subject of the message at position; false when
// its file cannot be opened or holds no header.
class SubjectReader {
 public:
  explicit SubjectReader(const MsgArea& area) : area_(area) {
    subject_.reserve(kSubjectPassLimit + 1);
  }

  bool Read(const MsgChainState& state) {
    if (state.nameIndex < 0) return false;
    path_.assign(area_.files.nativeDirectory);
    path_.append(area_.files.names[static_cast<size_t>(state.nameIndex)]);
    if (!file_.Open(path_, false).Ok()) return false;
    const bool read = file_.ReadHeader(header_);
    file_.Close();
    if (!read) return false;
    subject_.assign(HeaderSubject(header_));
    area_.subjectNormaliser.Normalise(subject_, kSubjectPassLimit, area_.options);
    return true;
  }
  const std::string& Subject() const { return subject_; }

 private:
  const MsgArea& area_;
  MsgFile file_;
  std::string path_;
  std::string subject_;
  uint8_t header_[kMsgHeaderSize] = {};
};

void MsgChainBuilder::SubjectPass() {
  ShowMsgProgress(area_, "Linking unlinked messages...");
  KeyedStringList subjects(256);
  SubjectGroups groups;
  SubjectReader reader(area_);
  std::string wanted;
  wanted.reserve(kSubjectPassLimit + 1);

  int32_t sweep = 1;
  for (auto it = unlinked_.rbegin(); it != unlinked_.rend(); ++it) {
    const int32_t a = *it;
    if (State(a).hasParent) continue;
    if (!reader.Read(State(a))) continue;
    wanted = reader.Subject();

    int32_t candidate = 0;
    for (; sweep <= a; ++sweep) {
      if (!reader.Read(State(sweep))) continue;
      const std::string& subject = reader.Subject();
      const int32_t group = State(sweep).group;
      if (subject == wanted && group != State(a).group) candidate = sweep;
      int32_t index = subjects.Find(subject);
      if (index == -1) index = subjects.Append(subject);
      groups.Record(index, group, sweep);
    }

    int32_t parent = candidate;
    if (parent == 0) {
      const int32_t index = subjects.Find(wanted);
      if (index != -1) parent = groups.LatestOutside(index, State(a).group);
    }
    if (parent == 0) continue;

    const int32_t childGroup = State(a).group;
    const int32_t parentGroup = State(parent).group;
    if (!LinkOperation(a, parent)) continue;
    ++area_.linksMade;
    const int32_t gone = State(a).group != childGroup ? childGroup : parentGroup;
    groups.Merge(gone, State(parent).group);
  }
}

}  // namespace

LinkOutcome LinkByReplyIds(MsgArea& area) {
  MsgChainBuilder builder(area);
  return builder.Run();
}

// ---- Subject mode -------------------------------------------------------------------

void LinkBySubject(MsgArea& area) {
  KeyedStringList subjects(256);
  std::vector<int32_t> latest;  // per subject: index of its latest message
  for (size_t k = 0; k < area.subjects.size(); ++k) {
    SubjectRecord& record = area.subjects[k];
    const int32_t index = subjects.Find(record.Subject());
    if (index == -1) {
      subjects.Append(record.Subject());
      latest.push_back(static_cast<int32_t>(k));
      continue;
    }
    SubjectRecord& previous =
        area.subjects[static_cast<size_t>(latest[static_cast<size_t>(index)])];
    record.replyTo = MsgReplyField(previous.number);
    record.previous = latest[static_cast<size_t>(index)];
    previous.nextReply = MsgReplyField(record.number);
    latest[static_cast<size_t>(index)] = static_cast<int32_t>(k);
    ++area.linksMade;
  }
  area.distinctSubjects = subjects.Count();
}

}  // namespace qm
