// tosser_writers.cpp -- byte-exact writers of the tosser record files and the
// text configurations, from the same layout constants the readers use.
#include "testing/tosser_writers.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "areas/fastecho_format.h"
#include "areas/fmail_format.h"
#include "areas/gecho_format.h"
#include "areas/imail_format.h"
#include "areas/tosser_areas.h"
#include "areas/watergate_format.h"
#include "support/endian.h"
#include "testing/program_runner.h"

namespace qm::testing {
namespace {

// Marks bytes that a layout adds beyond the fields written here. Being non-zero, it stands apart
// from NUL padding, so a reader that steps by the wrong size meets 0xEE instead of harmless zeros.
constexpr uint8_t kFiller = 0xEE;

// The pointer goes straight into the string's buffer, so it is good only until the string is
// resized or appended to. Offsets are not checked: the callers size the string first and cut it
// afterwards.
uint8_t* At(std::string& bytes, size_t offset) {
  return reinterpret_cast<uint8_t*>(bytes.data()) + offset;
}

// Text into a NUL-padded field of width bytes.
void PutText(std::string& bytes, size_t offset, size_t width, const std::string& text) {
  // Only the text itself is copied, so the padding is whatever the field held before. Callers must
  // therefore zero the field first; over kFiller bytes a short text would be followed by 0xEE. The
  // whole field must lie inside bytes.
  std::memcpy(At(bytes, offset), text.data(), std::min(width, text.size()));
}

// A length byte and the text, cut where the record ends.
void PutLengthText(std::string& record, size_t offset, const std::string& text) {
  // One byte can hold no more than 255, so a 300-character text is stored with length 255.
  const size_t length = std::min<size_t>(text.size(), 255);
  record[offset] = static_cast<char>(length);
  // The length byte keeps its value even when fewer characters fit. The offset must lie inside the
  // record, because the unsigned subtraction would otherwise wrap to a huge room.
  PutText(record, offset + 1, std::min(length, record.size() - offset - 1), text);
}

}  // namespace

// Joins header, node records, extra block and area records in that order. The header's numbers
// come from the same layout fields that size the blocks, so a reader can compute where the areas
// start; only the area count can be made to differ.
std::string FastEchoFile(const std::vector<FastEchoArea>& areas, const FastEchoLayout& layout) {
  using namespace fastecho;
  std::string header(kHeaderSize, '\0');
  PutU16LE(At(header, kRevisionOffset), layout.revision);
  PutU16LE(At(header, kNodeCountOffset), layout.nodeCount);
  // A count of zero or more goes into the header as given, even if it disagrees with the records
  // that follow. The cast below keeps the low 16 bits, so 70000 would be stored as 4464.
  const int32_t count = layout.areaCount < 0 ? static_cast<int32_t>(areas.size()) : layout.areaCount;
  PutU16LE(At(header, kAreaCountOffset), static_cast<uint16_t>(count));
  PutU16LE(At(header, kNodeRecordSizeOffset), layout.nodeRecordSize);
  PutU32LE(At(header, kExtraBlockSizeOffset), layout.extraBlockSize);
  PutText(header, kMsgBaseOffset, kMsgBaseWidth, layout.msgBase);

  std::string bytes = header;
  // The cast comes before the multiplication because two uint16_t values would be multiplied as
  // int, and 65535 * 65535 does not fit there.
  bytes.append(static_cast<size_t>(layout.nodeCount) * layout.nodeRecordSize, static_cast<char>(kFiller));
  bytes.append(layout.extraBlockSize, static_cast<char>(kFiller));
  for (const FastEchoArea& area : areas) {
    std::string record(kAreaRecordSize, '\0');
    PutText(record, kTagOffset, kTagWidth, area.tag);
    PutU16LE(At(record, kBoardOffset), area.board);
    record[kGroupOffset] = static_cast<char>(area.group);
    // The shift binds tighter than the or, so kind lands in bits 4-7: kind 1, format 3 and
    // otherInfoBits 0x0100 give 0x0113. Kind and format are masked to a nibble and cannot spill
    // into other bits, but otherInfoBits is not masked and can alter both.
    const uint16_t info = static_cast<uint16_t>(area.otherInfoBits | (area.kind & 0x0F) << 4 |
                                                (area.format & 0x0F));
    PutU16LE(At(record, kInfoOffset), info);
    PutText(record, kPathOffset, kPathWidth, area.path);
    bytes += record;
  }
  return bytes;
}

// Header and records follow one pattern: build at least as many bytes as the fixed fields need,
// fill them in, then cut to the size the layout asks for. This lets a test request a header or
// record too short for its fields without a write past the end.
std::string GEchoFile(const std::vector<GEchoArea>& areas, const GEchoLayout& layout) {
  using namespace gecho;
  std::string bytes(std::max<size_t>(layout.headerSize, kMinHeaderSize), static_cast<char>(kFiller));
  PutU16LE(At(bytes, kHeaderSizeOffset), layout.headerSize);
  PutU16LE(At(bytes, kRecordSizeOffset), layout.recordSize);
  PutU16LE(At(bytes, kExtraCountOffset), layout.extraCount);
  // Must come after the three fields are stored. With a headerSize of 4 the header is built at the
  // minimum size and then loses its end.
  bytes.resize(layout.headerSize);
  for (const GEchoArea& area : areas) {
    std::string record(std::max<size_t>(layout.recordSize, kAreaBytesRead), static_cast<char>(kFiller));
    // The part that holds the fields is zeroed, so short texts end in NULs; a longer record keeps
    // 0xEE only behind it.
    std::fill_n(record.begin(), kAreaBytesRead, '\0');
    PutText(record, kTagOffset, kTagWidth, area.tag);
    PutText(record, kPathOffset, kPathWidth, area.path);
    PutU16LE(At(record, kBoardOffset), area.board);
    record[kGroupOffset] = area.group;
    record[kFlagsOffset] = static_cast<char>(area.flags);
    record[kKindOffset] = static_cast<char>(area.kind);
    record[kFormatOffset] = static_cast<char>(area.format);
    record.resize(layout.recordSize);
    bytes += record;
    // The entries follow every area, so the distance from one area to the next is recordSize plus
    // extraCount times the entry size.
    bytes.append(kExtraEntrySize * layout.extraCount, static_cast<char>(kFiller));
  }
  return bytes + layout.tail;
}

// The file has neither header nor count: it is the records end to end, and an empty list gives an
// empty file.
std::string IMailFile(const std::vector<IMailArea>& areas) {
  using namespace imail;
  std::string bytes;
  for (const IMailArea& area : areas) {
    std::string record(kAreaRecordSize, '\0');
    PutText(record, kTagOffset, kTagWidth, area.tag);
    record[kGroupOffset] = static_cast<char>(area.group);
    record[kTypeOffset] = static_cast<char>(area.type);
    record[kBoardOffset] = static_cast<char>(area.board);
    PutText(record, kPathOffset, kPathWidth, area.path);
    record[kFlagsOffset] = static_cast<char>(area.flags);
    bytes += record;
  }
  return bytes;
}

// Works like GEchoFile, building at full size and cutting afterwards, but with zeros in place of
// filler. Signature, marks and sizes are stored as the layout gives them, so a test can produce a
// header that contradicts its own records.
std::string FMailFile(const std::vector<FMailArea>& areas, const FMailLayout& layout) {
  using namespace fmail;
  std::string bytes(std::max<size_t>(layout.headerSize, kHeaderBytesRead), '\0');
  PutText(bytes, kSignatureOffset, kSignatureWidth, layout.signature);
  PutU16LE(At(bytes, kVersionMarkOffset), layout.versionMark);
  PutU16LE(At(bytes, kStructureMarkOffset), layout.structureMark);
  PutU16LE(At(bytes, kHeaderSizeOffset), layout.headerSize);
  const int32_t count = layout.areaCount < 0 ? static_cast<int32_t>(areas.size()) : layout.areaCount;
  PutU16LE(At(bytes, kAreaCountOffset), static_cast<uint16_t>(count));
  PutU16LE(At(bytes, kRecordSizeOffset), layout.recordSize);
  // Cuts a header that was built larger than headerSize, so the first record starts exactly where
  // the header says.
  bytes.resize(layout.headerSize);
  for (const FMailArea& area : areas) {
    std::string record(std::max<size_t>(layout.recordSize, kAreaBytesUsed), '\0');
    PutU16LE(At(record, kRecordSignatureOffset), area.signature);
    PutText(record, kTagOffset, kTagWidth, area.tag);
    record[kFlagsOffset] = static_cast<char>(area.flags);
    PutText(record, kPathOffset, kPathWidth, area.path);
    PutU16LE(At(record, kBoardOffset), area.board);
    PutU32LE(At(record, kGroupMaskOffset), area.groupMask);
    // A recordSize below kAreaBytesUsed drops the fields at the end of the record; a larger one
    // leaves zeros behind them.
    record.resize(layout.recordSize);
    bytes += record;
  }
  return bytes;
}

// Header and records have fixed sizes and no area count is written, so the number of areas shows
// only in the length of the file.
std::string WaterGateFile(const std::vector<WaterGateArea>& areas, const WaterGateLayout& layout) {
  using namespace watergate;
  std::string bytes(kHeaderSize, '\0');
  PutLengthText(bytes, 0, layout.signature);
  for (const WaterGateArea& area : areas) {
    std::string record(kAreaRecordSize, '\0');
    record[kKindOffset] = static_cast<char>(area.kind);
    PutLengthText(record, kTagOffset, area.tag);
    // Copies kGroupBitsSize bytes from a 16-byte array, so that constant must not exceed 16.
    std::memcpy(At(record, kGroupBitsOffset), area.groupBits.data(), kGroupBitsSize);
    record[kFormatOffset] = static_cast<char>(area.format);
    PutLengthText(record, kPathOffset, area.path);
    bytes += record;
  }
  bytes.append(layout.tailBytes, '\0');
  return bytes;
}

std::string TextLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string text;
  // The last line gets its ending too, and an empty list gives an empty text.
  for (const std::string& line : lines) text += line + lineEnd;
  return text;
}

