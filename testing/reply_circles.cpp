// reply_circles.cpp -- circles of reply links, by a search from the far end
// of every new link back to its start.
#include "testing/reply_circles.h"

#include <map>
#include <set>

namespace qm::testing {

namespace {

using Graph = std::map<uint32_t, std::vector<uint32_t>>;

// A path from `from` to `to` (both included), or empty.
std::vector<uint32_t> PathBetween(const Graph& graph, uint32_t from, uint32_t to) {
  std::map<uint32_t, uint32_t> cameFrom{{from, from}};
  std::vector<uint32_t> queue{from};
  for (size_t i = 0; i < queue.size(); ++i) {
    const uint32_t at = queue[i];
    if (at == to) {
      std::vector<uint32_t> path{to};
      for (uint32_t n = to; n != from; n = cameFrom[n]) path.insert(path.begin(), cameFrom[n]);
      return path;
    }
    auto edges = graph.find(at);
    if (edges == graph.end()) continue;
    for (uint32_t next : edges->second) {
      if (cameFrom.emplace(next, at).second) queue.push_back(next);
    }
  }
  return {};
}

}  // namespace

std::vector<uint32_t> NewReplyCircle(const std::vector<JamReplyFields>& before,
                                     const std::vector<JamReplyFields>& after) {
  Graph parents;
  Graph children;
  // A number that several messages carry names none of them: links to it
  // and from it are not followed.
  std::set<uint32_t> numbers;
  std::set<uint32_t> shared;
  for (const JamReplyFields& m : after) {
    if (!numbers.insert(m.number).second) shared.insert(m.number);
  }
  for (uint32_t number : shared) numbers.erase(number);
  auto add = [&numbers](Graph& graph, uint32_t from, uint32_t to) {
    if (to != 0 && numbers.count(to)) graph[from].push_back(to);
  };
  for (const JamReplyFields& m : after) {
    if (!numbers.count(m.number)) continue;
    add(parents, m.number, m.replyTo);
    add(children, m.number, m.reply1st);
    add(children, m.number, m.replyNext);
  }
  for (size_t i = 0; i < after.size(); ++i) {
    const JamReplyFields& m = after[i];
    const JamReplyFields old = before.empty() ? JamReplyFields{} : before[i];
    const struct {
      const Graph& graph;
      uint32_t link;
      bool isNew;
    } links[] = {{parents, m.replyTo, m.replyTo != old.replyTo},
                 {children, m.reply1st, m.reply1st != old.reply1st},
                 {children, m.replyNext, m.replyNext != old.replyNext}};
    for (const auto& link : links) {
      if (!link.isNew || !numbers.count(m.number) || !numbers.count(link.link)) continue;
      std::vector<uint32_t> path = PathBetween(link.graph, link.link, m.number);
      if (!path.empty()) return path;
    }
  }
  return {};
}

}  // namespace qm::testing
