// base_adapter.h -- what the linking engine asks of a base format in kludge
// mode. A format's adapter owns the bytes (its files, its records, its link
// fields, its lock); the engine owns every rule that is not about bytes: the
// read loop and its limits, the chains, the circle break, the write-back
// outline and the link count (linking/kludge_link.h, linking/subject_link.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "linking/link_context.h"
#include "linking/link_list.h"
#include "linking/reply_ids.h"
#include "support/buffered_file.h"

namespace qm {

// One message as its format stores it, read for the link list.
struct StoredMessage {
  int64_t entry = 0;        // its index entry (0-based)
  int32_t number = 0;       // what links name it by (JAM: MessageNumber; Squish: UMSGID)
  // Where it lies (JAM: header offset; Squish: frame offset). Two index
  // entries with one identity are one message; two messages with one number
  // cannot both be linked (a link could not tell them apart).
  uint32_t identity = 0;
  // The stored links as link numbers: the parent, the first reply, the next
  // reply to the same parent (0: none). A format that keeps no next reply
  // leaves it 0.
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;
  uint32_t replyNext = 0;
};

enum class EntryRead { kMessage, kSkipped, kEnd };

class BaseAdapter;
class OlderMessages;

// The writes of one run: every write of link fields is announced here just
// before it is made, and the first raises the format's change counter
// (BaseAdapter::BeforeFirstWrite), once for the run.
class RunWrites {
 public:
  explicit RunWrites(BaseAdapter& base) : base_(base) {}
  void Before();

 private:
  BaseAdapter& base_;
  bool announced_ = false;
};

class BaseAdapter {
 public:
  virtual ~BaseAdapter() = default;

  // ---- Reading (before the write lock) ----
  virtual int64_t Entries() = 0;
  virtual void SeekEntry(int64_t entry) = 0;
  // Reads the message of the index entry the index stands on and moves on to
  // the next entry. kSkipped (reported by the adapter) for an entry whose
  // message cannot be read; kEnd at the end of the index.
  virtual EntryRead ReadMessage(StoredMessage& out) = 0;
  // The identifiers of the message ReadMessage just gave; false (reported by
  // the adapter) when they are damaged and the message is left out.
  virtual bool ReadIdentifiers(const StoredMessage& message, ReplyIdentifiers& ids,
                               uint32_t wants, std::span<const std::string> gates) = 0;
  // Subject mode: false (reported by the adapter) when the message
  // ReadMessage just gave is not one of the format's (its bytes carry no
  // header mark): it is left out. Kludge mode checks this in ReadIdentifiers.
  virtual bool CheckMessage(const StoredMessage&) { return true; }
  // An index entry whose message was read before in this pass (same identity).
  virtual void ReportRepeatedEntry(const StoredMessage& message) = 0;
  // An index entry whose message carries the number of another one read
  // before in this pass.
  virtual void ReportRepeatedNumber(const StoredMessage& message) = 0;
  // A record of `message` was appended to the list (a message's RFC twin is
  // a second record).
  virtual void Appended(const LinkRecord&, const StoredMessage&) {}
  // After reading, before the chains are built (what the format stores
  // about its reply order beyond ReplyTo/Reply1st/ReplyNext goes in here).
  virtual void BeforeChains(LinkList&) {}
  // The subject of the message of record, as stored (not normalised).
  virtual void ReadSubject(const LinkRecord& record, std::string& subject) = 0;
  // The subject of the message ReadMessage just gave (subject mode).
  virtual void CurrentSubject(std::string& subject) = 0;
  // Subject mode: the downward links the message ReadMessage just gave
  // stores beyond its first reply, which subject mode leaves as they are
  // (Squish: replies[1..8]; 0 is none). The circle break follows them and
  // never cuts them.
  virtual std::span<const uint32_t> KeptReplies() { return {}; }

  // ---- LinkOlderParents ----
  // The format's side of the search among the messages before the window
  // (linking/older_parents.h); nullptr: the format has none.
  virtual OlderMessages* Older() { return nullptr; }

  // ---- Writing (under the write lock) ----
  // The file the write-back goes through (its buffer becomes WriteBufferSize).
  virtual BufferedFile& WriteFile() = 0;
  // The base's write lock with the context's patience; false when another
  // process keeps it.
  virtual bool Lock() = 0;
  virtual void Unlock() = 0;
  // Once per run, under the lock, before the run's first write: the
  // format raises its change counter here (JAM: ModCounter).
  virtual void BeforeFirstWrite() {}
  virtual void BeginWriteBack(LinkList&) {}
  virtual void EndWriteBack(LinkList&) {}
  // True when the stored link fields of the message whose last record is at
  // position already hold what the records give (checked without reading).
  virtual bool Settled(const LinkList& list, int32_t position) = 0;
  // Reads the message's header again, checks that it is still that message,
  // and writes its link fields when they differ from what the records give
  // (only the link fields; each write announced to `writes` first). False
  // (reported) when it is no longer that message: nothing is written.
  virtual bool WriteLinks(const LinkList& list, int32_t position, bool clean,
                          RunWrites& writes) = 0;
  // Subject mode: reads the message's header again and writes the link
  // fields whose values this run set (ReplyTo, Reply1st, ReplyNext as the
  // format keeps them), when they differ from what is stored, announced to
  // `writes` first. False (reported) when it is no longer that message.
  virtual bool WriteSetLinks(const LinkRecord& record, RunWrites& writes) = 0;
};

inline void RunWrites::Before() {
  if (announced_) return;
  announced_ = true;
  base_.BeforeFirstWrite();
}

}  // namespace qm
