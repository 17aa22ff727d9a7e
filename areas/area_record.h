// area_record.h -- one message area of the tosser's configuration, and the
// run's list of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

// Area kind codes (AreaRecord::Kind).
enum AreaKind : uint8_t {
  kKindEchomail = 0,
  kKindNetmail = 1,
  kKindLocal = 2,
  kKindBadMail = 3,
  kKindDuplicates = 4,
  kKindCarbonCopies = 5,
  kKindOther = 6,
};

// Message base type codes (AreaRecord::BaseType). JAM, *.MSG and Squish bases
// can be linked; the other codes only tell what an area holds.
enum BaseTypeCode : uint8_t {
  kBaseBoard = 0,
  kBaseMsg = 1,
  kBaseSquish = 2,
  kBaseJam = 3,
  kBaseOther = 5,
  kBasePassthrough = 7,
};

constexpr size_t kMaxTagLength = 63;
// The 79-character path limit of the DOS-era formats; paths are not cut to it
// on this platform (a short string still holds at most 255 characters).
constexpr size_t kMaxAreaPathLength = 79;

struct AreaRecord {
  std::string Tag;       // at most 63 characters
  std::string Path;      // as the tosser gives it; empty for passthrough
  char Group = 'A';
  uint8_t Kind = kKindEchomail;
  uint8_t BaseType = kBaseBoard;
  uint16_t Board = 0;
  // Board areas: the folder of the Hudson base the board lies in, as the
  // tosser's own configuration names it (or the run settled it); empty when
  // none is known.
  std::string BaseFolder;
  int32_t SourcePos = 0;  // record position in a tosser file, 0 or -1 elsewhere
  bool Visited = false;
};

// The areas of a tosser's configuration, in the order the reader met them.
// The run's list is the driver's: it appends the primary *.MSG base and a
// spare record.
using AreaList = std::vector<AreaRecord>;

// 1-based position of the first area of areas whose upper-cased Tag equals
// tag; -1 when there is none. Callers pass the tag upper-cased.
int32_t FindArea(const AreaList& areas, const std::string& tag);

}  // namespace qm
