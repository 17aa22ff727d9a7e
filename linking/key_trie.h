// key_trie.h -- a binary trie over the bits of 32-bit keys (least significant
// bit first) that maps keys to 32-bit values. It stores values only: the key
// of a value is read back from the trie's owner through KeyOf. Equal keys
// share one chain that gives its values back in insertion order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linking/blocked_array.h"

namespace qm {

// Gives the key of value; owner is the pointer handed to the trie.
using TrieKeyOf = uint32_t (*)(const void* owner, int32_t value);

struct TrieEntry {
  uint32_t key;
  int32_t value;
};

class KeyTrie {
 public:
  enum class Found { kNone, kSingle, kChain };
  struct Hit {
    Found found = Found::kNone;
    int32_t value = -1;    // kSingle: the value
    int32_t cursor = -1;   // kChain: hand to NextInChain
  };

  // owner must outlive the trie and keep answering keyOf for every value
  // inserted.
  KeyTrie(TrieKeyOf keyOf, const void* owner);

  void Insert(uint32_t key, int32_t value);
  // Insert of each (keys[i], values[i]) in order, with the same result; the
  // paths are first walked side by side (see LookupMany), so the inserts
  // then find them in the cache.
  void InsertMany(const uint32_t* keys, const int32_t* values, int32_t count);
  // Insert of each entry in order, with the same result. Into an empty trie
  // many entries go at once: they are sorted by their key bits and the trie
  // is built from the sorted run, without a walk per key. entries is work
  // space; its order is changed.
  void InsertEntries(TrieEntry* entries, size_t count);
  static constexpr size_t kBuildAtOnceFrom = 4096;
  bool Empty() const { return nodes_.size() == 1 && nodes_[0].a == 0 && nodes_[0].b == 0; }
  Hit Lookup(uint32_t key) const;
  // Lookup of keys[0..count) into hits[0..count). The walks go down the trie
  // side by side, so that the memory reads of different keys overlap: much
  // faster than one Lookup after the other on a trie larger than the cache.
  static constexpr int32_t kMaxBatch = 64;
  void LookupMany(const uint32_t* keys, int32_t count, Hit* hits) const;
  // The next value of the chain a kChain hit opened, or -1 at its end.
  int32_t NextInChain(int32_t& cursor) const;

  // Levels between the root and the leaf that holds key; -1 when absent.
  int LeafDepth(uint32_t key) const;

  // Back to the empty trie.
  void Done();
  size_t MemoryUsed() const {
    return nodes_.MemoryUsed() + shortcut_.capacity() * sizeof(int32_t);
  }

 private:
  // A node is a pair of words (a, b):
  //   internal node  a >= 0: a = child for key bit 1, b = child for bit 0,
  //                  0 = no child (the root, node 0, is never a child);
  //   leaf           a == -1: b = the value;
  //   chain leaf     a <= -2: b = first chain cell, -2 - a = last chain cell
  //                  (kept so that appending to a chain costs one step);
  //   chain cell     a = next cell or -1 at the end, b = the value.
  struct Node {
    int32_t a;
    int32_t b;
  };
  static constexpr int32_t kLeaf = -1;
  static bool IsLeaf(const Node& n) { return n.a < 0; }
  static bool IsChain(const Node& n) { return n.a <= -2; }

  int32_t Append(int32_t a, int32_t b);
  // Where a walk for key begins: the root, or the shortcut's node with the
  // bits it skipped taken off the key.
  void Start(uint32_t key, int32_t& node, int& depth, uint32_t& rest) const;
  // Records node as lying at depth on the path of prefix's low bits.
  void Note(uint32_t prefix, int depth, int32_t node) {
    if (depth == kShortcutBits && !shortcut_.empty()) shortcut_[prefix & kShortcutMask] = node;
  }
  void BuildShortcut();
  // InsertMany over entries, a batch at a time.
  void InsertBatches(const TrieEntry* entries, size_t count);
  // Builds below internal node `node` at depth from sorted[0..count), which
  // share the key's low depth bits.
  void BuildBelow(int32_t node, const TrieEntry* sorted, size_t count, int depth);
  // A leaf (or chain leaf and its cells) for entries of one key.
  int32_t BuildLeaf(const TrieEntry* sorted, size_t count);
  // Walks the paths of keys side by side; node[i] ends at the leaf reached,
  // or -1 at a missing child, and storedKeys[i] holds that leaf's stored key
  // (the key is then found exactly when it equals keys[i]).
  void WalkMany(const uint32_t* keys, int32_t count, int32_t* node, uint32_t* storedKeys) const;
  uint32_t StoredKey(const Node& leaf) const;
  void InsertOne(uint32_t key, int32_t value);

  // Once the trie is large, shortcut_[key & kShortcutMask] names the node
  // kShortcutBits levels below the root on the key's path (0: the path ends
  // above that level), so that walks skip the upper levels. A node never
  // moves and stays on the paths it lies on, so an entry, once set, holds.
  static constexpr int kShortcutBits = 16;
  static constexpr uint32_t kShortcutMask = (uint32_t{1} << kShortcutBits) - 1;
  static constexpr size_t kShortcutFromNodes = size_t{1} << 17;
  std::vector<int32_t> shortcut_;

  BlockedArray<Node, 12> nodes_;
  TrieKeyOf keyOf_;
  const void* owner_;
};

}  // namespace qm
