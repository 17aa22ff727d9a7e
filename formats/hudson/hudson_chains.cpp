// hudson_chains.cpp -- the walk that turns reply trees into chains. The
// answers of each message are kept in flat arrays (no allocation per
// message); the walk uses an explicit stack, so a deep thread cannot
// exhaust the call stack.
#include "formats/hudson/hudson_chains.h"

#include <algorithm>
#include <unordered_map>

namespace qm {

void LayOutHudsonChains(const HudsonChainInput& in, std::vector<uint32_t>& replyTo,
                        std::vector<uint32_t>& seeAlso) {
  const std::span<const uint32_t> number = in.number;
  const std::span<const int32_t> parent = in.parent;
  const auto n = static_cast<int32_t>(number.size());
  replyTo.assign(number.size(), 0);
  seeAlso.assign(number.size(), 0);

  // Answers per message, in record order, as one array with offsets.
  std::vector<int32_t> first(number.size() + 1, 0);
  const auto validParent = [&](int32_t i) {
    const int32_t p = parent[static_cast<size_t>(i)];
    return p >= 0 && p < n && p != i ? p : -1;
  };
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = validParent(i);
    if (p >= 0) ++first[static_cast<size_t>(p) + 1];
  }
  for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
  std::vector<int32_t> answers(static_cast<size_t>(first.back()));
  std::vector<int32_t> fill(first.begin(), first.end() - 1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = validParent(i);
    if (p >= 0) answers[static_cast<size_t>(fill[static_cast<size_t>(p)]++)] = i;
  }

  std::vector<uint8_t> visited(number.size(), 0);
  std::vector<int32_t> stack;
  std::vector<int32_t> nextAnswer(number.size(), 0);
  // The last message laid out behind each anchor.
  std::unordered_map<uint32_t, int32_t> anchorTail;

  // Lays out the tree below root behind `previous` (-1: root starts a chain
  // whose ReplyTo is `head`).
  const auto walk = [&](int32_t root, int32_t previous, uint32_t head) {
    stack.clear();
    stack.push_back(root);
    visited[static_cast<size_t>(root)] = 1;
    int32_t last = previous;
    const auto place = [&](int32_t v) {
      if (last >= 0) {
        replyTo[static_cast<size_t>(v)] = number[static_cast<size_t>(last)];
        seeAlso[static_cast<size_t>(last)] = number[static_cast<size_t>(v)];
      } else {
        replyTo[static_cast<size_t>(v)] = head;
      }
      last = v;
    };
    place(root);
    while (!stack.empty()) {
      const int32_t v = stack.back();
      int32_t& k = nextAnswer[static_cast<size_t>(v)];
      if (first[static_cast<size_t>(v)] + k >= first[static_cast<size_t>(v) + 1]) {
        stack.pop_back();
        continue;
      }
      const int32_t child = answers[static_cast<size_t>(first[static_cast<size_t>(v)] + k)];
      ++k;
      if (visited[static_cast<size_t>(child)]) continue;
      visited[static_cast<size_t>(child)] = 1;
      place(child);
      stack.push_back(child);
    }
    return last;
  };

  std::vector<int32_t> roots;
  for (int32_t i = 0; i < n; ++i) {
    if (validParent(i) < 0) roots.push_back(i);
  }
  if (!in.rank.empty()) {
    std::stable_sort(roots.begin(), roots.end(), [&](int32_t a, int32_t b) {
      return in.rank[static_cast<size_t>(a)] < in.rank[static_cast<size_t>(b)];
    });
  }
  for (const int32_t i : roots) {
    const uint32_t a = in.anchor.empty() ? 0 : in.anchor[static_cast<size_t>(i)];
    if (a == 0) {
      walk(i, -1, 0);
      continue;
    }
    const auto tail = anchorTail.find(a);
    const int32_t last = walk(i, tail == anchorTail.end() ? -1 : tail->second, a);
    anchorTail[a] = last;
  }
  if (!in.after.empty()) {
    for (const auto& [a, last] : anchorTail) {
      seeAlso[static_cast<size_t>(last)] = in.after[static_cast<size_t>(last)];
    }
  }
  // Parents that were given in a circle leave its messages unvisited: each
  // starts a chain of its own, so no position is left out.
  for (int32_t i = 0; i < n; ++i) {
    if (!visited[static_cast<size_t>(i)]) walk(i, -1, 0);
  }
}

}  // namespace qm
