// identity_table_test.cpp -- identifiers are told apart by key and text
// together, however many of them share one key (strangers forge CRC-32s),
// and the answers of a link list are those of a plain search over it.
#include "linking/identity_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linking/link_list.h"

namespace qm {
namespace {

struct Id {
  uint32_t key;
  std::string text;
};

MessageKey KeyOf(const Id& id) {
  MessageKey k;
  k.key = id.key;
  k.text.Assign(id.text);
  return k;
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

TEST(IdentityTableTest, FindsEveryValueThroughGrowth) {
  IdentityTable table;
  table.Reset(0);  // grows as values come
  std::vector<Id> ids = Ids(5000, 200);
  std::vector<KeyText> texts(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) texts[i].Assign(ids[i].text);
  const auto hashOf = [&](int32_t v) {
    return IdentityTable::HashOf(ids[static_cast<size_t>(v)].key, texts[static_cast<size_t>(v)]);
  };
  std::vector<int32_t> firstOf(ids.size(), -1);
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto value = static_cast<int32_t>(i);
    const auto same = [&](int32_t v) {
      return ids[static_cast<size_t>(v)].key == ids[i].key && texts[static_cast<size_t>(v)] == texts[i];
    };
    firstOf[i] = table.Find(hashOf(value), same);
    if (firstOf[i] == -1) table.Insert(hashOf(value), value, hashOf);
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    int32_t expected = -1;
    for (size_t j = 0; j < i && expected == -1; ++j) {
      if (ids[j].key == ids[i].key && ids[j].text == ids[i].text) expected = static_cast<int32_t>(j);
    }
    ASSERT_EQ(firstOf[i], expected) << i;
  }
}

// Parents and orphan groups of lists whose identifiers share keys, against
// a plain search of key and text over the list.
TEST(IdentityTableTest, LinkListAnswersAsAPlainSearch) {
  for (int shared : {1, 3, 200}) {
    SCOPED_TRACE(shared);
    const std::vector<Id> ids = Ids(400, shared);
    std::vector<Id> replies = ids;
    replies.push_back({7, "id none"});
    replies.push_back({9, "id none"});
    replies.push_back({8, "id 1"});
    replies.push_back({7, "id none"});
    LinkList list;
    for (size_t i = 0; i < replies.size(); ++i) {
      LinkRecord r;
      r.number = static_cast<int32_t>(i + 1);
      list.Append(r, i < ids.size() ? KeyOf(ids[i]) : MessageKey{}, KeyOf(replies[i]));
    }
    list.Seal();
    OrphanTables tables;
    std::vector<size_t> groupFirst;  // the plain grouping of the parentless
    for (size_t i = 0; i < replies.size(); ++i) {
      int32_t expected = -1;
      for (size_t j = 0; j < ids.size() && expected == -1; ++j) {
        if (ids[j].key == replies[i].key && ids[j].text == replies[i].text) {
          expected = static_cast<int32_t>(j);
        }
      }
      int32_t lastHit = 0;
      ASSERT_EQ(FindParent(list, static_cast<int32_t>(i), true, lastHit), expected) << i;
      if (expected != -1) continue;
      int32_t plain = -1;
      for (size_t first : groupFirst) {
        if (replies[first].key == replies[i].key && replies[first].text == replies[i].text) {
          plain = static_cast<int32_t>(first);
        }
      }
      if (plain == -1) groupFirst.push_back(i);
      ASSERT_EQ(FindOrphanSibling(list, static_cast<int32_t>(i), tables, false), plain) << i;
    }
    EXPECT_EQ(list.MissingClasses(), 3);
  }
}

}  // namespace
}  // namespace qm
