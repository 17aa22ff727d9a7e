// loop_check.h -- refuses a subject link that would close a circle of reply
// links, reports the circles it meets (log and looptree.lst), and gives the
// new parent to the parentless next replies that move along with the child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "linking/link_context.h"
#include "linking/link_list.h"

namespace qm {

// True when attaching the record at position c under the record at position
// p would close a circle: do not link. Circles met among p's ancestors are
// reported and refuse the link; a circle in c's next-reply chain is reported
// and does not. On the way, parentless next replies of c get p's number as
// their ReplyTo. Circles are reported through the context's reporter and
// noted in its loop tree file. budget (optional) bounds the walks over many
// calls; when it runs out the link is refused.
bool WouldLoop(LinkList& list, int32_t c, int32_t p, const LinkContext& context,
               WalkBudget* budget = nullptr);

// The walk down from the record at position c (its first replies and next
// replies, along one path). True when the walk goes round in a circle of the
// list's own records without leaving the list or branching (what lies below
// c then cannot reach the ancestors of another message); false when it
// ended, branched, left the list, or c is not a position of the list.
bool DescendsCleanly(const LinkList& list, int32_t c, WalkBudget* budget = nullptr);

// Reports a circle of reply links through the context: the area name and
// the circle message on the console and in the log, a line in the loop tree
// file, and the numbers of the circle's messages in the log.
void ReportLinkCircle(const std::vector<int32_t>& numbers, const LinkContext& context);

}  // namespace qm
