// fuzz_link.h -- what the whole-base harnesses share: the link mode and
// options a control word chooses, and a quiet context to link in.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "linking/link_context.h"

namespace qm::fuzz {

struct FuzzLink {
  LinkMode mode = LinkMode::kReplyIds;
  LinkOptions options;
};

// Bit 0: subject mode; bits 1-6: the depth plus 8, bit 7: the whole base
// instead; bit 6 also: relink; from bit 8 on: kUseRfcIds, kChainOrphans and
// kLinkUnlinkedBySubject where they stand in the option word.
FuzzLink LinkOfControl(uint32_t control);
// Bit 16: the setting LinkOlderParents (read by the Squish harness).
bool OlderParentsOfControl(uint32_t control);

// A context for the area "FUZZ" that records its reports (those of the last
// input are dropped), shows no console title, never waits for a lock and
// knows the JAM extensions "jhr" and "jdx". Directory listings are
// forgotten, as the files changed. olderParents: LinkOlderParents.
LinkContext QuietContext(bool olderParents = false);

}  // namespace qm::fuzz