std::string DescribeArea(const AreaRecord& area) {
  // The group goes in as a character, the codes and positions as decimal numbers. Nothing is
  // escaped, so a "|" inside a tag or path looks like a field border.
  std::string text = area.Tag + "|" + area.Path + "|" + std::string(1, area.Group) + "|" +
                     std::to_string(area.Kind) + "|" + std::to_string(area.BaseType) + "|" +
                     std::to_string(area.Board) + "|" + std::to_string(area.SourcePos);
  if (!area.BaseFolder.empty()) text += "|in " + area.BaseFolder;
  if (area.Visited) text += "|visited";
  return text;
}

std::vector<std::string> DescribeAreas(const std::vector<AreaRecord>& areas) {
  std::vector<std::string> lines;
  for (const AreaRecord& area : areas) lines.push_back(DescribeArea(area));
  return lines;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // If the open failed, the stream is already in a failed state; the write then does nothing and
  // the result is false.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Whole setups: each area said in the tosser's own terms.
namespace {

// Carbon copies are the one kind with a different code here; the others pass through unchanged.
uint8_t GEchoKind(uint8_t kind) { return kind == kKindCarbonCopies ? uint8_t{gecho::kTypeCarbonCopy} : kind; }

uint8_t GEchoFormat(uint8_t baseType) {
  switch (baseType) {
    case kBasePassthrough: return gecho::kFormatPassthrough;
    case kBaseBoard: return gecho::kFormatBoard;
    case kBaseMsg: return gecho::kFormatMsg;
    case kBaseSquish: return gecho::kFormatSquish;
    case kBaseOther: return gecho::kFormatOther;
    case 8: return gecho::kFormatFurther;
    // Base types without a case of their own become JAM, whereas WaterGateFormat turns them into
    // passthrough.
    default: return gecho::kFormatJam;
  }
}

// Kinds other than echomail and netmail keep the starting value, local, and base types without a
// case keep format 0. The two codes are then packed into one byte: kind 2 with format 1 would give
// 0x21.
uint8_t IMailType(const SetupArea& area) {
  uint8_t kind = imail::kTypeLocal;
  if (area.kind == kKindEchomail) kind = imail::kTypeEcho;
  if (area.kind == kKindNetmail) kind = imail::kTypeNet;
  uint8_t format = 0;  // passthrough
  switch (area.baseType) {
    case kBaseMsg: format = imail::kFormatMsg; break;
    case kBaseSquish: format = imail::kFormatSquish; break;
    case kBaseBoard: format = imail::kFormatBoard; break;
    case kBaseJam: format = imail::kFormatJam; break;
    default: break;
  }
  return static_cast<uint8_t>(kind << 4 | format);
}

// Kinds above kKindLocal all share code 3.
uint8_t WaterGateKind(uint8_t kind) { return kind <= kKindLocal ? kind : 3; }

uint8_t WaterGateFormat(uint8_t baseType) {
  switch (baseType) {
    case kBaseMsg: return watergate::kFormatMsg;
    case kBaseSquish: return watergate::kFormatSquish;
    case kBaseJam: return watergate::kFormatJam;
    case kBaseOther: return watergate::kFormatOther;
    default: return watergate::kFormatPassthrough;
  }
}

std::array<uint8_t, 16> WaterGateGroupBits(char group) {
  std::array<uint8_t, 16> bits{};
  const int index = static_cast<uint8_t>(group) - 'A';
  // Each byte carries five groups. 'H' has index 7, which sets bit 2 of byte 1, the value 0x04.
  // The bound on index / 5 keeps the write inside the 16 bytes.
  if (index > 0 && index / 5 < 16) bits[static_cast<size_t>(index / 5)] = static_cast<uint8_t>(1u << (index % 5));
  return bits;
}

// The first word tells the base type: a number for a board, "P" for passthrough, "!" before a JAM
// path, "$" before a Squish path, and a bare path for the rest. An echomail JAM area TEST at
// /jam/t becomes "!/jam/t TEST 2:5020/1 2:5020/2".
std::string AreasBbsLine(const SetupArea& area) {
  std::string location = area.path;
  if (area.baseType == kBaseBoard) location = std::to_string(area.board);
  if (area.baseType == kBasePassthrough) location = "P";
  if (area.baseType == kBaseJam) location = "!" + area.path;
  if (area.baseType == kBaseSquish) location = "$" + area.path;
  std::string line = location + " " + area.tag;
  if (area.kind == kKindEchomail) line += " 2:5020/1 2:5020/2";
  return line;
}

// Nothing is escaped, so the text must not contain a double quote itself.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A preferences file CrashMail itself accepts, its folders in directory.
std::vector<std::string> CrashMailLines(const std::string& directory,
                                        const std::vector<SetupArea>& areas) {
  std::vector<std::string> lines = {"; CrashMail preferences", "SYSOP \"Test Sysop\""};
  for (const char* key : {"INBOUND", "OUTBOUND", "TEMPDIR", "CREATEPKTDIR", "PACKETDIR"}) {
    lines.push_back(std::string(key) + " " + Quoted(directory));
  }
  // The names are joined to the directory without a separator, hence the need for its trailing
  // "/".
  lines.push_back("LOGFILE " + Quoted(directory + "crashmail.log"));
  lines.push_back("STATSFILE " + Quoted(directory + "crashmail.stats"));
  lines.push_back("DUPEFILE " + Quoted(directory + "crashmail.dupes") + " 200");
  lines.push_back("AKA 2:5020/9999");
  lines.push_back("NODE 2:5020/1 \"\" \"\"");
  lines.push_back("");
  for (const SetupArea& area : areas) {
    // The address repeats the AKA line above; the two must be changed together.
    std::string line = (area.kind == kKindNetmail ? "NETMAIL " : "AREA ") + Quoted(area.tag) +
                       " 2:5020/9999";
    // Only JAM and *.MSG areas get a type and path. Any other base type leaves a line with just
    // tag and address.
    if (area.baseType == kBaseJam) line += " JAM " + Quoted(area.path);
    if (area.baseType == kBaseMsg) line += " MSG " + Quoted(area.path);
    lines.push_back(line);
    // The exported address must stay the one declared by the NODE line.
    if (area.kind == kKindEchomail) lines.push_back("EXPORT %2:5020/1");
    // The std::string is needed: adding a char to a plain literal would move the pointer instead
    // of appending the letter.
    lines.push_back(std::string("GROUP ") + area.group);
    lines.push_back("");
  }
  return lines;
}

std::vector<std::string> FidoConfigLines(const std::vector<SetupArea>& areas) {
  std::vector<std::string> lines = {"# fidoconfig", "Address 2:5020/9999", ""};
  for (const SetupArea& area : areas) {
    std::string keyword = "EchoArea";
    if (area.kind == kKindNetmail) keyword = "NetmailArea";
    if (area.kind == kKindLocal) keyword = "LocalArea";
    // The trailing space separates the tag from whatever the switch appends.
    std::string line = keyword + " " + area.tag + " ";
    switch (area.baseType) {
      case kBasePassthrough: line += "passthrough"; break;
      case kBaseSquish: line += area.path + " -b Squish"; break;
      case kBaseMsg: line += area.path + " -b Msg"; break;
      // Base types not listed above, board areas included, are written as JAM with their path.
      default: line += area.path + " -b Jam"; break;
    }
    lines.push_back(line + " -g " + area.group);
  }
  return lines;
}

}  // namespace

// Each case only prepares the bytes and the file name; the single write at the end serves them
// all. An unknown type returns before anything is written, and a failed write gives the same empty
// result, so callers cannot tell the two apart.
std::string WriteTosserConfiguration(int32_t tosserType, const std::string& directory,
                                     const std::vector<SetupArea>& areas) {
  std::string bytes;
  std::string name;
  bool namesFile = false;
  switch (tosserType) {
    case kTosserFastEcho: {
      std::vector<FastEchoArea> records;
      for (const SetupArea& a : areas) {
        // Kind and base type go in without translation, unlike the GEcho, IMail and WaterGate
        // cases. The group becomes an index from 'A', so 'C' is stored as 2.
        records.push_back({a.tag, a.path, a.board, static_cast<uint8_t>(a.group - 'A'), a.kind,
                           a.baseType, 0});
      }
      bytes = FastEchoFile(records);
      name = fastecho::kDefaultName;
      break;
    }
    case kTosserGEcho: {
      std::vector<GEchoArea> records;
      for (const SetupArea& a : areas) {
        records.push_back({a.tag, a.path, a.board, a.group, 0, GEchoKind(a.kind), GEchoFormat(a.baseType)});
      }
      bytes = GEchoFile(records);
      name = gecho::kDefaultName;
      break;
    }
    case kTosserAreasBbs: {
      std::vector<std::string> lines = {"; areas.bbs of the test system"};
      for (const SetupArea& a : areas) lines.push_back(AreasBbsLine(a));
      // Uses the default CR LF line ending, while the CrashMail and fidoconfig texts ask for a
      // plain LF.
      bytes = TextLines(lines);
      name = "areas.bbs";
      break;
    }
    case kTosserIMail: {
      std::vector<IMailArea> records;
      for (const SetupArea& a : areas) {
        // 'A' is character 65 and so becomes group 1. The board has one byte here, so 300 would be
        // stored as 44.
        records.push_back({a.tag, a.path, static_cast<uint8_t>(a.group - 64), IMailType(a),
                           static_cast<uint8_t>(a.board), 0});
      }
      bytes = IMailFile(records);
      name = imail::kDefaultName;
      break;
    }
    case kTosserFMail: {
      std::vector<FMailArea> records;
      for (const SetupArea& a : areas) {
        // Path and board exclude each other: the path is kept only for JAM and the number only for
        // board areas. Other base types end up with an empty path and board 0.
        const std::string path = a.baseType == kBaseJam ? a.path : std::string();
        const uint16_t board = a.baseType == kBaseBoard ? a.board : 0;
        const uint8_t flags = a.kind == kKindLocal ? fmail::kFlagLocal : 0;
        // One bit stands for each group, so 'C' gives 1 << 2, or 4. The & 31 keeps the shift
        // within 32 bits for any character; groups 32 codes apart therefore share a bit.
        records.push_back({a.tag, path, board, flags, 1u << ((a.group - 'A') & 31), fmail::kRecordSignature});
      }
      bytes = FMailFile(records);
      name = fmail::kDefaultName;
      break;
    }
    case kTosserWaterGate: {
      std::vector<WaterGateArea> records;
      for (const SetupArea& a : areas) {
        records.push_back({a.tag, a.path, WaterGateKind(a.kind), WaterGateFormat(a.baseType),
                           WaterGateGroupBits(a.group)});
      }
      bytes = WaterGateFile(records);
      name = watergate::kDefaultName;
      break;
    }
    case kTosserCrashMail:
      bytes = TextLines(CrashMailLines(directory, areas), "\n");
      name = "crashmail.prefs";
      namesFile = true;
      break;
    case kTosserFidoConfig:
      bytes = TextLines(FidoConfigLines(areas), "\n");
      name = "config";
      namesFile = true;
      break;
    default:
      return {};
  }
  if (!WriteBytes(directory + name, bytes)) return {};
  return namesFile ? directory + name : directory;
}

std::string WriteTosserSetup(int32_t tosserType, const std::string& directory,
                             const std::vector<SetupArea>& areas,
                             const std::vector<std::string>& importTags) {
  const std::string tosserPath = WriteTosserConfiguration(tosserType, directory, areas);
  // The import list is tried only once the configuration is written. If the list then fails, the
  // result is empty but the configuration file stays in the directory.
  if (tosserPath.empty() || !WriteBytes(directory + "import.jam", TextLines(importTags))) return {};
  return tosserPath;
}

LoadedAreas LoadTosserFile(int32_t tosserType, const std::string& fileName,
                           const std::string& bytes) {
  ScratchDirectory dir;
  LoadedAreas loaded;
  // On this early return loaded.result still holds its initial 0xFF, which separates a fixture
  // that was not written from a file the reader refused.
  if (!dir.WriteFile(fileName, bytes)) return loaded;
  TosserAreas tosser;
  const AreasResult result = LoadTosserAreas(tosserType, dir.Path(), tosser);
  loaded.result = result.Code();
  loaded.rejection = result.rejection;
  // The areas are described whatever the result code, so a test can also see what a refused load
  // left in the list.
  loaded.areas = DescribeAreas(tosser.areas);
  return loaded;
}

}  // namespace qm::testing
