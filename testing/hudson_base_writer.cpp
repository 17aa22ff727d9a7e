// hudson_base_writer.cpp -- lays out the five files of a Hudson or Goldbase
// base from message descriptions, and reads the link fields back.
#include "testing/hudson_base_writer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/paths.h"

namespace qm::testing {
namespace {

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr int64_t kDefaultDate = 1704067200;  // 2024-01-01 00:00

}  // namespace

// Only the file name is lowered, not the folder, which must keep its spelling where the file
// system tells case apart.
std::string HudsonPath(const std::string& folder, HudsonLayout layout, const char* name,
                       bool lowerCase) {
  std::string file = HudsonFileName(layout, name);
  if (lowerCase) {
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(file.begin(), file.end(), file.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return JoinPath(folder, file);
}

// Builds all five files in memory and writes them at the end. Every message adds one record to the
// headers, the index and the to-index, so record i of these three belongs to message i; the text
// file alone takes a varying number of records per message.
std::vector<uint32_t> WriteHudsonBase(const std::string& folder, const HudsonBaseShape& shape) {
  const HudsonLayout layout = shape.layout;
  const HudsonGeometry& g = GeometryOf(layout);
  std::string info(g.infoSize, '\0');
  std::string index;
  std::string headers;
  std::string toIndex;
  std::string text;
  HudsonInfo counts;
  std::vector<uint32_t> numbers;
  uint32_t next = 1;
  // Shared by the header and index encoders, so it has the size of the larger record; only the
  // bytes of the record at hand are appended from it.
  std::vector<uint8_t> record(std::max(g.headerSize, g.indexSize));
  for (const HudsonMessageDesc& m : shape.messages) {
    const uint32_t number = m.number != 0 ? m.number : next;
    // An explicit number moves the automatic ones past it but never back: given 0, 10, 0 the
    // messages get 1, 10, 11, and a later explicit 5 leaves the next one at 12.
    next = std::max(next, number + 1);
    numbers.push_back(number);

    std::string body;
    if (!m.msgId.empty()) body += "\x01MSGID: " + m.msgId + "\r";
    if (!m.replyId.empty()) body += "\x01REPLY: " + m.replyId + "\r";
    body += m.kludges;
    body += m.text;
    // The text grows by whole records only, so the division is exact and gives the record this
    // message starts at.
    const uint32_t startRec = static_cast<uint32_t>(text.size() / kHudsonTextRecordSize);
    uint16_t numRecs = 0;
    // A body of 300 bytes takes two records, of 255 and 45 bytes; an empty one takes none and
    // leaves numRecs at 0.
    for (size_t at = 0; at < body.size(); at += kHudsonTextRecordMaxLength) {
      const size_t length = std::min(kHudsonTextRecordMaxLength, body.size() - at);
      std::string rec(kHudsonTextRecordSize, '\0');
      // The first byte holds the length and the text follows it. The replacement has the length of
      // what it replaces, so the record keeps its size and its tail stays zero.
      rec[0] = static_cast<char>(length);
      rec.replace(1, length, body, at, length);
      text += rec;
      ++numRecs;
    }

    HudsonHeader h;
    h.number = number;
    h.replyTo = m.replyTo;
    h.seeAlso = m.seeAlso;
    // Damaged values go into the header only; the text is stored as usual, so the messages after
    // this one still point at their own records.
    h.startRec = m.startRec.value_or(startRec);
    h.numRecs = m.numRecs.value_or(numRecs);
    h.board = m.board;
    h.msgAttr = m.deletion == HudsonDeletion::kHeaderBit ? kHudsonAttrDeleted : 0;
    const int64_t date = m.date != 0 ? m.date : kDefaultDate;
    h.postDate.Assign(HudsonDateText(date));
    h.postTime.Assign(HudsonTimeText(date));
    h.whoTo.Assign(m.to);
    h.whoFrom.Assign(m.from);
    h.subject.Assign(m.subject);
    EncodeHudsonHeader(layout, h, record.data());
    headers.append(reinterpret_cast<const char*>(record.data()), g.headerSize);

    HudsonIndexEntry e;
    e.number = m.indexNumber.value_or(number);
    // The deletion marks come after indexNumber and win over it. With kHeaderBit the index keeps
    // its number and only the header shows the deletion.
    if (m.deletion == HudsonDeletion::kIndexMarker) e.number = g.deletedIndexNumber;
    if (m.deletion == HudsonDeletion::kIndexZero) e.number = 0;
    e.board = m.indexBoard.value_or(m.board);
    EncodeHudsonIndexEntry(layout, e, record.data());
    index.append(reinterpret_cast<const char*>(record.data()), g.indexSize);

    PascalField<kHudsonNameLength> to;
    // Any kind of deletion replaces the name here, while the header keeps the real addressee.
    to.Assign(m.deletion != HudsonDeletion::kNone ? "* Deleted *" : m.to);
    toIndex.append(reinterpret_cast<const char*>(to.bytes), sizeof to.bytes);

    if (m.deletion == HudsonDeletion::kNone) {
      // Zero stands for "no live message yet", so the first live one sets lowMsg whatever its
      // number.
      if (counts.lowMsg == 0 || number < counts.lowMsg) counts.lowMsg = number;
      ++counts.totalActive;
      // Boards count from 1 and the array from 0. A message on a board out of range still counts
      // in totalActive.
      if (m.board >= 1 && m.board <= g.maxBoard) ++counts.active[m.board - 1];
    }
  }
  // Taken before the extra entries use up further numbers, and deleted messages count here, unlike
  // in lowMsg. Three messages numbered 1 to 3 with two extra entries give highMsg 3 and extras 4
  // and 5, both on board 1.
  counts.highMsg = next - 1;
  for (int32_t i = 0; i < shape.extraIndexEntries; ++i) {
    HudsonIndexEntry e{next++, 1};
    EncodeHudsonIndexEntry(layout, e, record.data());
    index.append(reinterpret_cast<const char*>(record.data()), g.indexSize);
  }
  EncodeHudsonInfo(layout, counts, reinterpret_cast<uint8_t*>(info.data()));

  const bool lower = shape.lowerCaseNames;
  WriteFileBytes(HudsonPath(folder, layout, kHudsonInfoName, lower), info);
  WriteFileBytes(HudsonPath(folder, layout, kHudsonIndexName, lower), index);
  WriteFileBytes(HudsonPath(folder, layout, kHudsonHeaderName, lower), headers);
  WriteFileBytes(HudsonPath(folder, layout, kHudsonToIndexName, lower), toIndex);
  WriteFileBytes(HudsonPath(folder, layout, kHudsonTextName, lower), text);
  ForgetDirectoryListing(WithTrailingSeparator(folder));
  return numbers;
}

std::vector<HudsonLinks> ReadHudsonLinks(const std::string& folder, HudsonLayout layout,
                                         bool lowerCase) {
  const HudsonGeometry& g = GeometryOf(layout);
  const std::string bytes = ReadFileBytes(HudsonPath(folder, layout, kHudsonHeaderName, lowerCase));
  std::vector<HudsonLinks> links;
  // Deleted messages are returned as well, so the result lines up with the header records; an
  // incomplete record at the end is left out.
  for (size_t at = 0; at + g.headerSize <= bytes.size(); at += g.headerSize) {
    HudsonHeader h;
    DecodeHudsonHeader(layout, reinterpret_cast<const uint8_t*>(bytes.data() + at), h);
    links.push_back({h.number, h.board, h.replyTo, h.seeAlso});
  }
  return links;
}

// Two messages linked to each other give "1>0:2 2>1:0". The blank depends on what is already in
// the text, so skipped boards leave no stray blanks.
std::string HudsonLinkText(const std::vector<HudsonLinks>& links, uint16_t board) {
  std::string out;
  for (const HudsonLinks& l : links) {
    if (board != 0 && l.board != board) continue;
    if (!out.empty()) out += ' ';
    out += std::to_string(l.number) + ">" + std::to_string(l.replyTo) + ":" +
           std::to_string(l.seeAlso);
  }
  return out;
}

}  // namespace qm::testing
