// key_trie.cpp -- insertion, lookup and chain walking of the key trie.
// Every descent consumes one key bit per level, so no walk goes deeper than
// 32 levels below the root, whatever was inserted.
#include "linking/key_trie.h"

#include <algorithm>
#include <array>

#include "support/large_blocks.h"

namespace qm {

namespace {
constexpr int kKeyBits = 32;
constexpr uint32_t kNoStoredKey = 0;  // no leaf reached: never compared

constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    for (int bit = 0; bit < 8; ++bit) r |= ((i >> bit) & 1u) << (7 - bit);
    table[i] = static_cast<uint8_t>(r);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();

// Sorts entries by their keys read from bit 0 upwards (the order of the
// trie's leaves from the zero side), keeping the order of equal keys: a
// least-significant-digit radix sort of the bit-reversed keys, eight bits a
// pass, through the work space.
void SortByKeyBits(TrieEntry* entries, TrieEntry* work, size_t count) {
  constexpr int kPasses = 4;
  // Pass p sorts on the reversed byte (3 - p) of the key.
  auto digit = [](uint32_t key, int pass) {
    return kBitReversal[(key >> (8 * (kPasses - 1 - pass))) & 0xFF];
  };
  std::array<std::array<size_t, 256>, kPasses> counts{};
  for (size_t i = 0; i < count; ++i) {
    for (int pass = 0; pass < kPasses; ++pass) ++counts[pass][digit(entries[i].key, pass)];
  }
  TrieEntry* from = entries;
  TrieEntry* to = work;
  for (int pass = 0; pass < kPasses; ++pass) {
    size_t start = 0;
    for (size_t& c : counts[pass]) {
      const size_t n = c;
      c = start;
      start += n;
    }
    for (size_t i = 0; i < count; ++i) to[counts[pass][digit(from[i].key, pass)]++] = from[i];
    std::swap(from, to);
  }
  // An even number of passes leaves the run back in entries.
}
}  // namespace

KeyTrie::KeyTrie(TrieKeyOf keyOf, const void* owner) : keyOf_(keyOf), owner_(owner) {
  Append(0, 0);  // the root: an internal node without children
}

void KeyTrie::Done() {
  std::vector<int32_t>().swap(shortcut_);
  nodes_.clear();
  Append(0, 0);
}

int32_t KeyTrie::Append(int32_t a, int32_t b) {
  return static_cast<int32_t>(nodes_.push_back(Node{a, b}));
}

void KeyTrie::Start(uint32_t key, int32_t& node, int& depth, uint32_t& rest) const {
  if (!shortcut_.empty()) {
    const int32_t below = shortcut_[key & kShortcutMask];
    if (below != 0) {
      node = below;
      depth = kShortcutBits;
      rest = key >> kShortcutBits;
      return;
    }
  }
  node = 0;
  depth = 0;
  rest = key;
}

void KeyTrie::BuildShortcut() {
  shortcut_.assign(size_t{1} << kShortcutBits, 0);
  struct Step {
    int32_t node;
    int depth;
    uint32_t prefix;
  };
  std::vector<Step> pending{{0, 0, 0}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    if (step.depth == kShortcutBits) {
      shortcut_[step.prefix] = step.node;
      continue;
    }
    const Node& n = nodes_[static_cast<size_t>(step.node)];
    if (IsLeaf(n)) continue;
    const uint32_t oneSide = step.prefix | (uint32_t{1} << step.depth);
    if (n.a != 0) pending.push_back({n.a, step.depth + 1, oneSide});
    if (n.b != 0) pending.push_back({n.b, step.depth + 1, step.prefix});
  }
}

uint32_t KeyTrie::StoredKey(const Node& leaf) const {
  int32_t value = IsChain(leaf) ? nodes_[static_cast<size_t>(leaf.b)].b : leaf.b;
  return keyOf_(owner_, value);
}

void KeyTrie::Insert(uint32_t key, int32_t value) {
  InsertOne(key, value);
  if (shortcut_.empty() && nodes_.size() >= kShortcutFromNodes) BuildShortcut();
}

void KeyTrie::InsertOne(uint32_t key, int32_t value) {
  int32_t node = 0;
  uint32_t k = key;
  int depth = 0;
  Start(key, node, depth, k);
  for (;;) {
    Node& n = nodes_[static_cast<size_t>(node)];
    if (IsLeaf(n)) break;
    int32_t child = (k & 1) ? n.a : n.b;
    if (child == 0) {
      int32_t leaf = Append(kLeaf, value);
      Node& parent = nodes_[static_cast<size_t>(node)];  // blocks never move
      ((k & 1) ? parent.a : parent.b) = leaf;
      Note(key, depth + 1, leaf);
      return;
    }
    node = child;
    k >>= 1;
    ++depth;
  }

  // A leaf: either the same full key (extend its chain) or a different key
  // that shares the bits consumed so far (push the leaf down until they part).
  const uint32_t stored = StoredKey(nodes_[static_cast<size_t>(node)]);
  if (stored == key) {
    Node& leaf = nodes_[static_cast<size_t>(node)];
    if (!IsChain(leaf)) {
      int32_t first = Append(kLeaf, leaf.b);
      int32_t cell = Append(kLeaf, value);
      nodes_[static_cast<size_t>(first)].a = cell;
      Node& again = nodes_[static_cast<size_t>(node)];
      again.a = -2 - cell;
      again.b = first;
    } else {
      int32_t last = -2 - leaf.a;
      int32_t cell = Append(kLeaf, value);
      nodes_[static_cast<size_t>(last)].a = cell;
      nodes_[static_cast<size_t>(node)].a = -2 - cell;
    }
    return;
  }

  uint32_t e = depth < kKeyBits ? stored >> depth : 0;
  for (; depth < kKeyBits; ++depth) {
    const Node copy = nodes_[static_cast<size_t>(node)];
    int32_t moved = Append(copy.a, copy.b);
    Note(stored, depth + 1, moved);
    Node& current = nodes_[static_cast<size_t>(node)];
    if (e & 1) {
      current.a = moved;
      current.b = 0;
    } else {
      current.a = 0;
      current.b = moved;
    }
    if ((e & 1) != (k & 1)) {
      int32_t leaf = Append(kLeaf, value);
      Node& split = nodes_[static_cast<size_t>(node)];
      ((k & 1) ? split.a : split.b) = leaf;
      Note(key, depth + 1, leaf);
      return;
    }
    e >>= 1;
    k >>= 1;
    node = moved;
  }
}

void KeyTrie::InsertBatches(const TrieEntry* entries, size_t count) {
  uint32_t keys[kMaxBatch];
  int32_t values[kMaxBatch];
  for (size_t done = 0; done < count;) {
    const int32_t part = static_cast<int32_t>(std::min<size_t>(count - done, kMaxBatch));
    for (int32_t i = 0; i < part; ++i) {
      keys[i] = entries[done + static_cast<size_t>(i)].key;
      values[i] = entries[done + static_cast<size_t>(i)].value;
    }
    InsertMany(keys, values, part);
    done += static_cast<size_t>(part);
  }
}

void KeyTrie::InsertEntries(TrieEntry* entries, size_t count) {
  if (!Empty() || count < kBuildAtOnceFrom) {
    InsertBatches(entries, count);
    return;
  }
  auto work = TryLargeBuffer<TrieEntry>(count);
  if (!work) {
    InsertBatches(entries, count);  // no room to sort: the slower way needs none
    return;
  }
  SortByKeyBits(entries, work->data(), count);
  work.reset();
  BuildBelow(0, entries, count, 0);
  if (shortcut_.empty() && nodes_.size() >= kShortcutFromNodes) BuildShortcut();
}

// The shape is the one that inserting the keys one by one gives: a leaf
// lies one level below the deepest node its key shares with another key,
// and equal keys share a chain in their order.
void KeyTrie::BuildBelow(int32_t node, const TrieEntry* sorted, size_t count, int depth) {
  // The run is ordered by bit depth first: zeros, then ones.
  const TrieEntry* ones = std::partition_point(
      sorted, sorted + count, [depth](const TrieEntry& e) { return ((e.key >> depth) & 1u) == 0; });
  const size_t zeroCount = static_cast<size_t>(ones - sorted);
  const auto side = [&](const TrieEntry* run, size_t n) -> int32_t {
    if (n == 0) return 0;
    if (run[0].key == run[n - 1].key || depth + 1 >= kKeyBits) return BuildLeaf(run, n);
    const int32_t child = Append(0, 0);
    BuildBelow(child, run, n, depth + 1);
    return child;
  };
  const int32_t zero = side(sorted, zeroCount);
  const int32_t one = side(ones, count - zeroCount);
  Node& n = nodes_[static_cast<size_t>(node)];
  n.a = one;
  n.b = zero;
}

int32_t KeyTrie::BuildLeaf(const TrieEntry* sorted, size_t count) {
  if (count == 1) return Append(kLeaf, sorted[0].value);
  const int32_t leaf = Append(kLeaf, 0);
  int32_t previous = -1;
  int32_t first = -1;
  for (size_t i = 0; i < count; ++i) {
    const int32_t cell = Append(kLeaf, sorted[i].value);
    if (previous >= 0) {
      nodes_[static_cast<size_t>(previous)].a = cell;
    } else {
      first = cell;
    }
    previous = cell;
  }
  Node& n = nodes_[static_cast<size_t>(leaf)];
  n.a = -2 - previous;
  n.b = first;
  return leaf;
}

KeyTrie::Hit KeyTrie::Lookup(uint32_t key) const {
  int32_t node = 0;
  uint32_t k = key;
  int depth = 0;
  Start(key, node, depth, k);
  for (int level = depth; level <= kKeyBits; ++level) {
    const Node& n = nodes_[static_cast<size_t>(node)];
    if (IsLeaf(n)) {
      if (StoredKey(n) != key) return Hit{};
      if (IsChain(n)) return Hit{Found::kChain, -1, node};
      return Hit{Found::kSingle, n.b, -1};
    }
    int32_t child = (k & 1) ? n.a : n.b;
    if (child == 0) return Hit{};
    node = child;
    k >>= 1;
  }
  return Hit{};
}

void KeyTrie::WalkMany(const uint32_t* keys, int32_t count, int32_t* node,
                       uint32_t* storedKeys) const {
  uint32_t rest[kMaxBatch];
  int32_t walking[kMaxBatch];  // indexes of the walks still going down
  int32_t active = count;
  for (int32_t i = 0; i < count; ++i) {
    int depth = 0;
    Start(keys[i], node[i], depth, rest[i]);
    __builtin_prefetch(&nodes_[static_cast<size_t>(node[i])]);
    walking[i] = i;
  }
  // Every round takes each walk one level down and asks for the node of the
  // next round at once, so that the reads of different walks overlap
  // instead of waiting for each other.
  for (int level = 0; level <= kKeyBits && active > 0; ++level) {
    int32_t still = 0;
    for (int32_t w = 0; w < active; ++w) {
      const int32_t i = walking[w];
      const Node& n = nodes_[static_cast<size_t>(node[i])];
      if (IsLeaf(n)) continue;
      const int32_t child = (rest[i] & 1) ? n.a : n.b;
      rest[i] >>= 1;
      node[i] = child == 0 ? -1 : child;
      if (child != 0) {
        __builtin_prefetch(&nodes_[static_cast<size_t>(child)]);
        walking[still++] = i;
      }
    }
    active = still;
  }
  // The keys stored at the leaves, read side by side for the same reason.
  for (int32_t i = 0; i < count; ++i) {
    storedKeys[i] = kNoStoredKey;
    if (node[i] < 0) continue;
    const Node& n = nodes_[static_cast<size_t>(node[i])];
    if (IsLeaf(n)) storedKeys[i] = StoredKey(n);
  }
}

void KeyTrie::LookupMany(const uint32_t* keys, int32_t count, Hit* hits) const {
  for (int32_t done = 0; done < count; done += kMaxBatch) {
    const int32_t part = count - done < kMaxBatch ? count - done : kMaxBatch;
    int32_t node[kMaxBatch];
    uint32_t stored[kMaxBatch];
    WalkMany(keys + done, part, node, stored);
    for (int32_t i = 0; i < part; ++i) {
      Hit& hit = hits[done + i];
      hit = Hit{};
      if (node[i] < 0) continue;
      const Node& n = nodes_[static_cast<size_t>(node[i])];
      if (!IsLeaf(n) || stored[i] != keys[done + i]) continue;
      hit = IsChain(n) ? Hit{Found::kChain, -1, node[i]} : Hit{Found::kSingle, n.b, -1};
    }
  }
}

void KeyTrie::InsertMany(const uint32_t* keys, const int32_t* values, int32_t count) {
  for (int32_t done = 0; done < count; done += kMaxBatch) {
    const int32_t part = count - done < kMaxBatch ? count - done : kMaxBatch;
    int32_t node[kMaxBatch];
    uint32_t stored[kMaxBatch];
    WalkMany(keys + done, part, node, stored);
    for (int32_t i = 0; i < part; ++i) Insert(keys[done + i], values[done + i]);
  }
}

int KeyTrie::LeafDepth(uint32_t key) const {
  int32_t node = 0;
  uint32_t k = key;
  for (int level = 0; level <= kKeyBits; ++level) {
    const Node& n = nodes_[static_cast<size_t>(node)];
    if (IsLeaf(n)) return StoredKey(n) == key ? level : -1;
    int32_t child = (k & 1) ? n.a : n.b;
    if (child == 0) return -1;
    node = child;
    k >>= 1;
  }
  return -1;
}

int32_t KeyTrie::NextInChain(int32_t& cursor) const {
  if (cursor < 0 || static_cast<size_t>(cursor) >= nodes_.size()) return -1;
  const Node& n = nodes_[static_cast<size_t>(cursor)];
  if (n.a == kLeaf) return -1;
  cursor = IsChain(n) ? n.b : n.a;
  return nodes_[static_cast<size_t>(cursor)].b;
}

}  // namespace qm
