// reply_circles.h -- finds circles of reply links in the reply fields read
// back from a base: through ReplyTo, or through Reply1st and ReplyNext. For
// tests that assert that a run closes no circle.
#pragma once

#include <cstdint>
#include <vector>

#include "testing/jam_base_writer.h"

namespace qm::testing {

// The numbers of a circle in `after` that holds a link which `before` (the
// same messages in the same order, read before the run) does not hold; with
// `before` empty, of any circle. Links are followed by number; a number that
// several messages carry names none of them (such links lead nowhere).
// Empty when there is no such circle.
std::vector<uint32_t> NewReplyCircle(const std::vector<JamReplyFields>& before,
                                     const std::vector<JamReplyFields>& after);

}  // namespace qm::testing
