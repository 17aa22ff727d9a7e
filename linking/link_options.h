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

// What ReadReplyIdentifiers collects; each bit is cleared once taken.
constexpr uint32_t kWantSubject = 1u << 6;
constexpr uint32_t kWantRfcMessageId = 1u << 5;   // same bit as kUseRfcIds
constexpr uint32_t kWantReplyId = 1u << 28;
constexpr uint32_t kWantMsgId = 1u << 29;
constexpr uint32_t kWantRfcReferences = 1u << 30;
constexpr uint32_t kWantRfcInReplyTo = 1u << 31;

}  // namespace qm
