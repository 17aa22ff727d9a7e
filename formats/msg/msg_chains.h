// msg_chains.h -- the reply chains of a *.MSG directory. The header format
// gives every message one reply-to and one next-reply number, so a thread is
// stored as a single chain: each message's next reply names the next message
// of its thread, and its reply-to number the message before it.
#pragma once

#include <cstdint>

#include "formats/msg/msg_area.h"

namespace qm {

// Reply-identifier mode: links area.messages by MSGID/REPLY (and the RFC
// list when it exists), chains orphans when asked, then links what stayed
// unlinked by subject when asked. Adds the links made to area.linksMade.
// Returns kDone, or kEscape when Escape was pressed during the main pass.
LinkOutcome LinkByReplyIds(MsgArea& area);

// Subject mode: each message answers the latest earlier message with its
// normalised subject. Sets area.distinctSubjects and adds to area.linksMade.
void LinkBySubject(MsgArea& area);

// Writes "\r", the area's display name, " - " and the step to the console,
// without a line end.
void ShowMsgProgress(const MsgArea& area, const char* step);

}  // namespace qm
