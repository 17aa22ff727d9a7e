// kludge_link.h -- kludge mode of every base format: read the identifiers of
// every message from the start entry on into link records, build the chains,
// find older parents, and write back only the link fields that changed. The
// format's side comes through a BaseAdapter.
#pragma once

#include <cstdint>
#include <string>

#include "linking/base_adapter.h"
#include "linking/chain_builder.h"
#include "linking/link_context.h"
#include "linking/subject.h"

namespace qm {

// The stored link as a link value: negated, so it counts as unconfirmed.
// Values no message number can take (the top bit set) become the one value
// that names no message and is never written back.
int32_t StoredLinkValue(uint32_t stored);

// A record counts among the links made when this run set or confirmed one of
// its links, or cleared a stale one, and it holds a link afterwards.
bool CountsAsLink(const LinkRecord& record);

// The stored links of a message as its record's link values and zero mask
// (with `fresh` only the mask: the values stay 0).
void TakeStoredLinks(const StoredMessage& message, bool fresh, LinkRecord& record);

// The identifiers the read loop asks a message for under the option word.
uint32_t IdentifierWants(uint32_t options);

// The link records of one message read: the message itself and, with
// UseRfcIds and an RFC Message-ID, its twin (the same message under that
// identifier, answering what its References or else In-Reply-To name).
// Stored links are taken unless `fresh`. Returns how many (1 or 2).
int32_t MessageRecords(const StoredMessage& message, ReplyIdentifiers& ids,
                       uint32_t options, uint32_t softMask, bool fresh, MessageRecord (&out)[2]);

// Subjects for the chain builder's subject pass: the adapter's, normalised
// under the option word and the area's character pairs.
class BaseAdapterSubjects : public SubjectSource {
 public:
  BaseAdapterSubjects(BaseAdapter& base, uint32_t options, SubjectNormaliser& normaliser)
      : base_(base), options_(options), normaliser_(normaliser) {}
  void ReadSubject(const LinkRecord& record, std::string& subject) override;

 private:
  BaseAdapter& base_;
  uint32_t options_;
  SubjectNormaliser& normaliser_;
};

// Links the base from index entry `start`. options: the area's option word
// (with FreshLink when stored links are not to be loaded); relink: its Relink
// flag. Counts go to result; the outcome is kNoMemory, kEscape or
// kNotLinked (the write lock was not had) when the area stopped.
LinkOutcome LinkByKludges(BaseAdapter& base, LinkContext& context, int64_t start,
                          uint32_t options, bool relink, const LinkOptions& area,
                          LinkResult& result);

}  // namespace qm
