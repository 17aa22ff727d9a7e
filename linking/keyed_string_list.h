// keyed_string_list.h -- a list of strings found again by their CRC-32: the
// subject tables of the linkers. Strings compare only among entries with an
// equal CRC, and not at all when a CRC is unique.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "linking/key_trie.h"

namespace qm {

class KeyedStringList {
 public:
  // delta: the room reserved at first for strings; the CRC list gets twice it.
  explicit KeyedStringList(int32_t delta = 128);
  // The trie reads the CRCs back through this object, so it stays in place.
  KeyedStringList(const KeyedStringList&) = delete;
  KeyedStringList& operator=(const KeyedStringList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(spans_.size()); }
  std::string_view At(int32_t index) const;

  // Appends text; returns its index.
  int32_t Append(std::string_view text);
  // Inserts text before index (index = Count() appends). An insertion into
  // the middle leaves the CRC index stale: from then on Find compares the
  // strings one by one.
  void InsertAt(int32_t index, std::string_view text);

  // Index of the entry equal to text (same length and bytes), or -1. A
  // single entry with text's CRC is taken without comparing the strings.
  int32_t Find(std::string_view text) const;

  bool stale() const { return stale_; }
  void Done();

 private:
  struct Span {
    uint64_t offset;
    uint32_t length;
  };
  static uint32_t KeyOf(const void* owner, int32_t index);

  std::vector<char> text_;   // every string's bytes, back to back
  std::vector<Span> spans_;  // entry i's place in text_
  std::vector<uint32_t> crcs_;
  KeyTrie trie_;
  bool stale_ = false;
};

}  // namespace qm
