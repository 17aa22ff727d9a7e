// link_options.h -- the bits of a LinkOptions::Options word and the
// identifier-wants bits that share it.
#pragma once

#include <cstdint>

namespace qm {

constexpr uint32_t kStripReplyPrefixes = 0x001;
constexpr uint32_t kTranslateSubjectChars = 0x002;
constexpr uint32_t kDecodeMimeSubjects = 0x004;
constexpr uint32_t kNormaliseMsgIdAddress = 0x008;
constexpr uint32_t kMaskMsgIdSerial = 0x010;
constexpr uint32_t kUseRfcIds = 0x020;
constexpr uint32_t kLinkUnlinkedBySubject = 0x040;
constexpr uint32_t kChainOrphans = 0x080;
constexpr uint32_t kRebuildChains = 0x100;
constexpr uint32_t kNoOrphanChains = 0x200;
constexpr uint32_t kCaseInsensitiveSubjects = 0x400;

// Bits a run adds to the area's option word for one call.
// From the area's ReplaceUnlinked flag: the subject pass also takes messages
// that carry a reply identifier but found no parent.
constexpr uint32_t kSubjectPassTakesUnparented = 1u << 26;
// The whole base is linked from its first entry: stored links are not loaded.
constexpr uint32_t kFreshLink = 1u << 27;

// What ReadReplyIdentifiers collects; each bit is cleared once taken.
constexpr uint32_t kWantSubject = 1u << 6;
constexpr uint32_t kWantRfcMessageId = 1u << 5;   // same bit as kUseRfcIds
constexpr uint32_t kWantReplyId = 1u << 28;
constexpr uint32_t kWantMsgId = 1u << 29;
constexpr uint32_t kWantRfcReferences = 1u << 30;
constexpr uint32_t kWantRfcInReplyTo = 1u << 31;

// The configurable option bits, the bits a run adds and the identifier wants
// above bit 27 never overlap (kWantSubject and kWantRfcMessageId share the
// bits of the options that ask for them, on purpose).
constexpr uint32_t kConfigurableOptions = 0x7FF;
constexpr uint32_t kRunOptions = kSubjectPassTakesUnparented | kFreshLink;
constexpr uint32_t kWantsAbove = kWantReplyId | kWantMsgId | kWantRfcReferences | kWantRfcInReplyTo;
static_assert((kConfigurableOptions & kRunOptions) == 0);
static_assert((kConfigurableOptions & kWantsAbove) == 0);
static_assert((kRunOptions & kWantsAbove) == 0);
static_assert(kWantSubject == kLinkUnlinkedBySubject && kWantRfcMessageId == kUseRfcIds);

}  // namespace qm
