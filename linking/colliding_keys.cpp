// colliding_keys.cpp -- text indexes for keys many identifiers share; see
// colliding_keys.h.
#include "linking/colliding_keys.h"

namespace qm {

// Hands each hit that is not a chain to ParentOfHit. A chain is walked directly at first; one of
// 16 cells or more without a match so far gets a map from text to position, which later lookups
// use at once.
int32_t ParentTextIndex::ParentOf(const LinkList& list, const KeyTrie& trie, KeyTrie::Hit hit,
                                  const KeyText& replyText) {
  if (hit.found != KeyTrie::Found::kChain) return ParentOfHit(list, trie, hit, replyText);
  const int32_t count = list.Count();
  // Kept apart because NextInChain moves hit.cursor on, while the first cell is needed as the key
  // of the index and as the start of the second walk.
  const int32_t chain = hit.cursor;
  auto indexed = chains_.find(chain);
  if (indexed == chains_.end()) {
    int32_t walked = 0;
    for (int32_t p = trie.NextInChain(hit.cursor); p != -1; p = trie.NextInChain(hit.cursor)) {
      if (p >= 0 && p < count && list[p].idText == replyText) return p;
      if (++walked == kShortWalk) break;
    }
    if (walked < kShortWalk) return -1;  // the whole chain was walked
    TextMap& texts = chains_[chain];
    int32_t cursor = chain;
    for (int32_t p = trie.NextInChain(cursor); p != -1; p = trie.NextInChain(cursor)) {
      if (p >= 0 && p < count) texts.emplace(list[p].idText.View(), p);  // the first stays
    }
    indexed = chains_.find(chain);
  }
  const auto hitText = indexed->second.find(replyText.View());
  return hitText == indexed->second.end() ? -1 : hitText->second;
}

// Returns the first position of the group with the same reply key and text. Without one it opens a
// group for this orphan and returns -1, leaving lastGroup as it was.
int32_t OrphanGroups::FindSibling(const LinkList& list, int32_t position, bool takeTwins) {
  if (position < 0 || position >= list.Count()) return -1;
  const LinkRecord& r = list[position];
  auto indexed = keys_.find(r.replyKey);
  if (indexed == keys_.end()) {
    int32_t walked = 0;
    for (int32_t k = tables_.orphanKeys.Search(0, r.replyKey); k != -1;
         k = tables_.orphanKeys.Search(k + 1, r.replyKey)) {
      const int32_t first = tables_.orphanFirst[static_cast<size_t>(k)];
      if (list[first].replyText == r.replyText) {
        tables_.lastGroup = k;
        return first;
      }
      ++walked;
    }
    if (walked >= kShortWalk) {
      TextMap& texts = keys_[r.replyKey];
      for (int32_t k = tables_.orphanKeys.Search(0, r.replyKey); k != -1;
           k = tables_.orphanKeys.Search(k + 1, r.replyKey)) {
        texts.emplace(list[tables_.orphanFirst[static_cast<size_t>(k)]].replyText.View(), k);
      }
    }
  } else {
    const auto group = indexed->second.find(r.replyText.View());
    if (group != indexed->second.end()) {
      tables_.lastGroup = group->second;
      return tables_.orphanFirst[static_cast<size_t>(group->second)];
    }
  }
  // The index k must also be the place of the new entries in orphanFirst and orphanLatest, so the
  // three grow together.
  const int32_t k = tables_.orphanKeys.Append(r.replyKey);
  tables_.orphanFirst.push_back(position);
  tables_.orphanLatest.push_back(takeTwins ? list.TwinOf(position) : position);
  const auto now = keys_.find(r.replyKey);
  // An indexed key is no longer searched group by group, so a group left out of its map would be
  // opened a second time by the next orphan with that text.
  if (now != keys_.end()) now->second.emplace(r.replyText.View(), k);
  return -1;
}

}  // namespace qm
