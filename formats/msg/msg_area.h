// msg_area.h -- what the *.MSG linker holds for one directory while it links
// it: the message files found, the message and RFC lists with their chain
// state, and the subject-mode records. Owned by one LinkMsgArea call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "linking/link_context.h"
#include "linking/link_list.h"
#include "linking/subject.h"

namespace qm {

// The message files of one directory: every number once, ascending.
struct MsgDirectory {
  std::string directory;           // as configured, with a trailing separator
  std::string nativeDirectory;     // the same, as the system opens it
  std::vector<std::string> names;  // file names as stored on disk
  struct Entry {
    int32_t number;
    int32_t nameIndex;  // the file "<number>.msg" (any case), -1 when there is none
  };
  std::vector<Entry> entries;

  // The name the file of entry `nameIndex` is opened by.
  std::string PathOf(int32_t nameIndex) const {
    return directory + names[static_cast<size_t>(nameIndex)];
  }
};

// Chain state of one message record, beside its LinkRecord (which holds the
// number, the msgid and reply keys and texts, and in replyTo / replyNext the
// reply-to and next-reply numbers that are written back).
struct MsgChainState {
  int32_t nextPosition = 0;  // 1-based position of the next message in the chain, 0 none
  int32_t group = 0;         // thread group, 0 none yet
  int32_t nameIndex = -1;    // the message's file in MsgDirectory::names
  // Some record's next position names this one. Kept apart from the reply-to
  // number because a message numbered 0 is a parent whose number reads as
  // "none".
  bool hasParent = false;
};

// Subject mode: a thread is the run of messages with one normalised subject.
constexpr size_t kMsgSubjectLimit = 65;
struct SubjectRecord {
  int32_t number = 0;
  int32_t nameIndex = -1;
  int32_t previous = -1;  // index of the record this one answers, -1 none
  uint16_t replyTo = 0;
  uint16_t nextReply = 0;
  uint8_t subjectLength = 0;
  char subject[kMsgSubjectLimit] = {};

  std::string_view Subject() const { return std::string_view(subject, subjectLength); }
};

struct MsgArea {
  MsgArea(LinkContext& linkContext, const LinkOptions& linkOptions)
      : context(linkContext),
        options(linkOptions.Options),
        softMask(linkOptions.SoftMsgIdMask & 0xFFu),
        subjectNormaliser(linkOptions.CharPairs, linkContext.charsets) {}

  LinkContext& context;
  std::string displayName;
  LinkMode mode = LinkMode::kReplyIds;
  uint32_t options = 0;   // the area's Options word (bits may be cleared on low memory)
  uint32_t softMask = 0;  // the area's MSGID serial mask
  // Reused by every subject read of the area (it keeps a scratch text).
  mutable SubjectNormaliser subjectNormaliser;
  MsgDirectory files;

  // Reply-identifier mode: records in ascending number order.
  LinkList messages;
  std::vector<MsgChainState> chain;  // parallel to messages
  std::unique_ptr<LinkList> rfc;     // RFC records; none when not collected
  bool fastLookup = false;

  // Subject mode.
  std::vector<SubjectRecord> subjects;
  int32_t distinctSubjects = 0;

  int32_t linksMade = 0;

  int32_t RecordCount() const {
    return mode == LinkMode::kSubject ? static_cast<int32_t>(subjects.size()) : messages.Count();
  }
};

}  // namespace qm
