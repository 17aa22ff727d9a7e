// chain_builder.h -- turns the identifiers of one base's link list into reply
// chains (ReplyTo, Reply1st, ReplyNext), confirming or repairing the links
// already stored, grouping orphans and, in a second pass, linking what is
// still unlinked by subject. Also the Escape check every linker polls.
#pragma once

#include <cstdint>
#include <string>

#include "linking/key_trie.h"
#include "linking/link_list.h"

namespace qm {

// Where the subject pass gets subjects from: the base's header file in the
// JAM linker, a fake in tests.
class SubjectSource {
 public:
  virtual ~SubjectSource() = default;
  // Replaces subject with the normalised subject (NormaliseSubject, at most
  // 255 characters, the area's options and character pairs) of the message
  // whose header record is at record.headerOffset.
  virtual void ReadSubject(const LinkRecord& record, std::string& subject) = 0;
};

// Builds the chains of list. options: the area's option word; relink: the
// area's Relink flag (with RebuildChains it makes stored links that the
// identifiers confirm be set again); fastIndex: the trie over the records'
// idKeys, or nullptr for the linear parent search. Changes only the link
// values and lastChild of the records, and leaves no circle of reply links
// that holds a link made in this run (BreakLinkCircles; one made of stored
// links alone is the base's own and stays). Returns 0, or -3 when the
// Escape check fired (the values changed so far stay; nothing should be
// written).
int32_t BuildChains(SubjectSource& subjects, LinkList& list, uint32_t options, bool relink,
                    const KeyTrie* fastIndex);

// ---- Escape -----------------------------------------------------------------
// Reads every waiting key; true when one of them was Escape (the keys behind
// it are read and dropped). Other keys are consumed.
bool EscapePressed();

// The polled check: when EscapeAction is not 0 and EscapeCheckEvery above 0,
// counts one record and runs EscapePressed every EscapeCheckEvery records.
// One counter serves every pass of the run.
bool EscapeCheckDue();
void ResetEscapeCounter();

// What EscapePressed reads: the console unless a test puts something else
// in (nullptr puts the console back).
class KeyboardInput {
 public:
  virtual ~KeyboardInput() = default;
  virtual bool KeyPressed() = 0;
  virtual int ReadKey() = 0;
};
void SetKeyboardInput(KeyboardInput* input);

}  // namespace qm
