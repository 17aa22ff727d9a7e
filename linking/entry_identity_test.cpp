// entry_identity_test.cpp -- the set of entry identities answers as a plain
// set does, for identities that ascend in steps of one, in small and large
// steps, and that go back.
#include "linking/entry_identity.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace qm {
namespace {

TEST(EntryIdentitySetTest, AnswersAsAPlainSet) {
  std::mt19937 random(5);
  const struct {
    const char* name;
    uint32_t maxStep;  // ascending steps of 1..maxStep
    int backEvery;     // every so many values one goes back (0: never)
  } cases[] = {
      {"consecutive", 1, 0},
      {"small steps", 400, 0},
      {"large steps", 200000, 0},
      {"mixed with repeats", 3, 7},
      {"header offsets going back", 70000, 50},
  };
  for (const auto& c : cases) {
    for (bool onDemand : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (onDemand ? ", kept on demand" : ""));
      EntryIdentitySet set;
      std::vector<uint32_t> inserted;  // what a caller keeping them would hold
      if (onDemand) {
        set.KeepOnDemand([&inserted](EntryIdentitySet& s) {
          for (uint32_t v : inserted) s.Insert(v);
        });
      }
      std::set<uint32_t> plain;
      std::vector<uint32_t> values;
      uint32_t value = 1000;
      for (int i = 0; i < 20000; ++i) {
        if (c.backEvery != 0 && i % c.backEvery == c.backEvery - 1 && !values.empty()) {
          // an earlier value again, or one between earlier ones
          const uint32_t back = values[random() % values.size()] + (random() % 2);
          const bool isNew = plain.insert(back).second;
          ASSERT_EQ(set.Insert(back), isNew) << back;
          if (isNew) inserted.push_back(back);
          continue;
        }
        value += 1 + random() % c.maxStep;
        if (c.maxStep > 1 && random() % 5 == 0) value += 1 - (value % 2);  // runs of one too
        values.push_back(value);
        ASSERT_EQ(set.Insert(value), plain.insert(value).second) << value;
        inserted.push_back(value);
      }
      for (uint32_t v : values) EXPECT_FALSE(set.Insert(v)) << v;
    }
  }
}

}  // namespace
}  // namespace qm
