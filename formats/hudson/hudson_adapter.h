// hudson_adapter.h -- the Hudson adapter of the linking engine. One area is
// one board of a base read once per run (HudsonBase): its entries are the
// base's live records of that board in record order, a message is known by
// its number, and its date for the start search is the header's. The
// engine's tree is written in the chain form a Hudson header can hold
// (hudson_chains.h): ReplyTo the message before in the thread's chain,
// SeeAlso the one after; only those two words of a header are written, in
// place, under the base's shared lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/hudson/hudson_base.h"
#include "linking/base_adapter.h"
#include "linking/start_search.h"

namespace qm {

class HudsonAdapter : public BaseAdapter, public DatedIndex {
 public:
  // subjectMode: the stored ReplyTo and SeeAlso enter the engine as ReplyTo
  // and Reply1st (a subject line is a chain already). In kludge mode the
  // stored words are not loaded as links (a chain is not a tree): the
  // board's threads are laid out again from the identifiers, and a message
  // that finds no parent keeps its place in the chain of an older message
  // before the window.
  HudsonAdapter(HudsonBase& base, uint16_t board, LinkContext& context, bool subjectMode);

  // The first entry the engine reads (set before it runs).
  void SetStart(int64_t start) { start_ = start; }
  // Reports a problem of the base, the first report of the area on a new
  // console line.
  void Report(const HudsonProblem& problem);

  // ---- The engine's entries, and the start search's index ----
  int64_t Entries() override { return Count(); }
  void SeekEntry(int64_t entry) override;
  int64_t CurrentEntry() override { return at_; }
  bool LiveDate(bool forward, int64_t& date) override;
  void EntryStamp(int64_t entry, int32_t& key, int32_t& offset) override;

  EntryRead ReadMessage(StoredMessage& out) override;
  bool ReadIdentifiers(const StoredMessage& message, ReplyIdentifiers& ids, uint32_t wants,
                       std::span<const std::string> gates) override;
  void ReportRepeatedEntry(const StoredMessage& message) override;
  void ReportRepeatedNumber(const StoredMessage& message) override;
  void Appended(const LinkRecord& record, const StoredMessage& message) override;
  void ReadSubject(const LinkRecord& record, std::string& subject) override;
  void CurrentSubject(std::string& subject) override;


  BufferedFile& WriteFile() override { return base_.HeaderFile(); }
  bool Lock() override;
  void Unlock() override { base_.Unlock(); }
  void BeginWriteBack(LinkList& list) override;
  bool Settled(const LinkList& list, int32_t position) override;
  bool WriteLinks(const LinkList& list, int32_t position, bool clean,
                  RunWrites& writes) override;
  bool WriteSetLinks(const LinkRecord& record, RunWrites& writes) override;

 private:
  int64_t Count() const { return static_cast<int64_t>(messages_.size()); }
  const HudsonMessage& At(int64_t position) const {
    return base_.Messages()[static_cast<size_t>(messages_[static_cast<size_t>(position)])];
  }
  // The board position of the first message carrying number, or -1.
  int32_t PositionOf(uint32_t number) const;
  // The board position of the message whose header is `record`, or -1.
  int32_t PositionOfRecord(uint32_t record) const;
  // ReplyTo and SeeAlso as the header holds them now.
  void StoredLinks(int64_t position, uint32_t& replyTo, uint32_t& seeAlso) const;
  bool ReadText(int64_t position);
  // Lays the tree of `list` (its records at the board positions `where`)
  // out as chains from board position `from` on.
  void LayOut(const LinkList& list, const std::vector<int32_t>& where, int64_t from);
  void KeepOlderChains(int64_t from, const std::vector<int32_t>& parent,
                       std::vector<uint32_t>& anchor, std::vector<int64_t>& rank,
                       std::vector<uint32_t>& after) const;
  uint32_t AnchorOf(int64_t position, int64_t from) const;
  // True when the message at board position holds what was laid out for
  // it (or nothing was).
  bool SettledAt(int64_t position) const;
  // Writes the chain words laid out for the message at board position;
  // false (reported) when its header no longer holds it.
  bool WriteLaidOut(int64_t position, RunWrites& writes);

  HudsonBase& base_;
  uint16_t board_;
  LinkContext& context_;
  bool subjectMode_;
  std::vector<int32_t> messages_;   // indexes into base_.Messages(), record order
  std::vector<int32_t> byNumber_;   // board positions by ascending number
  int64_t at_ = 0;
  int64_t current_ = -1;            // the position ReadMessage gave last
  int64_t start_ = 0;
  bool reported_ = false;
  std::vector<uint8_t> records_;
  std::string text_;
  std::string control_;
  HudsonHeader header_;
  std::vector<int32_t> where_;      // per record of the engine's list: its board position
  // The chain words laid out, per board position, for the positions laid.
  std::vector<uint32_t> replyTo_;
  std::vector<uint32_t> seeAlso_;
  std::vector<uint8_t> laid_;
};

}  // namespace qm
