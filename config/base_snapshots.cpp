// base_snapshots.cpp -- reads and writes quillmar.chg: a first line naming
// the format, then one line per area: the tag and eight decimal numbers
// (base type, the two files' sizes and time stamps, ModCounter, highest
// *.MSG number and message count), CR LF ended. Anything else is damage.
#include "config/base_snapshots.h"

#include <charconv>

#include "support/buffered_file.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/text.h"

namespace qm {
namespace {

// Turns area snapshots into text lines and back. Load reads line by line, gives each line after
// the first to ParseLine and stores the result through Put, so a later line for a tag replaces an
// earlier one. Save builds its lines with LineOf, whose field order must match ParseLine's. Load
// resets entries_ and modified_, Put alone marks a change, and Save, being const, leaves the mark
// as it is.
constexpr char kFormatLine[] = "Quillmar base snapshots 1";
constexpr int32_t kBufferSize = 8192;
constexpr int kNumbersPerLine = 8;

bool ParseNumber(const std::string& word, int64_t& value) {
  const char* end = word.data() + word.size();
  const auto [ptr, error] = std::from_chars(word.data(), end, value);
  // The whole word must be used up: "0z" stops at the z and is refused, as is a number too large
  // for int64_t.
  return error == std::errc() && ptr == end && !word.empty();
}

bool InRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

// One area line; false when it is not one.
bool ParseLine(const std::string& line, std::string& tag, BaseSnapshot& snapshot) {
  if (WordCount(line, "") != 1 + kNumbersPerLine) return false;
  tag = UpperCase(WordAt(line, "", 1));
  int64_t n[kNumbersPerLine];
  for (int i = 0; i < kNumbersPerLine; ++i) {
    if (!ParseNumber(WordAt(line, "", i + 2), n[i])) return false;
  }
  constexpr int64_t kU32 = 0xFFFFFFFF;
  // Checked before the casts below, which would cut a value silently: base type 256 would become
  // 0. The time stamps n[2] and n[4] may have any value, negative ones too.
  if (!InRange(n[0], 0, 255) || n[1] < -1 || n[3] < -1 || !InRange(n[5], 0, kU32) ||
      !InRange(n[6], 0, kU32) || !InRange(n[7], 0, kU32)) {
    return false;
  }
  snapshot.baseType = static_cast<uint8_t>(n[0]);
  snapshot.size[0] = n[1];
  snapshot.modified[0] = n[2];
  snapshot.size[1] = n[3];
  snapshot.modified[1] = n[4];
  snapshot.modCounter = static_cast<uint32_t>(n[5]);
  snapshot.highest = static_cast<uint32_t>(n[6]);
  snapshot.count = static_cast<uint32_t>(n[7]);
  return true;
}

std::string LineOf(const std::string& tag, const BaseSnapshot& s) {
  std::string line = tag;
  // The braces widen the unsigned fields, since the loop's list needs one type for all its values.
  for (const int64_t n : {int64_t{s.baseType}, s.size[0], s.modified[0], s.size[1], s.modified[1],
                          int64_t{s.modCounter}, int64_t{s.highest}, int64_t{s.count}}) {
    line += ' ';
    line += std::to_string(n);
  }
  return line + "\r\n";
}

}  // namespace

BaseSnapshots::LoadStatus BaseSnapshots::Load(const std::string& path) {
  entries_.clear();
  modified_ = false;
  LineFile file;
  const fs::OpenStatus status = file.Open(kOpenReadShared, path, 1, kBufferSize);
  if (status.NotFound()) return LoadStatus::kMissing;
  if (!status.Ok()) return LoadStatus::kDamaged;
  std::string line;
  // An empty file has no format line, so it counts as damaged, not as missing.
  bool damaged = file.AtEnd();
  if (!damaged) {
    file.ReadLine(line);
    damaged = file.LongLine() || line != kFormatLine;
  }
  while (!damaged && !file.AtEnd()) {
    file.ReadLine(line);
    std::string tag;
    BaseSnapshot snapshot;
    if (file.LongLine() || !ParseLine(line, tag, snapshot)) {
      damaged = true;
      break;
    }
    Put(tag, snapshot);
  }
  file.Close();
  // Put has marked the entries just read as changes; they came from the file, so the mark is taken
  // back.
  modified_ = false;
  if (damaged) {
    // Lines before the damage are already stored and must go too.
    entries_.clear();
    return LoadStatus::kDamaged;
  }
  return LoadStatus::kRead;
}

// The pointer leads into entries_: a Load, or a Put that adds a tag, can leave it dangling.
const BaseSnapshot* BaseSnapshots::Find(std::string_view tag) const {
  const std::string upper = UpperCase(tag);
  for (const auto& [name, snapshot] : entries_) {
    if (name == upper) return &snapshot;
  }
  return nullptr;
}

void BaseSnapshots::Put(std::string_view tag, const BaseSnapshot& snapshot) {
  const std::string upper = UpperCase(tag);
  for (auto& [name, recorded] : entries_) {
    if (name != upper) continue;
    // Compared before the assignment, after which both would be equal. An equal snapshot does not
    // clear an earlier mark.
    if (!(recorded == snapshot)) modified_ = true;
    recorded = snapshot;
    return;
  }
  entries_.emplace_back(upper, snapshot);
  modified_ = true;
}

bool BaseSnapshots::Save(const std::string& path) const {
  const std::string temporary = path + ".tmp";
  {
    BufferedFile file;
    if (!file.Open(kOpenCreate, temporary, 1, kBufferSize).Ok()) return false;
    file.WriteText(std::string(kFormatLine) + "\r\n");
    for (const auto& [tag, snapshot] : entries_) {
      // A tag with a blank could not be read back as one word.
      if (tag.empty() || tag.find_first_of(" \t") != std::string::npos) continue;
      file.WriteText(LineOf(tag, snapshot));
    }
    // Closed before the rename, which some systems refuse for an open file.
    file.Close();
  }
  if (fs::RenamePath(NativePath(temporary), NativePath(path))) return true;
  fs::DeletePath(NativePath(temporary));
  return false;
}

}  // namespace qm
