// keyed_string_list.cpp -- the CRC-keyed string list. The strings share one
// growing byte buffer, so adding a string allocates nothing of its own.
#include "linking/keyed_string_list.h"

#include <cstring>

#include "linking/crc32.h"

namespace qm {

KeyedStringList::KeyedStringList(int32_t delta)
    : trie_(&KeyedStringList::KeyOf, this) {
  // A delta of 0 or less still reserves one entry; a delta of 4 gives room for 4 spans and 8 CRCs.
  size_t room = delta > 0 ? static_cast<size_t>(delta) : 1;
  spans_.reserve(room);
  crcs_.reserve(2 * room);
}

uint32_t KeyedStringList::KeyOf(const void* owner, int32_t index) {
  const auto* self = static_cast<const KeyedStringList*>(owner);
  if (index < 0 || static_cast<size_t>(index) >= self->crcs_.size()) return 0;
  return self->crcs_[static_cast<size_t>(index)];
}

std::string_view KeyedStringList::At(int32_t index) const {
  if (index < 0 || index >= Count()) return {};
  const Span& s = spans_[static_cast<size_t>(index)];
  return std::string_view(text_.data() + s.offset, s.length);
}

int32_t KeyedStringList::Append(std::string_view text) {
  int32_t index = Count();
  InsertAt(index, text);
  return index;
}

void KeyedStringList::InsertAt(int32_t index, std::string_view text) {
  if (index < 0) index = 0;
  if (index > Count()) index = Count();
  if (index != Count() || stale_) {
    stale_ = true;
  } else {
    // The CRC is stored before the trie insert because the trie reads keys back through KeyOf,
    // which answers 0 for an index not yet in crcs_.
    crcs_.push_back(Crc32Of(text));
    trie_.Insert(crcs_.back(), index);
  }
  // The bytes go to the end of text_ even for an insertion in the middle; spans_ alone keeps the
  // order. Inserting "b" between "a" and "c" gives the offsets 0, 2, 1.
  Span span{text_.size(), static_cast<uint32_t>(text.size())};
  text_.insert(text_.end(), text.begin(), text.end());
  spans_.insert(spans_.begin() + index, span);
}

int32_t KeyedStringList::Find(std::string_view text) const {
  if (stale_) {
    // The CRC index no longer matches the positions: compare every entry.
    for (int32_t i = 0; i < Count(); ++i) {
      if (At(i) == text) return i;
    }
    return -1;
  }
  KeyTrie::Hit hit = trie_.Lookup(Crc32Of(text));
  switch (hit.found) {
    case KeyTrie::Found::kNone:
      return -1;
    case KeyTrie::Found::kSingle:
      return hit.value;
    case KeyTrie::Found::kChain:
      // The chain runs in insertion order, which is index order while the list is not stale, so
      // the first of several equal strings is returned.
      for (int32_t i = trie_.NextInChain(hit.cursor); i != -1; i = trie_.NextInChain(hit.cursor)) {
        if (At(i) == text) return i;
      }
      return -1;
  }
  return -1;
}

void KeyedStringList::Done() {
  text_.clear();
  text_.shrink_to_fit();
  spans_.clear();
  spans_.shrink_to_fit();
  crcs_.clear();
  crcs_.shrink_to_fit();
  trie_.Done();
  // With the trie emptied too, indexes start again at 0 and CRC lookups work once more.
  stale_ = false;
}

}  // namespace qm
