// link_properties.h -- what every linker promises whatever the base holds,
// as checks over bases read back: no circle through a link a run wrote, no
// byte changed but the link fields, and a second run that writes nothing.
// The same checks serve JAM, Squish, *.MSG and Hudson; a base is named as
// its linker takes it (JAM and Squish: the path without extension; *.MSG:
// the directory; Hudson: the base folder, whose two boards hold the set
// twice, see WriteHudsonSet).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "linking/link_context.h"
#include "testing/link_fixture.h"
#include "testing/message_sets.h"

namespace qm::testing {

enum class BaseFormat { kJam, kSquish, kMsg, kHudson };
// Kludge mode over the whole base; subject mode over the whole base, as an
// area without Relink has it and with relink ("/SBN"); kludge mode over the
// last days with LinkOlderParents.
enum class LinkWay { kKludge, kSubject, kSubjectRelink, kOlderParents };

const char* FormatName(BaseFormat format);
const char* WayName(LinkWay way);

// Writes the set as a base of the format at `path`.
void WriteSet(BaseFormat format, const std::string& path, const MessageSet& set);

// Links the base once as a run would for `way` (Hudson: both boards, from
// one reading of the base).
LinkResult LinkBase(LinkRun& run, BaseFormat format, LinkWay way, const std::string& path,
                    uint32_t options, const std::string& loopTreePath);

// One message as read back: its number, its parent link (JAM ReplyTo,
// Squish replyto, *.MSG reply-to, Hudson ReplyTo) and its downward links
// (JAM Reply1st and ReplyNext, Squish replies[], *.MSG next reply, Hudson
// SeeAlso). JAM and Squish: one per readable index entry in index order;
// *.MSG: one per file in number order; Hudson: one per header record.
struct LinkNode {
  uint32_t number = 0;
  uint32_t up = 0;
  std::vector<uint32_t> down;
};
std::vector<LinkNode> ReadLinkNodes(BaseFormat format, const std::string& path);

// A circle that holds a link of `after` which the same entry of `before`
// did not hold: upward links and downward links each. A number that several
// messages carry leads to every one of them (a reader may take any). The
// numbers of the circle, or empty.
std::vector<uint32_t> NewCircle(const std::vector<LinkNode>& before,
                                const std::vector<LinkNode>& after);

// The links of the messages with the given numbers, before -> after, for
// failure messages: "number: up^ down,down" per message.
std::string DescribeLinks(const std::vector<LinkNode>& before, const std::vector<LinkNode>& after,
                          const std::vector<uint32_t>& numbers);

// Every file of a base, with its bytes and time of last writing.
struct BaseFile {
  std::string bytes;
  std::filesystem::file_time_type written;
  bool operator==(const BaseFile&) const = default;
};
using BaseFiles = std::map<std::string, BaseFile>;
BaseFiles SnapshotBase(BaseFormat format, const std::string& path);
// Sets the time of last writing of every file of the base a day back, so
// that a later write shows even when it puts back the same bytes.
void AgeBase(BaseFormat format, const std::string& path);

// Where `after` differs from `before` outside the link fields of the
// messages the index names (and JAM's ModCounter): a description of the
// first such byte, or empty.
std::string ChangedOutsideLinks(BaseFormat format, const BaseFiles& before,
                                const BaseFiles& after);
// Where two snapshots differ at all, or empty.
std::string Difference(const BaseFiles& before, const BaseFiles& after);

// Hudson: the messages of one board as the set numbers them (the second
// board's numbers shifted back); a link into the other board joins nothing.
std::vector<LinkNode> BoardNodes(const std::vector<LinkNode>& nodes, uint16_t board);
// Hudson: a link the run wrote into the other board ("number -> target"), or
// empty.
std::string CrossBoardLink(const std::vector<LinkNode>& before, const std::vector<LinkNode>& after);

// Parents by message number (the format's up link), for the comparison of
// formats.
std::map<uint32_t, uint32_t> ParentsByNumber(const std::vector<LinkNode>& nodes);
// The threads as sets of numbers joined by any link, each named by its
// smallest number: number -> smallest number of its thread.
std::map<uint32_t, uint32_t> ThreadsByNumber(const std::vector<LinkNode>& nodes);

}  // namespace qm::testing
