// link_properties.cpp -- the checks of link_properties.h: link graphs read
// back through the fixture readers, circles found by a bounded search from
// the far end of every new link, and byte comparisons that leave out only
// the link fields the index names.
#include "testing/link_properties.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>

#include "areas/area_record.h"
#include "formats/hudson/hudson_format.h"
#include "formats/hudson/hudson_linker.h"
#include "formats/jam/jam_format.h"
#include "formats/jam/jam_linker.h"
#include "formats/msg/msg_linker.h"
#include "formats/squish/squish_format.h"
#include "formats/squish/squish_linker.h"
#include "support/endian.h"
#include "support/paths.h"
#include "testing/hudson_base_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/msg_base_writer.h"
#include "testing/squish_base_writer.h"

namespace qm::testing {
namespace fs = std::filesystem;
namespace {

// Puts a message set through the linker of a chosen base format and judges the result from the
// files left on disk. WriteSet creates the base, LinkBase runs the linker, and ReadLinkNodes turns
// the format's own link fields into nodes with one upward link and a list of downward links.
// NewCircle and CrossBoardLink compare nodes read before and after linking and pair them by
// position, so both lists must hold the same messages in the same order. ChangedOutsideLinks and
// Difference compare snapshots of the files instead.
constexpr int32_t kWholeBase = -1000000;
constexpr int32_t kDailyDepth = 7;
// Offsets within a .msg file. The two fields are two bytes each and do not touch, so bytes 186 and
// 187 between them are still compared.
constexpr size_t kMsgReplyToAt = 184;
constexpr size_t kMsgNextReplyAt = 188;

// JAM, Squish and Hudson names are built without looking at the disk, so a listed file need not
// exist. For Msg the path is a directory and whatever it holds is listed.
std::vector<std::string> BaseFileNames(BaseFormat format, const std::string& path) {
  switch (format) {
    case BaseFormat::kJam:
      return {path + ".jhr", path + ".jdx", path + ".jdt", path + ".jlr"};
    case BaseFormat::kSquish:
      return {path + ".sqd", path + ".sqi"};
    case BaseFormat::kMsg: {
      std::vector<std::string> names;
      std::error_code error;
      // With the error code, a directory that cannot be opened gives an empty list instead of an
      // exception.
      for (const auto& entry : fs::directory_iterator(path, error)) {
        names.push_back(entry.path().string());
      }
      // Directory order is unspecified; sorting makes the list repeatable.
      std::sort(names.begin(), names.end());
      return names;
    }
    case BaseFormat::kHudson: {
      std::vector<std::string> names;
      for (const char* name : {kHudsonInfoName, kHudsonIndexName, kHudsonHeaderName,
                               kHudsonToIndexName, kHudsonTextName}) {
        names.push_back(HudsonPath(path, HudsonLayout::kHudson, name));
      }
      return names;
    }
  }
  return {};
}

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The pointer refers into `files` and is valid as long as that entry is. Null means that no file
// has the extension.
const std::string* Find(const BaseFiles& files, const std::string& extension) {
  for (const auto& [name, file] : files) {
    if (Extension(name) == extension) return &file.bytes;
  }
  return nullptr;
}

// Marks [at, at + size) of a file of `length` bytes as a link field.
void Allow(std::vector<bool>& mask, uint64_t at, size_t size) {
  // Stops at the end of the mask, so an index entry that points past the file marks nothing there.
  // An offset stored as -1 is read as 4294967295, and the 64-bit sum keeps it from wrapping round
  // to the start of the file.
  for (uint64_t i = at; i < at + size && i < mask.size(); ++i) mask[static_cast<size_t>(i)] = true;
}

// Returns an empty string when the files agree outside the allowed bytes. A difference in size is
// reported at once, even if the extra bytes would be link fields.
std::string FirstDifference(const std::string& name, const std::string& before,
                            const std::string& after, const std::vector<bool>& allowed) {
  if (before.size() != after.size()) {
    return name + ": size " + std::to_string(before.size()) + " became " +
           std::to_string(after.size());
  }
  for (size_t i = 0; i < before.size(); ++i) {
    // A mask shorter than the file allows nothing beyond its end, so an empty mask demands
    // identical bytes.
    if (before[i] != after[i] && (i >= allowed.size() || !allowed[i])) {
      return name + ": byte " + std::to_string(i) + " changed";
    }
  }
  return {};
}

// The link fields of the data file, as the index of `before` names them.
std::vector<bool> LinkFields(BaseFormat format, const BaseFiles& before, size_t size) {
  std::vector<bool> mask(size, false);
  if (format == BaseFormat::kJam) {
    // The base header's ModCounter is no link field but may change as well.
    Allow(mask, kJamBaseModCounterOffset, 4);
    const std::string* index = Find(before, "jdx");
    if (index == nullptr) return mask;
    const auto* bytes = reinterpret_cast<const uint8_t*>(index->data());
    // An incomplete record at the end of the index is ignored: 20 bytes hold two records of 8.
    for (size_t e = 0; e + kJamIndexRecordSize <= index->size(); e += kJamIndexRecordSize) {
      const uint64_t at = GetU32LE(bytes + e + kJamIndexHdrOffsetOffset);
      // ReplyTo, Reply1st and ReplyNext lie next to each other, four bytes each.
      Allow(mask, at + kJamReplyToOffset, 12);
    }
  } else if (format == BaseFormat::kSquish) {
    const std::string* index = Find(before, "sqi");
    if (index == nullptr) return mask;
    const auto* bytes = reinterpret_cast<const uint8_t*>(index->data());
    for (size_t e = 0; e + kSquishIndexRecordSize <= index->size(); e += kSquishIndexRecordSize) {
      const uint64_t at = GetU32LE(bytes + e + kSquishIndexOfsOffset);
      // The index names the frame, and the message header with the link fields comes after the
      // frame header.
      Allow(mask, at + kSquishFrameHeaderSize + kSquishLinkFieldsOffset, kSquishLinkFieldsSize);
    }
  } else if (format == BaseFormat::kHudson) {
    // ReplyTo and SeeAlso of every header record.
    const HudsonGeometry& g = GeometryOf(HudsonLayout::kHudson);
    // Hudson header records have a fixed size, so they are found by stepping through the file and
    // no index is needed.
    for (size_t at = 0; at + g.headerSize <= size; at += g.headerSize) {
      Allow(mask, at + g.linkFieldsOffset, 2 * g.linkFieldWidth);
    }
  } else {
    Allow(mask, kMsgReplyToAt, 2);
    Allow(mask, kMsgNextReplyAt, 2);
  }
  return mask;
}

// Tells which files may have masked bytes. The others, such as indexes and texts, must stay the
// same to the byte.
bool IsDataFile(BaseFormat format, const std::string& name) {
  switch (format) {
    case BaseFormat::kJam: return Extension(name) == "jhr";
    case BaseFormat::kSquish: return Extension(name) == "sqd";
    case BaseFormat::kMsg: return true;
    case BaseFormat::kHudson:
      return FileNamePart(name) == HudsonFileName(HudsonLayout::kHudson, kHudsonHeaderName);
  }
  return false;
}

// A path of numbers from `from` to `to` through `edges`, or empty. Every
// number is visited once, so the search ends.
std::vector<uint32_t> PathBetween(const std::map<uint32_t, std::vector<uint32_t>>& edges,
                                  uint32_t from, uint32_t to) {
  // Serves both as the set of visited numbers and as the way back. The start is its own
  // predecessor. For links 1 to 2 and 2 to 3 it ends as 1:1, 2:1, 3:2, and walking back from 3
  // gives the path 1, 2, 3.
  std::map<uint32_t, uint32_t> cameFrom{{from, from}};
  std::vector<uint32_t> queue{from};
  // The queue grows inside the loop, so it is walked by index; iterators could be invalidated by
  // push_back.
  for (size_t i = 0; i < queue.size(); ++i) {
    const uint32_t at = queue[i];
    // Also true at the first step when `from` equals `to`, which gives a path of one number. That
    // is how a message linked to itself is found.
    if (at == to) {
      std::vector<uint32_t> path{to};
      for (uint32_t n = to; n != from; n = cameFrom[n]) path.insert(path.begin(), cameFrom[n]);
      return path;
    }
    const auto out = edges.find(at);
    if (out == edges.end()) continue;
    for (uint32_t next : out->second) {
      // emplace fails for a number already reached, so that number is not queued again.
      if (cameFrom.emplace(next, at).second) queue.push_back(next);
    }
  }
  return {};
}

}  // namespace

const char* FormatName(BaseFormat format) {
  switch (format) {
    case BaseFormat::kJam: return "Jam";
    case BaseFormat::kSquish: return "Squish";
    case BaseFormat::kMsg: return "Msg";
    case BaseFormat::kHudson: return "Hudson";
  }
  return "?";
}

const char* WayName(LinkWay way) {
  switch (way) {
    case LinkWay::kKludge: return "Kludge";
    case LinkWay::kSubject: return "Subject";
    case LinkWay::kSubjectRelink: return "SubjectRelink";
    case LinkWay::kOlderParents: return "OlderParents";
  }
  return "?";
}

void WriteSet(BaseFormat format, const std::string& path, const MessageSet& set) {
  switch (format) {
    case BaseFormat::kJam: WriteJamSet(path, set); break;
    case BaseFormat::kSquish: WriteSquishSet(path, set); break;
    case BaseFormat::kMsg: WriteMsgSet(path, set); break;
    case BaseFormat::kHudson: WriteHudsonSet(path, set); break;
  }
}

// Translates a LinkWay into settings, options and mode, then calls the linker for the format. The
// path must hold a base written beforehand. For Hudson both boards are linked, one after the
// other.
LinkResult LinkBase(LinkRun& run, BaseFormat format, LinkWay way, const std::string& path,
                    uint32_t options, const std::string& loopTreePath) {
  // Assigned on each call, so a LinkRun used for several ways does not carry over the value of the
  // previous one.
  run.settings.LinkOlderParents = way == LinkWay::kOlderParents;
  AreaRecord area;
  area.Tag = "PROPERTY.AREA";
  area.Path = path;
  LinkOptions link;
  link.Options = options;
  link.LinkDepth = way == LinkWay::kOlderParents ? kDailyDepth : kWholeBase;
  link.Relink = way == LinkWay::kSubjectRelink;
  // The two subject ways differ in Relink alone; the kludge and older-parents ways both link by
  // reply identifiers.
  const LinkMode mode = way == LinkWay::kSubject || way == LinkWay::kSubjectRelink
                            ? LinkMode::kSubject
                            : LinkMode::kReplyIds;
  ForgetAllDirectoryListings();
  LinkContext context = run.Context("PROPERTY.AREA");
  context.loopTreePath = loopTreePath;
  switch (format) {
    case BaseFormat::kJam:
      area.BaseType = kBaseJam;
      return LinkJamArea(area, mode, link, context);
    case BaseFormat::kSquish:
      area.BaseType = kBaseSquish;
      return LinkSquishArea(area, mode, link, context);
    case BaseFormat::kMsg:
      area.BaseType = kBaseMsg;
      return LinkMsgArea(area, mode, link, context);
    case BaseFormat::kHudson: {
      // One HudsonRunBases serves both boards, as they live in the same set of files.
      HudsonRunBases bases;
      LinkResult first;
      for (const uint16_t board : {kFirstBoard, kSecondBoard}) {
        // Each board gets its own context and area name; the one made above is not used for
        // Hudson. The Escape poll is still shared through `run`.
        LinkContext boardContext = run.Context("PROPERTY.BOARD" + std::to_string(board));
        boardContext.loopTreePath = loopTreePath;
        const LinkResult result = bases.LinkBoard(path, board, mode, link, boardContext);
        if (board == kFirstBoard) {
          first = result;
        } else if (result.outcome != LinkOutcome::kDone) {
          // The returned result is the first board's, with its outcome replaced if the second
          // board did not finish. A failure of the first board therefore survives a successful
          // second one, but other values of the second result are dropped.
          first.outcome = result.outcome;
        }
      }
      return first;
    }
  }
  return {};
}

// An upward link of 0 is kept and means none, while zeros are left out of `down`. Deleted JAM
// messages do not appear, because the reader behind that case returns live ones.
std::vector<LinkNode> ReadLinkNodes(BaseFormat format, const std::string& path) {
  std::vector<LinkNode> nodes;
  switch (format) {
    case BaseFormat::kJam:
      for (const JamReplyFields& m : ReadJamReplyFields(path)) {
        nodes.push_back({m.number, m.replyTo, {}});
        // The first reply and the next sibling both count as downward links, so following them
        // walks the whole reply tree.
        for (uint32_t d : {m.reply1st, m.replyNext}) {
          if (d != 0) nodes.back().down.push_back(d);
        }
      }
      break;
    case BaseFormat::kSquish:
      for (const SquishLinks& m : ReadSquishLinks(path)) {
        nodes.push_back({m.umsgid, m.replyTo, {}});
        for (uint32_t d : m.replies) {
          if (d != 0) nodes.back().down.push_back(d);
        }
      }
      break;
    case BaseFormat::kMsg:
      for (const auto& [number, fields] : ReadMsgBaseReplies(path)) {
        nodes.push_back({static_cast<uint32_t>(number), fields.replyTo, {}});
        if (fields.nextReply != 0) nodes.back().down.push_back(fields.nextReply);
      }
      break;
    case BaseFormat::kHudson:
      for (const HudsonLinks& m : ReadHudsonLinks(path)) {
        nodes.push_back({m.number, m.replyTo, {}});
        if (m.seeAlso != 0) nodes.back().down.push_back(m.seeAlso);
      }
      break;
  }
  return nodes;
}

// Returns the numbers along a circle closed by a link that was not there before, or nothing.
// Circles already present in the base are not reported unless a new link is part of one.
std::vector<uint32_t> NewCircle(const std::vector<LinkNode>& before,
                                const std::vector<LinkNode>& after) {
  // Upward and downward links are kept in separate graphs. In one graph each parent and its first
  // reply would already form a circle.
  std::map<uint32_t, std::vector<uint32_t>> up;
  std::map<uint32_t, std::vector<uint32_t>> down;
  for (const LinkNode& m : after) {
    if (m.up != 0) up[m.number].push_back(m.up);
    for (uint32_t d : m.down) down[m.number].push_back(d);
  }
  for (size_t i = 0; i < after.size(); ++i) {
    const LinkNode& m = after[i];
    // A message without a counterpart in `before` is treated as having had no links, so all its
    // links count as new.
    const LinkNode old = i < before.size() ? before[i] : LinkNode{};
    if (m.up != 0 && m.up != old.up) {
      // The new link leads from the message to its target, so a path from the target back to the
      // message closes the circle. If 1 already points up to 2 and 2 now points up to 1, the
      // search from 1 reaches 2 and returns 1, 2.
      std::vector<uint32_t> path = PathBetween(up, m.up, m.number);
      if (!path.empty()) return path;
    }
    for (uint32_t d : m.down) {
      // Compared by membership, so a link that merely moved to another place in the list is not
      // new.
      if (std::find(old.down.begin(), old.down.end(), d) != old.down.end()) continue;
      std::vector<uint32_t> path = PathBetween(down, d, m.number);
      if (!path.empty()) return path;
    }
  }
  return {};
}

// Gives one line for each listed number, old links before new. A message 11 that had no links and
// now has parent 10 and downward link 12 reads "11: 0^ -> 10^ 12"; "-" stands for a message
// without an old state.
std::string DescribeLinks(const std::vector<LinkNode>& before, const std::vector<LinkNode>& after,
                          const std::vector<uint32_t>& numbers) {
  auto one = [](const LinkNode& m) {
    std::string text = std::to_string(m.up) + "^";
    for (uint32_t d : m.down) text += " " + std::to_string(d);
    return text;
  };
  std::string text;
  for (size_t i = 0; i < after.size(); ++i) {
    const LinkNode& m = after[i];
    if (std::find(numbers.begin(), numbers.end(), m.number) == numbers.end()) continue;
    text += "\n  " + std::to_string(m.number) + ": " +
            (i < before.size() ? one(before[i]) : std::string("-")) + " -> " + one(m);
  }
  return text;
}

BaseFiles SnapshotBase(BaseFormat format, const std::string& path) {
  BaseFiles files;
  for (const std::string& name : BaseFileNames(format, path)) {
    std::error_code error;
    // Missing files are left out of the snapshot, which lets the comparisons report them as
    // appeared or disappeared.
    if (!fs::exists(name, error)) continue;
    files[name] = {ReadJamFileBytes(name), fs::last_write_time(name)};
  }
  return files;
}

// Moves the write times back a day, so that a later write shows in the time even on a file system
// with coarse time stamps. Take the snapshot after this call, or the change of time itself counts
// as a write. Unlike SnapshotBase it throws if a listed file is missing.
void AgeBase(BaseFormat format, const std::string& path) {
  for (const std::string& name : BaseFileNames(format, path)) {
    fs::last_write_time(name, fs::last_write_time(name) - std::chrono::hours(24));
  }
}

// Write times are ignored here. The mask comes from the index as it was before linking; an index
// that changed is itself reported, since it is compared without a mask.
std::string ChangedOutsideLinks(BaseFormat format, const BaseFiles& before,
                                const BaseFiles& after) {
  for (const auto& [name, file] : after) {
    if (!before.count(name)) return name + " appeared";
  }
  for (const auto& [name, file] : before) {
    const auto now = after.find(name);
    if (now == after.end()) return name + " disappeared";
    const std::vector<bool> allowed = IsDataFile(format, name)
                                          ? LinkFields(format, before, file.bytes.size())
                                          : std::vector<bool>();
    std::string difference = FirstDifference(name, file.bytes, now->second.bytes, allowed);
    if (!difference.empty()) return difference;
  }
  return {};
}

// The strict comparison, for a base that must not be touched at all.
std::string Difference(const BaseFiles& before, const BaseFiles& after) {
  for (const auto& [name, file] : after) {
    if (!before.count(name)) return name + " appeared";
  }
  for (const auto& [name, file] : before) {
    const auto now = after.find(name);
    if (now == after.end()) return name + " disappeared";
    std::string difference = FirstDifference(name, file.bytes, now->second.bytes, {});
    if (!difference.empty()) return difference;
    // Catches a file rewritten with the same bytes, which the comparison above cannot see.
    if (file.written != now->second.written) return name + " was written";
  }
  return {};
}

namespace {

uint16_t BoardOfNumber(uint32_t number) {
  return number >= kSecondBoardNumbers ? kSecondBoard : kFirstBoard;
}

}  // namespace

// Extracts one board with its numbers shifted back to start as the first board's do, so the result
// can be compared with a base holding that board alone. Number kSecondBoardNumbers + 3 becomes 3.
std::vector<LinkNode> BoardNodes(const std::vector<LinkNode>& nodes, uint16_t board) {
  const uint32_t shift = board == kFirstBoard ? 0 : kSecondBoardNumbers;
  const auto shifted = [&](uint32_t link) {
    // A link to the other board becomes 0, that is none, and is then left out of `down`.
    return link == 0 || BoardOfNumber(link) != board ? 0 : link - shift;
  };
  std::vector<LinkNode> out;
  for (const LinkNode& m : nodes) {
    if (BoardOfNumber(m.number) != board) continue;
    LinkNode n{m.number - shift, shifted(m.up), {}};
    for (uint32_t d : m.down) {
      if (shifted(d) != 0) n.down.push_back(shifted(d));
    }
    out.push_back(std::move(n));
  }
  return out;
}

// Looks at links that differ from the old state, so a link across boards that was stored
// beforehand is not reported. Returns the first hit as "number -> target", or an empty string.
std::string CrossBoardLink(const std::vector<LinkNode>& before, const std::vector<LinkNode>& after) {
  for (size_t i = 0; i < after.size(); ++i) {
    const LinkNode& m = after[i];
    const LinkNode old = i < before.size() ? before[i] : LinkNode{};
    std::vector<uint32_t> written;
    if (m.up != old.up) written.push_back(m.up);
    for (uint32_t d : m.down) {
      if (std::find(old.down.begin(), old.down.end(), d) == old.down.end()) written.push_back(d);
    }
    for (uint32_t target : written) {
      // A target of 0 is a link that was cleared and belongs to no board.
      if (target != 0 && BoardOfNumber(target) != BoardOfNumber(m.number)) {
        return std::to_string(m.number) + " -> " + std::to_string(target);
      }
    }
  }
  return {};
}

std::map<uint32_t, uint32_t> ParentsByNumber(const std::vector<LinkNode>& nodes) {
  std::map<uint32_t, uint32_t> parents;
  // If a number occurs twice, the later message wins.
  for (const LinkNode& m : nodes) parents[m.number] = m.up;
  return parents;
}

std::map<uint32_t, uint32_t> ThreadsByNumber(const std::vector<LinkNode>& nodes) {
  // Union-find over the numbers the base holds; links to other numbers join
  // nothing.
  std::map<uint32_t, uint32_t> root;
  for (const LinkNode& m : nodes) root[m.number] = m.number;
  // Follows the entries to the number that is its own root, and shortens the path by pointing each
  // visited number at its grandparent.
  auto find = [&root](uint32_t n) {
    while (root[n] != n) n = root[n] = root[root[n]];
    return n;
  };
  auto join = [&](uint32_t a, uint32_t b) {
    // Drops links to 0 and to numbers the base does not hold. Without this check operator[] would
    // add them to the map as members.
    if (!root.count(b)) return;
    a = find(a);
    b = find(b);
    // The smaller root wins, so a thread is named by its lowest number whatever the order of the
    // links. If 2 has parent 1 and 1 links down to 3, all three map to 1.
    if (a != b) root[std::max(a, b)] = std::min(a, b);
  };
  for (const LinkNode& m : nodes) {
    join(m.number, m.up);
    for (uint32_t d : m.down) join(m.number, d);
  }
  std::map<uint32_t, uint32_t> threads;
  // find may change values in `root` during this loop but adds no keys, so the iteration stays
  // valid.
  for (const auto& [number, ignored] : root) threads[number] = find(number);
  return threads;
}

}  // namespace qm::testing
