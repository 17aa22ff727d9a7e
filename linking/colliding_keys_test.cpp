// colliding_keys_test.cpp -- the text indexes give the answers of the plain
// walks, for keys that few and that many identifiers share.
#include "linking/colliding_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

struct Id {
  uint32_t key;
  std::string text;
};

// Records whose own identifiers are ids (in order), each also answering the
// identifier at its position in replies.
void Fill(LinkList& list, const std::vector<Id>& ids, const std::vector<Id>& replies) {
  for (size_t i = 0; i < ids.size(); ++i) {
    LinkRecord r;
    r.number = static_cast<int32_t>(i + 1);
    r.idKey = ids[i].key;
    r.idText.Assign(ids[i].text);
    r.replyKey = replies[i].key;
    r.replyText.Assign(replies[i].text);
    list.Append(r);
  }
}

// Keys shared by 3 and by 200 identifiers (with repeated texts among them),
// and texts that no identifier has.
std::vector<Id> Ids(int count, int shared) {
  std::vector<Id> ids;
  for (int i = 0; i < count; ++i) {
    ids.push_back({static_cast<uint32_t>(i % shared == 0 ? 7 : 9),
                   "id " + std::to_string(i % (count / 2 + 1))});
  }
  return ids;
}

TEST(ParentTextIndex, AnswersAsTheChainWalk) {
  for (int shared : {1, 3, 200}) {
    SCOPED_TRACE(shared);
    const std::vector<Id> ids = Ids(400, shared);
    LinkList list;
    Fill(list, ids, ids);
    KeyTrie trie = MakeLinkTrie(list);
    AddRangeToLinkTrie(trie, list, 0, list.Count());
    ParentTextIndex index;
    std::vector<Id> asked = ids;
    asked.push_back({7, "id none"});
    asked.push_back({9, "id none"});
    asked.push_back({8, "id 1"});
    for (int round = 0; round < 2; ++round) {  // before and after the chains are indexed
      for (const Id& id : asked) {
        KeyText text;
        text.Assign(id.text);
        const KeyTrie::Hit hit = trie.Lookup(id.key);
        EXPECT_EQ(index.ParentOf(list, trie, hit, text), ParentOfHit(list, trie, hit, text))
            << id.key << " " << id.text;
      }
    }
  }
}

TEST(OrphanGroups, AnswersAsTheGroupSearch) {
  for (int shared : {1, 3, 200}) {
    for (bool takeTwins : {false, true}) {
      SCOPED_TRACE(shared);
      const std::vector<Id> replies = Ids(400, shared);
      LinkList list;
      Fill(list, std::vector<Id>(replies.size(), Id{1, "own"}), replies);
      OrphanTables plain;
      OrphanTables indexed;
      OrphanGroups groups(indexed);
      for (int32_t p = 0; p < list.Count(); ++p) {
        ASSERT_EQ(groups.FindSibling(list, p, takeTwins), FindOrphanSibling(list, p, plain, takeTwins)) << p;
        ASSERT_EQ(indexed.lastGroup, plain.lastGroup) << p;
      }
      EXPECT_EQ(indexed.orphanFirst, plain.orphanFirst);
      EXPECT_EQ(indexed.orphanLatest, plain.orphanLatest);
    }
  }
}

}  // namespace
}  // namespace qm
