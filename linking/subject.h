// subject.h -- subject normalisation: RFC 2047 encoded words, reply prefixes,
// character translation, spacing and case, so that the replies of one thread
// compare equal. Results never exceed the given length and are never empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "linking/charset_tables.h"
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

// Normalises subjects with one area's character pairs, reusing one scratch
// text so that it allocates nothing once it has grown.
class SubjectNormaliser {
 public:
  SubjectNormaliser(std::string_view charPairs, const TranslationTables& charsets);

  // Normalises `text` in place, in this order: encoded words decoded
  // (kDecodeMimeSubjects), leading blanks dropped, reply prefixes stripped
  // (kStripReplyPrefixes), characters translated and spacing collapsed
  // (kTranslateSubjectChars), trimmed, upper-cased (kCaseInsensitiveSubjects).
  // The result has at most maxLength characters; an empty result is "none".
  void Normalise(std::string& text, size_t maxLength, uint32_t options) {
    Normalise(text, maxLength, options, pairs_.fromList, pairs_.toList);
  }
  void Normalise(std::string& text, size_t maxLength, uint32_t options,
                 std::string_view fromList, std::string_view toList);

  const SubjectTranslation& Pairs() const { return pairs_; }

 private:
  SubjectTranslation pairs_;
  const TranslationTables& charsets_;
  std::string scratch_;
};

// One normalisation with the given translation lists.
void NormaliseSubject(std::string& text, size_t maxLength, uint32_t options,
                      std::string_view fromList, std::string_view toList,
                      const TranslationTables& charsets);

// Decodes the RFC 2047 encoded words ("=?charset?B?...?=", "?Q?") of a text;
// every other character is copied. Bytes above 0x7F of a decoded word go
// through the charset's table of `charsets`, or the
// default (last) table when the charset is not listed. The result is never
// longer than the text.
//
// Base64 data is decoded in groups of four characters; characters outside
// the Base64 alphabet count as zero bits. An incomplete last group yields
// the whole bytes its characters carry (two characters one byte, three
// characters two bytes, one character none), as if padded with "=".
std::string DecodeEncodedWords(std::string_view text, const TranslationTables& charsets);

}  // namespace qm
