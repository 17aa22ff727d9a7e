// link_circles.h -- the last step before a link list is written back: no
// circle of reply links that holds a link of this run may reach the base,
// neither through ReplyTo nor through Reply1st and ReplyNext.
#pragma once

#include <cstdint>
#include <span>

#include "linking/link_context.h"
#include "linking/link_list.h"

namespace qm {

// Cuts every circle that holds a link made in this run (a positive value)
// and reports each one through the context as the loop check does (log and
// looptree.lst).
// Links are followed as the base will hold them: by magnitude, to the record
// of a number that is written back (the last one of a pair). A ReplyTo circle
// is cut at the newest link that closes it (the one from the latest list
// position): that message keeps no parent and leaves its parent's replies,
// its next replies taking its place. A Reply1st/ReplyNext circle is cut at a
// stored link when it holds one, else at the link that closes it. Circles of
// stored links alone are the base's own and stay. Unsorted lists need their
// number filter. Returns the number of circles cut.
//
// `kept`: downward links the base stores beside Reply1st and ReplyNext that
// this run leaves as they are (Squish's replies[1..8] in subject mode),
// sorted by position. They are followed like the others but never cut: a
// circle through one is cut at another stored link, else at a link of this
// run.
struct KeptLink {
  int32_t position;   // the record (the one written back) that holds it
  uint32_t number;    // the message it names
};
int32_t BreakLinkCircles(LinkList& list, const LinkContext& context,
                         std::span<const KeptLink> kept = {});

}  // namespace qm
