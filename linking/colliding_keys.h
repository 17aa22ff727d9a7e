// colliding_keys.h -- lookups that stay linear when many identifiers share
// one key. Keys are CRC-32s of texts strangers choose, and four appended
// bytes forge any CRC-32, so a base may hold thousands of identifiers with
// one key. Walking all of them for every lookup would cost the square of
// their number; past a short walk, the identifiers of such a key are indexed
// by their text, once, and the answer is the one the walk would give.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "linking/key_trie.h"
#include "linking/link_list.h"

namespace qm {

// Lookups of identifiers (ParentOfHit) through one key trie. The trie and
// the records' texts must not change while the index is in use.
class ParentTextIndex {
 public:
  // ParentOfHit(list, trie, hit, replyText), with the same result.
  int32_t ParentOf(const LinkList& list, const KeyTrie& trie, KeyTrie::Hit hit,
                   const KeyText& replyText);

  // Chain cells walked before a chain is indexed.
  static constexpr int32_t kShortWalk = 16;

 private:
  using TextMap = std::unordered_map<std::string_view, int32_t>;
  // By the chain's first cell (its identity in the trie): the first
  // position of each text in chain order.
  std::unordered_map<int32_t, TextMap> chains_;
};

// The orphan groups of one list with the same answers as FindOrphanSibling,
// however many groups share a key.
class OrphanGroups {
 public:
  explicit OrphanGroups(OrphanTables& tables) : tables_(tables) {}
  int32_t FindSibling(const LinkList& list, int32_t position, bool takeTwins);

  // Groups of one key searched one by one before the key is indexed.
  static constexpr int32_t kShortWalk = 16;

 private:
  using TextMap = std::unordered_map<std::string_view, int32_t>;
  OrphanTables& tables_;
  std::unordered_map<uint32_t, TextMap> keys_;  // by reply key: text -> first group
};

}  // namespace qm
