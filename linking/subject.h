// subject.h -- subject normalisation: RFC 2047 encoded words, reply prefixes,
// character translation, spacing and case, so that the replies of one thread
// compare equal. Results never exceed the given length and are never empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "linking/link_options.h"

namespace qm {

constexpr std::string_view kEmptySubject = "none";

// The two translation lists made from an area's CharPairs: an odd length
// gains a trailing blank; characters at odd positions (1, 3, ...) form the
// from-list, those at even positions the to-list, so "Ab" turns "A" into "b".
struct SubjectTranslation {
  std::string fromList;
  std::string toList;
};
SubjectTranslation SplitCharPairs(std::string_view charPairs);

// The translation lists of the area being linked, set by the linkers before
// an area is read (from its CharPairs); empty until set.
void SetSubjectTranslation(std::string_view charPairs);
const SubjectTranslation& CurrentSubjectTranslation();

// Normalises `text` in place, in this order: encoded words decoded
// (kDecodeMimeSubjects), leading blanks dropped, reply prefixes stripped
// (kStripReplyPrefixes), characters translated and spacing collapsed
// (kTranslateSubjectChars), trimmed, upper-cased (kCaseInsensitiveSubjects).
// The result has at most maxLength characters; an empty result is "none".
void NormaliseSubject(std::string& text, size_t maxLength, uint32_t options,
                      std::string_view fromList, std::string_view toList);
// The same with the area's translation lists.
void NormaliseSubject(std::string& text, size_t maxLength, uint32_t options);

// Decodes the RFC 2047 encoded words ("=?charset?B?...?=", "?Q?") of a text;
// every other character is copied. Bytes above 0x7F of a decoded word go
// through the charset's table of the character translation file, or the
// default (last) table when the charset is not listed. The result is never
// longer than the text.
//
// Base64 data is decoded in groups of four characters; characters outside
// the Base64 alphabet count as zero bits. An incomplete last group yields
// the whole bytes its characters carry (two characters one byte, three
// characters two bytes, one character none), as if padded with "=".
std::string DecodeEncodedWords(std::string_view text);

}  // namespace qm
