// key_trie_test.cpp -- the key trie: keys that part late, chains of equal
// keys, absent keys, and a large random set checked against a plain map.
#include "linking/key_trie.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace qm {
namespace {

// The trie's owner: value i has key keys[i].
struct KeyTable {
  std::vector<uint32_t> keys;
  // There is no range check, so a value must already be an index into keys when the trie asks for
  // its key.
  static uint32_t KeyOf(const void* owner, int32_t value) {
    return static_cast<const KeyTable*>(owner)->keys[static_cast<size_t>(value)];
  }
  // The trie is handed this table's address, so the table must outlive it and stay in place.
  KeyTrie MakeTrie() const { return KeyTrie(&KeyTable::KeyOf, this); }
  int32_t Add(KeyTrie& trie, uint32_t key) {
    // The key goes in before Insert, because the trie may ask KeyOf for the key of the new value.
    // Values count up from 0 in the order of the calls.
    keys.push_back(key);
    int32_t value = static_cast<int32_t>(keys.size() - 1);
    trie.Insert(key, value);
    return value;
  }
};

// The hit is taken by value and NextInChain advances its cursor, so the caller's own hit still
// points at the start of the chain afterwards.
std::vector<int32_t> ChainValues(const KeyTrie& trie, KeyTrie::Hit hit) {
  std::vector<int32_t> values;
  for (int32_t v = trie.NextInChain(hit.cursor); v != -1; v = trie.NextInChain(hit.cursor)) {
    values.push_back(v);
    // A chain that never reached -1 would otherwise hang the test. The loop stops with 1001
    // values, so longer chains are compared by their first 1001 only.
    if (values.size() > 1000) break;
  }
  return values;
}

TEST(KeyTrieTest, EmptyTrieFindsNothing) {
  KeyTable table;
  KeyTrie trie = table.MakeTrie();
  for (uint32_t key : {0u, 1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(trie.Lookup(key).found, KeyTrie::Found::kNone);
    EXPECT_EQ(trie.LeafDepth(key), -1);
  }
}

// Bits are tested from the lowest up, and a leaf's depth is the number of bits tested to reach it.
// 0x00000005 and 0x80000005 agree in bits 0 to 30 and differ in bit 31, so both leaves end at
// depth 32.
TEST(KeyTrieTest, KeysSharingTheirLow31BitsPartAtTheLastLevel) {
  const struct {
    uint32_t first;
    uint32_t second;
  } cases[] = {
      {0x00000005u, 0x80000005u},
      {0x7FFFFFFFu, 0xFFFFFFFFu},
      {0x00000000u, 0x80000000u},
  };
  for (const auto& c : cases) {
    KeyTable table;
    KeyTrie trie = table.MakeTrie();
    int32_t a = table.Add(trie, c.first);
    int32_t b = table.Add(trie, c.second);
    KeyTrie::Hit hitA = trie.Lookup(c.first);
    KeyTrie::Hit hitB = trie.Lookup(c.second);
    ASSERT_EQ(hitA.found, KeyTrie::Found::kSingle);
    ASSERT_EQ(hitB.found, KeyTrie::Found::kSingle);
    EXPECT_EQ(hitA.value, a);
    EXPECT_EQ(hitB.value, b);
    EXPECT_EQ(trie.LeafDepth(c.first), 32);
    EXPECT_EQ(trie.LeafDepth(c.second), 32);
  }
}

// 0x10 and 0x11 differ in bit 0, which puts each in a leaf at depth 1. 0x12 has bit 0 clear and
// bit 1 set, so it pushes 0x10 down to depth 2 and leaves the 0x11 side alone.
TEST(KeyTrieTest, FirstBitDecidesAtTheRoot) {
  KeyTable table;
  KeyTrie trie = table.MakeTrie();
  table.Add(trie, 0x10u);
  table.Add(trie, 0x11u);
  EXPECT_EQ(trie.LeafDepth(0x10u), 1);
  EXPECT_EQ(trie.LeafDepth(0x11u), 1);
  table.Add(trie, 0x12u);  // bit 0 like 0x10, parts from it at bit 1
  EXPECT_EQ(trie.LeafDepth(0x10u), 2);
  EXPECT_EQ(trie.LeafDepth(0x12u), 2);
  EXPECT_EQ(trie.LeafDepth(0x11u), 1);
}

TEST(KeyTrieTest, EqualKeysFormAChainInInsertionOrder) {
  KeyTable table;
  // The keys are set before the inserts because the values come in the order 4, 9, 2, which Add
  // cannot produce. A chain sorted by value would give 2, 4, 9 and fail below.
  table.keys.resize(10);
  for (int32_t v : {4, 9, 2}) table.keys[static_cast<size_t>(v)] = 0xCAFEu;
  table.keys[7] = 0xBEEFu;
  KeyTrie trie = table.MakeTrie();
  trie.Insert(0xCAFEu, 4);
  trie.Insert(0xBEEFu, 7);
  trie.Insert(0xCAFEu, 9);
  trie.Insert(0xCAFEu, 2);

  KeyTrie::Hit hit = trie.Lookup(0xCAFEu);
  ASSERT_EQ(hit.found, KeyTrie::Found::kChain);
  int32_t cursor = hit.cursor;
  EXPECT_EQ(trie.NextInChain(cursor), 4);
  EXPECT_EQ(trie.NextInChain(cursor), 9);
  EXPECT_EQ(trie.NextInChain(cursor), 2);
  EXPECT_EQ(trie.NextInChain(cursor), -1);
  EXPECT_EQ(trie.NextInChain(cursor), -1);  // stays at the end

  KeyTrie::Hit single = trie.Lookup(0xBEEFu);
  ASSERT_EQ(single.found, KeyTrie::Found::kSingle);
  EXPECT_EQ(single.value, 7);
}

// 0x0100 and 0x8100 differ in bit 15 alone. The third insert therefore has to move a leaf that
// already holds a chain down past bits 0 to 14 without losing either value.
TEST(KeyTrieTest, ChainLeafIsPushedDownByAKeyThatSharesItsPath) {
  KeyTable table;
  KeyTrie trie = table.MakeTrie();
  table.Add(trie, 0x0100u);
  table.Add(trie, 0x0100u);
  table.Add(trie, 0x8100u);  // shares 31 bits with the chain's key
  table.Add(trie, 0x0100u);
  KeyTrie::Hit hit = trie.Lookup(0x0100u);
  ASSERT_EQ(hit.found, KeyTrie::Found::kChain);
  EXPECT_EQ(ChainValues(trie, hit), (std::vector<int32_t>{0, 1, 3}));
  KeyTrie::Hit other = trie.Lookup(0x8100u);
  ASSERT_EQ(other.found, KeyTrie::Found::kSingle);
  EXPECT_EQ(other.value, 2);
}

// Following the bits to a leaf does not prove a match; the whole key must be compared there.
// 0x80000002 also ends at the leaf of 0x2, while 0x3 and 0xFFFFFFFF have bit 0 set and end at the
// leaf of 0x1.
TEST(KeyTrieTest, AbsentKeyLandingOnALeafIsNotFound) {
  KeyTable table;
  KeyTrie trie = table.MakeTrie();
  table.Add(trie, 0x00000002u);
  table.Add(trie, 0x00000001u);
  // 0x6 follows 0x2's path (bit 0 is 0) to its leaf one level down.
  for (uint32_t absent : {0x6u, 0x80000002u, 0xFFFFFFFFu, 0x3u}) {
    EXPECT_EQ(trie.Lookup(absent).found, KeyTrie::Found::kNone) << absent;
  }
}

TEST(KeyTrieTest, LargeRandomSetMatchesAMapAndStaysSmall) {
  std::mt19937 random(12345);
  KeyTable table;
  KeyTrie trie = table.MakeTrie();
  std::multimap<uint32_t, int32_t> reference;
  const int kKeys = 200000;
  for (int i = 0; i < kKeys; ++i) {
    // Every tenth key repeats an earlier one, as duplicate identifiers do.
    uint32_t key = (i % 10 == 9) ? table.keys[random() % table.keys.size()] : random();
    int32_t value = table.Add(trie, key);
    reference.emplace(key, value);
  }
  for (uint32_t key : table.keys) {
    // A multimap keeps equal keys in the order they were inserted, so the range can be compared
    // with the chain directly, order included.
    auto range = reference.equal_range(key);
    std::vector<int32_t> expected;
    for (auto it = range.first; it != range.second; ++it) expected.push_back(it->second);
    KeyTrie::Hit hit = trie.Lookup(key);
    if (expected.size() == 1) {
      ASSERT_EQ(hit.found, KeyTrie::Found::kSingle);
      ASSERT_EQ(hit.value, expected[0]);
    } else {
      ASSERT_EQ(hit.found, KeyTrie::Found::kChain);
      ASSERT_EQ(ChainValues(trie, hit), expected);
    }
  }
  for (int i = 0; i < 1000; ++i) {
    uint32_t key = random();
    if (reference.count(key) == 0) {
      ASSERT_EQ(trie.Lookup(key).found, KeyTrie::Found::kNone);
    }
  }
  EXPECT_LE(static_cast<double>(trie.MemoryUsed()) / kKeys, 24.0);
}

TEST(KeyTrieTest, BatchedInsertsAndLookupsMatchSingleOnes) {
  std::mt19937 random(77);
  KeyTable table;
  for (int i = 0; i < 100000; ++i) {
    uint32_t key = random();
    // The three rules apply in order and a later one overrides. At i = 77 the key becomes
    // 0xFFFFFFFF and then 0x7FFFFFFF, which parts from the all-ones keys only at bit 31.
    if (i % 7 == 0) key = 0xFFFFFFFFu;                     // many equal keys
    if (i % 11 == 0) key = (key & 0x7FFFFFFFu) | 0x12u;    // close neighbours
    if (i % 13 == 0 && i > 0) key = table.keys[random() % table.keys.size()];
    table.keys.push_back(key);
  }
  KeyTrie single = table.MakeTrie();
  KeyTrie batched = table.MakeTrie();
  std::vector<int32_t> values;
  for (size_t v = 0; v < table.keys.size(); ++v) {
    single.Insert(table.keys[v], static_cast<int32_t>(v));
    values.push_back(static_cast<int32_t>(v));
  }
  batched.InsertMany(table.keys.data(), values.data(), static_cast<int32_t>(values.size()));
  EXPECT_EQ(batched.MemoryUsed(), single.MemoryUsed());

  std::vector<uint32_t> probes = table.keys;
  for (int i = 0; i < 3000; ++i) probes.push_back(random());  // mostly absent
  std::vector<KeyTrie::Hit> hits(probes.size());
  batched.LookupMany(probes.data(), static_cast<int32_t>(probes.size()), hits.data());
  for (size_t i = 0; i < probes.size(); ++i) {
    KeyTrie::Hit expected = single.Lookup(probes[i]);
    ASSERT_EQ(hits[i].found, expected.found) << i;
    ASSERT_EQ(single.LeafDepth(probes[i]), batched.LeafDepth(probes[i]));
    if (expected.found == KeyTrie::Found::kSingle) {
      ASSERT_EQ(hits[i].value, expected.value);
    }
    if (expected.found == KeyTrie::Found::kChain) {
      ASSERT_EQ(ChainValues(batched, hits[i]), ChainValues(single, expected));
    }
  }
  KeyTrie empty = table.MakeTrie();
  // hits still holds the results of the batch before, and its first probe was found there, so
  // kNone shows that an empty trie writes its answers too.
  empty.LookupMany(probes.data(), 5, hits.data());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(hits[static_cast<size_t>(i)].found, KeyTrie::Found::kNone);
}

TEST(KeyTrieTest, ManyEqualKeysAndDoneEmptiesTheTrie) {
  KeyTable table;
  KeyTrie trie = table.MakeTrie();
  for (int i = 0; i < 50000; ++i) table.Add(trie, 0xFFFFFFFFu);  // messages without MSGID
  KeyTrie::Hit hit = trie.Lookup(0xFFFFFFFFu);
  ASSERT_EQ(hit.found, KeyTrie::Found::kChain);
  int32_t count = 0;
  int32_t last = -1;
  // Walked here rather than with ChainValues, which stops at 1001 values. Starting last at -1
  // makes the chain run 0, 1, 2 up to 49999 with no gap.
  for (int32_t v = trie.NextInChain(hit.cursor); v != -1; v = trie.NextInChain(hit.cursor)) {
    ASSERT_EQ(v, last + 1);
    last = v;
    ++count;
  }
  EXPECT_EQ(count, 50000);
  trie.Done();
  EXPECT_EQ(trie.Lookup(0xFFFFFFFFu).found, KeyTrie::Found::kNone);
  // Done clears the trie but not the table, so this key gets value 50000.
  table.Add(trie, 7u);
  EXPECT_EQ(trie.Lookup(7u).found, KeyTrie::Found::kSingle);
}

// Compares two tries over the same values key by key.
void ExpectSameTries(const KeyTrie& expected, const KeyTrie& actual,
                     const std::vector<uint32_t>& probes) {
  EXPECT_EQ(actual.MemoryUsed(), expected.MemoryUsed());
  for (uint32_t key : probes) {
    const KeyTrie::Hit want = expected.Lookup(key);
    const KeyTrie::Hit got = actual.Lookup(key);
    ASSERT_EQ(got.found, want.found) << std::hex << key;
    ASSERT_EQ(actual.LeafDepth(key), expected.LeafDepth(key)) << std::hex << key;
    if (want.found == KeyTrie::Found::kSingle) {
      ASSERT_EQ(got.value, want.value);
    }
    if (want.found == KeyTrie::Found::kChain) {
      ASSERT_EQ(ChainValues(actual, got), ChainValues(expected, want)) << std::hex << key;
    }
  }
}

TEST(KeyTrieTest, TrieBuiltAtOnceMatchesOneByOneInserts) {
  // Filling an empty trie from many entries sorts them and builds the trie
  // in one go; it must give the trie that inserting them one by one gives,
  // and take further inserts the same way.
  struct Case {
    const char* desc;
    uint32_t (*key)(uint32_t i, std::mt19937& random);
  };
  // i << 20 keeps the low 12 bits of i, so 150000 values share 4096 keys in chains of 36 or 37.
  // The case of two keys makes two chains of 75000 at depth 32.
  const Case cases[] = {
      {"random keys, some repeated",
       [](uint32_t i, std::mt19937& random) -> uint32_t {
         return i % 5 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(random() % 40000);
       }},
      {"one key for every value", [](uint32_t, std::mt19937&) -> uint32_t { return 0x12345678u; }},
      {"two keys sharing 31 bits",
       [](uint32_t i, std::mt19937&) -> uint32_t { return 0x2Au | ((i & 1u) << 31); }},
      {"dense keys", [](uint32_t i, std::mt19937&) -> uint32_t { return i; }},
      {"keys parting in the top bits",
       [](uint32_t i, std::mt19937&) -> uint32_t { return i << 20; }},
      {"full random keys",
       [](uint32_t, std::mt19937& random) -> uint32_t { return static_cast<uint32_t>(random()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    std::mt19937 random(1251);
    KeyTable table;
    for (uint32_t i = 0; i < 150000; ++i) table.keys.push_back(c.key(i, random));
    KeyTrie single = table.MakeTrie();
    KeyTrie built = table.MakeTrie();
    std::vector<TrieEntry> entries;
    for (size_t v = 0; v < table.keys.size(); ++v) {
      single.Insert(table.keys[v], static_cast<int32_t>(v));
      // Entries go in by rising value, the order of the single inserts, so the chains of equal
      // keys have to come out in that order as well.
      entries.push_back(TrieEntry{table.keys[v], static_cast<int32_t>(v)});
    }
    ASSERT_TRUE(built.Empty());
    built.InsertEntries(entries.data(), entries.size());

    std::vector<uint32_t> probes(table.keys.begin(), table.keys.begin() + 5000);
    for (int i = 0; i < 2000; ++i) probes.push_back(static_cast<uint32_t>(random()));
    ExpectSameTries(single, built, probes);

    // Later inserts: new keys, repeats of built ones, neighbours of both.
    for (int i = 0; i < 3000; ++i) {
      // By turns a key repeats a stored one, flips the top bit of a stored one so that the two can
      // part only at bit 31, or stays random.
      uint32_t key = static_cast<uint32_t>(random());
      if (i % 3 == 0) key = table.keys[random() % table.keys.size()];
      if (i % 3 == 1) key = table.keys[random() % table.keys.size()] ^ 0x80000000u;
      table.keys.push_back(key);
      const auto value = static_cast<int32_t>(table.keys.size() - 1);
      single.Insert(key, value);
      built.Insert(key, value);
      probes.push_back(key);
    }
    ExpectSameTries(single, built, probes);
  }
}

}  // namespace
}  // namespace qm
