// chain_builder.h -- turns the identifiers of one base's link list into reply
// chains (ReplyTo, Reply1st, ReplyNext: the engine's reply model, which each
// format's adapter maps to its own link fields), confirming or repairing the links
// already stored, grouping orphans and, in a second pass, linking what is
// still unlinked by subject.
#pragma once

#include <cstdint>
#include <string>

#include "linking/link_context.h"
#include "linking/link_list.h"

namespace qm {

// Where the subject pass gets subjects from: the base through its format's
// adapter (linking/kludge_link.cpp), a fake in tests.
class SubjectSource {
 public:
  virtual ~SubjectSource() = default;
  // Replaces subject with the normalised subject (NormaliseSubject, at most
  // 255 characters, the area's options and character pairs) of the message
  // whose header record is at record.headerOffset.
  virtual void ReadSubject(const LinkRecord& record, std::string& subject) = 0;
};

// Builds the chains of list (sealing it first). options: the area's option
// word; relink: the area's Relink flag (with RebuildChains it makes stored
// links that the identifiers confirm be set again); fast: a reply's parent is
// the first record carrying its identifier, else the one a scan from the last
// hit finds (LinkList::ScanParent). Changes only the link values of the
// records, and leaves no circle of reply links
// that holds a link made in this run (BreakLinkCircles; one made of stored
// links alone is the base's own and stays). Returns kDone, or kEscape when
// the context's Escape check fired (the values changed so far stay; nothing
// should be written).
LinkOutcome BuildChains(SubjectSource& subjects, LinkList& list, uint32_t options, bool relink,
                        bool fast, LinkContext& context);

}  // namespace qm
