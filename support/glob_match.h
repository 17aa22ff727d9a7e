// glob_match.h -- a wildcard match whose cost grows with the text only
// linearly, whatever the pattern: for patterns that strangers write (husky's
// "if A=~P"), where the area-mask matcher of text.h would take the product
// of the two lengths.
#pragma once

#include <string_view>

namespace qm {

// True when all of s matches pattern: "?" is exactly one byte, "*" any run
// of bytes (also none), every other byte itself (exact bytes: fold the case
// of both sides first for a case-insensitive match).
//
// The pattern is cut at its stars into pieces; the first piece must start s,
// the last must end it, and each piece between is taken at its leftmost
// place after the one before (taking it further right never helps the pieces
// after it). Each piece is searched by bit-parallel shifting, so a search
// costs the text's length times the piece's length in 64-bit words.
bool GlobMatch(std::string_view s, std::string_view pattern);

}  // namespace qm
