// thread_bases.cpp -- reads JAM, Squish and *.MSG bases for qmthreads: whole
// files into memory, every record checked before it is decoded.
#include "tools/qmthreads/thread_bases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string_view>

#include "formats/hudson/hudson_format.h"
#include "formats/jam/jam_format.h"
#include "linking/link_options.h"
#include "formats/msg/msg_format.h"
#include "linking/reply_ids.h"
#include "support/endian.h"

namespace qm::threads {
namespace {

namespace fs = std::filesystem;

// Loads one message base into a Base, whichever of four on-disk formats it has. ReadBase picks the
// format from the path and calls one reader, which loads the files into strings, checks a record's
// place and size, decodes it and appends a Message. Entries that fail a check add to
// Base::skipped, usually with a line in Base::notes, and reading goes on; a reader returns false
// when the base as a whole cannot be opened or parsed. Index runs last, once a reader has
// succeeded, because it sorts the messages and then stores positions into the sorted vector.
bool ReadFile(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The name of a file in the directory, matched without regard to case.
fs::path FindIgnoringCase(const fs::path& wanted) {
  std::error_code error;
  // The exact spelling wins, so where both "Echo.sqd" and "echo.sqd" exist the one asked for is
  // taken and the directory is not scanned.
  if (fs::exists(wanted, error)) return wanted;
  // A bare file name has an empty parent path, which cannot be listed, so the current directory
  // stands in for it.
  const fs::path directory = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
  std::string name = wanted.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  // If the directory cannot be opened, the error code overload yields an end iterator and the loop
  // body does not run.
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    std::string candidate = entry.path().filename().string();
    std::transform(candidate.begin(), candidate.end(), candidate.begin(), ::tolower);
    if (candidate == name) return entry.path();
  }
  // With no match the wanted path goes back unchanged, so the caller's open fails and its error
  // message names the file that was asked for.
  return wanted;
}

// Sorts the messages and builds both lookup maps. The maps hold positions in base.messages, so the
// sort has to come first and the vector must not be reordered afterwards.
void Index(Base& base) {
  // The stable sort keeps messages with equal numbers in reading order, which decides the one that
  // byNumber points to.
  std::stable_sort(base.messages.begin(), base.messages.end(),
                   [](const Message& a, const Message& b) { return a.number < b.number; });
  for (size_t i = 0; i < base.messages.size(); ++i) {
    // emplace leaves an existing key alone. Numbers 3, 5, 5 give 3 -> 0 and 5 -> 1; the message at
    // position 2 stays in the vector but gets a note instead of a map entry.
    if (!base.byNumber.emplace(base.messages[i].number, i).second) {
      base.notes.push_back("message number " + std::to_string(base.messages[i].number) +
                           " occurs more than once; the first one is shown in the tree");
    }
    // Zero means no parent. Since the loop runs in sorted order, each list of answers is in
    // ascending message number.
    if (base.format == Format::kSquish && base.messages[i].replyTo != 0) {
      base.answers[base.messages[i].replyTo].push_back(i);
    }
  }
}

// ---- JAM ---------------------------------------------------------------

void ReadJamSubfields(std::string_view area, Message& message) {
  size_t pos = 0;
  // pos does not pass area.size(), so the unsigned subtraction cannot wrap. A tail too short for a
  // subfield header ends the loop.
  while (area.size() - pos >= kJamSubfieldHeaderSize) {
    JamSubfieldHeader subfield;
    DecodeJamSubfieldHeader(reinterpret_cast<const uint8_t*>(area.data() + pos), subfield);
    pos += kJamSubfieldHeaderSize;
    // The sign is tested before the cast, since a negative length would turn into a huge size_t.
    // Comparing with the bytes left, rather than adding to pos, avoids overflow. A bad length ends
    // the parse because the start of the next subfield is then unknown; values already found are
    // kept.
    if (subfield.DatLen < 0 || static_cast<size_t>(subfield.DatLen) > area.size() - pos) return;
    const std::string_view data = area.substr(pos, static_cast<size_t>(subfield.DatLen));
    pos += static_cast<size_t>(subfield.DatLen);
    // The first non-empty subfield of a kind wins; later ones of the same kind are ignored.
    if (subfield.LoID == kJamSubSubject && message.subject.empty()) message.subject = data;
    if (subfield.LoID == kJamSubMsgId && message.msgId.empty()) message.msgId = data;
    if (subfield.LoID == kJamSubReplyId && message.replyId.empty()) message.replyId = data;
  }
}

bool ReadJamBase(const std::string& basePath, Base& base) {
  std::string header;
  std::string index;
  const fs::path headerPath = FindIgnoringCase(basePath + "." + kJamHeaderExtension);
  const fs::path indexPath = FindIgnoringCase(basePath + "." + kJamIndexExtension);
  if (!ReadFile(headerPath, header) || !ReadFile(indexPath, index)) {
    std::fprintf(stderr, "qmthreads: cannot read %s and %s\n", headerPath.string().c_str(),
                 indexPath.string().c_str());
    return false;
  }
  if (header.size() < kJamBaseHeaderSize) {
    std::fprintf(stderr, "qmthreads: %s is shorter than a JAM base header\n",
                 headerPath.string().c_str());
    return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(header.data());
  // The condition asks for a whole record, so a partial one at the end of the index is left out.
  for (size_t entry = 0; entry + kJamIndexRecordSize <= index.size();
       entry += kJamIndexRecordSize) {
    JamIndexRecord record;
    DecodeJamIndexRecord(reinterpret_cast<const uint8_t*>(index.data() + entry), record);
    // The fixed header must lie wholly inside the file before it is decoded. kJamNoHeader marks an
    // entry without a header; it counts as skipped but earns no note, unlike other offsets past
    // the end.
    if (static_cast<size_t>(record.HdrOffset) + kJamFixedHeaderSize > header.size()) {
      if (record.HdrOffset != kJamNoHeader) {
        base.notes.push_back("index entry " + std::to_string(entry / kJamIndexRecordSize) +
                             " points outside the header file");
      }
      ++base.skipped;
      continue;
    }
    const size_t offset = static_cast<size_t>(record.HdrOffset);
    JamHeader fixed;
    DecodeJamHeader(bytes + offset, fixed);
    if (!HasJamSignature(fixed)) {
      base.notes.push_back("index entry " + std::to_string(entry / kJamIndexRecordSize) +
                           " points to a header without JAM signature");
      ++base.skipped;
      continue;
    }
    if (IsDeleted(fixed)) {
      ++base.skipped;
      continue;
    }
    Message message;
    message.number = fixed.MessageNumber;
    message.replyTo = fixed.ReplyTo;
    message.reply1st = fixed.Reply1st;
    message.replyNext = fixed.ReplyNext;
    const size_t start = offset + kJamFixedHeaderSize;
    // A negative length counts as no subfields, and a length past the end of the file is cut to
    // what is there: with 40 bytes left and a SubfieldLen of 100, 40 are parsed. The check on
    // HdrOffset guarantees start <= header.size(), so the subtraction cannot wrap.
    const size_t length = fixed.SubfieldLen < 0
                              ? 0
                              : std::min(static_cast<size_t>(fixed.SubfieldLen),
                                         header.size() - start);
    ReadJamSubfields(std::string_view(header).substr(start, length), message);
    base.messages.push_back(std::move(message));
  }
  return true;
}

// ---- Squish ------------------------------------------------------------

bool ReadSquishBase(const std::string& basePath, Base& base) {
  base.format = Format::kSquish;
  std::string data;
  std::string index;
  const fs::path dataPath = FindIgnoringCase(basePath + "." + kSquishDataExtension);
  const fs::path indexPath = FindIgnoringCase(basePath + "." + kSquishIndexExtension);
  if (!ReadFile(dataPath, data) || !ReadFile(indexPath, index)) {
    std::fprintf(stderr, "qmthreads: cannot read %s and %s\n", dataPath.string().c_str(),
                 indexPath.string().c_str());
    return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  SquishBaseHeader header;
  std::string err;
  if (!ParseSquishBaseHeader(std::span<const uint8_t>(bytes, data.size()), header, &err)) {
    std::fprintf(stderr, "qmthreads: %s: %s\n", dataPath.string().c_str(), err.c_str());
    return false;
  }
  constexpr size_t kHeaders = kSquishFrameHeaderSize + kSquishXmsgSize;
  for (size_t entry = 0; entry + kSquishIndexRecordSize <= index.size();
       entry += kSquishIndexRecordSize) {
    SquishIndexRecord record;
    DecodeSquishIndexRecord(reinterpret_cast<const uint8_t*>(index.data() + entry), record);
    const size_t number = entry / kSquishIndexRecordSize;
    const size_t offset = record.ofs;
    SquishFrameHeader frame;
    // This text is for the case where the offset test fails and the parser, which would otherwise
    // supply the reason, is not called.
    err = "the frame lies outside the data file";
    // The offset test must come first: it keeps data.size() - offset from wrapping and the pointer
    // inside the buffer. The span covers at most the two headers and is shorter for a frame near
    // the end of the file; the parser gets the file size separately.
    if (offset >= data.size() ||
        !ParseSquishMessageFrame(
            std::span<const uint8_t>(bytes + offset, std::min(kHeaders, data.size() - offset)),
            static_cast<int64_t>(offset), static_cast<int64_t>(data.size()), frame, &err)) {
      base.notes.push_back("index entry " + std::to_string(number) + ": " + err);
      ++base.skipped;
      continue;
    }
    SquishXmsg xmsg;
    DecodeSquishXmsg(bytes + offset + kSquishFrameHeaderSize, xmsg);
    // A disagreement is noted but the message is kept, under the number from its own header rather
    // than the one in the index.
    if (xmsg.umsgid != record.umsgid) {
      base.notes.push_back("index entry " + std::to_string(number) + " gives UMSGID " +
                           std::to_string(record.umsgid) + ", its header " +
                           std::to_string(xmsg.umsgid));
    }
    Message message;
    message.number = xmsg.umsgid;
    // strnlen stops at the end of the field, so a subject that fills it without a terminating zero
    // is still read correctly.
    message.subject.assign(xmsg.subject, strnlen(xmsg.subject, sizeof xmsg.subject));
    message.replyTo = xmsg.replyto;
    std::copy(std::begin(xmsg.replies), std::end(xmsg.replies), message.replies.begin());
    ReplyIdentifiers ids;
    // The control information starts right after the two headers. frame.clen is used here without
    // another check, so this must stay behind the successful ParseSquishMessageFrame call.
    ParseControlInfo(std::span<const uint8_t>(bytes + offset + kHeaders, frame.clen), ids,
                     kWantMsgId | kWantReplyId, {});
    message.msgId = ids.msgId;
    message.replyId = ids.replyId;
    base.messages.push_back(std::move(message));
  }
  return true;
}

// ---- *.MSG -------------------------------------------------------------

// The value of the first kludge line "\x01NAME: value" of the body.
std::string Kludge(std::string_view body, std::string_view name) {
  size_t pos = 0;
  while (pos < body.size()) {
    // Either CR or LF ends a line. A CR LF pair therefore produces an empty line in between, which
    // the length test below rejects.
    size_t end = body.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    // The length test comes first so that line[0] and line[name.size() + 1] exist. For the name
    // "MSGID", the line "\x01MSGID: 2:5/1 abc" has its colon at index 6 and yields "2:5/1 abc".
    // The name is compared with regard to case.
    if (line.size() > name.size() + 1 && line[0] == kMsgKludgeMark &&
        line.substr(1, name.size()) == name && line[name.size() + 1] == ':') {
      std::string_view value = line.substr(name.size() + 2);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    pos = end + 1;
  }
  return "";
}

bool ReadMsgBase(const fs::path& directory, Base& base) {
  base.format = Format::kMsg;
  std::error_code error;
  fs::directory_iterator it(directory, error);
  if (error) {
    std::fprintf(stderr, "qmthreads: cannot list %s\n", directory.string().c_str());
    return false;
  }
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    const size_t dot = name.find('.');
    // At most nine digits may precede the first dot, so the largest number is 999999999, which
    // fits uint32_t and cannot make std::stoul throw.
    if (dot == 0 || dot == std::string::npos || dot > 9) continue;
    // The extension runs from the first dot and includes it, so "12.msg.bak" gives ".msg.bak" and
    // is passed over.
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension != kMsgFileExtension) continue;
    if (!std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    std::string bytes;
    if (entry.is_directory(error) || !ReadFile(entry.path(), bytes)) continue;
    if (bytes.size() < kMsgHeaderSize) {
      base.notes.push_back(name + " is shorter than a message header");
      ++base.skipped;
      continue;
    }
    const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
    Message message;
    message.number = static_cast<uint32_t>(std::stoul(name.substr(0, dot)));
    const std::string_view subject(bytes.data() + kMsgSubjectOffset, kMsgSubjectSize);
    // Without a zero byte find returns npos, and substr then takes the whole field.
    message.subject = std::string(subject.substr(0, subject.find('\0')));
    message.replyTo = GetU16LE(header + kMsgReplyToOffset);
    message.replyNext = GetU16LE(header + kMsgNextReplyOffset);
    const std::string_view body = std::string_view(bytes).substr(kMsgHeaderSize);
    message.msgId = Kludge(body, "MSGID");
    message.replyId = Kludge(body, "REPLY");
    base.messages.push_back(std::move(message));
  }
  return true;
}

// ---- Hudson ------------------------------------------------------------

// "BOARD,FOLDER" with a board of a Hudson base or a Goldbase and a folder
// that exists.
bool HudsonBoardOf(const std::string& path, uint16_t& board, std::string& folder) {
  const size_t comma = path.find(',');
  // Up to three digits may stand before the comma, so the sum below stays at 999 or less. Other
  // paths with a comma return false and are tried as the remaining formats.
  if (comma == 0 || comma == std::string::npos || comma > 3) return false;
  uint32_t number = 0;
  for (size_t i = 0; i < comma; ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
    number = number * 10 + static_cast<uint32_t>(path[i] - '0');
  }
  std::error_code error;
  // The split is at the first comma, so the folder name may contain commas itself. folder is
  // filled even if the checks below fail; board is set on success alone.
  folder = path.substr(comma + 1);
  if (number == 0 || number > GeometryOf(HudsonLayout::kGoldbase).maxBoard ||
      !fs::is_directory(folder, error)) {
    return false;
  }
  board = static_cast<uint16_t>(number);
  return true;
}

// The live messages of one board: records whose header names the board,
// neither deleted nor damaged (damage is noted and skipped).
bool ReadHudsonBoard(uint16_t board, const std::string& folder, Base& base) {
  base.format = Format::kHudson;
  // The board number picks the file set: 200 still reads the Hudson files, 201 the Goldbase files.
  // Record sizes and file names below follow from this layout.
  const HudsonLayout layout = board <= GeometryOf(HudsonLayout::kHudson).maxBoard
                                  ? HudsonLayout::kHudson
                                  : HudsonLayout::kGoldbase;
  const HudsonGeometry& geometry = GeometryOf(layout);
  const auto file = [&](const char* name) {
    return FindIgnoringCase(fs::path(folder) / HudsonFileName(layout, name));
  };
  std::string index;
  std::string headers;
  std::string text;
  for (auto [name, into] : {std::pair{kHudsonIndexName, &index},
                            std::pair{kHudsonHeaderName, &headers},
                            std::pair{kHudsonTextName, &text}}) {
    if (!ReadFile(file(name), *into)) {
      std::fprintf(stderr, "qmthreads: cannot read %s\n", file(name).string().c_str());
      return false;
    }
  }
  // Integer division drops a partial record at the end of either file. Records are paired by
  // position, so the loop stops at the shorter count.
  const size_t indexRecords = index.size() / geometry.indexSize;
  const size_t headerRecords = headers.size() / geometry.headerSize;
  if (indexRecords != headerRecords) {
    base.notes.push_back("the index holds " + std::to_string(indexRecords) +
                         " records, the headers " + std::to_string(headerRecords) +
                         "; the shorter count is read");
  }
  const int64_t textRecords = static_cast<int64_t>(text.size() / geometry.textRecordSize);
  const auto* textBytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t record = 0; record < std::min(indexRecords, headerRecords); ++record) {
    HudsonIndexEntry entry;
    HudsonHeader header;
    DecodeHudsonIndexEntry(
        layout, reinterpret_cast<const uint8_t*>(index.data()) + record * geometry.indexSize,
        entry);
    DecodeHudsonHeader(
        layout, reinterpret_cast<const uint8_t*>(headers.data()) + record * geometry.headerSize,
        header);
    // Records of other boards are passed over before the verdict, so skipped and the notes concern
    // the requested board alone.
    if (header.board != board) continue;
    std::string err;
    std::string mismatch;
    const HudsonVerdict verdict =
        JudgeHudsonRecord(layout, entry, header, textRecords, err, mismatch);
    if (verdict != HudsonVerdict::kLive) {
      if (verdict == HudsonVerdict::kDamaged) {
        // Header records are numbered from 1 in these notes, whereas the JAM and Squish notes
        // number index entries from 0.
        base.notes.push_back("header record " + std::to_string(record + 1) + ": " + err);
      }
      ++base.skipped;
      continue;
    }
    // A mismatch on a live record is reported, but the message is still read, with its fields
    // taken from the header.
    if (!mismatch.empty()) {
      base.notes.push_back("header record " + std::to_string(record + 1) + ": " + mismatch);
    }
    Message message;
    message.number = header.number;
    message.subject = std::string(header.subject.View());
    message.replyTo = header.replyTo;
    message.replyNext = header.seeAlso;
    // The judge has seen the text records inside MSGTXT.
    std::string body;
    // The factors are widened to size_t before multiplying, so the byte offset and length are not
    // computed in a narrower type.
    JoinHudsonText(std::span<const uint8_t>(textBytes + static_cast<size_t>(header.startRec) *
                                                            geometry.textRecordSize,
                                            static_cast<size_t>(header.numRecs) *
                                                geometry.textRecordSize),
                   body);
    std::string control;
    // The kludge lines are gathered from the joined text into one control string, so that
    // ParseControlInfo can extract the identifiers as it does for Squish.
    CollectHudsonKludges(body, control);
    ReplyIdentifiers ids;
    ParseControlInfo(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(control.data()),
                                              control.size()),
                     ids, kWantMsgId | kWantReplyId, {});
    message.msgId = ids.msgId;
    message.replyId = ids.replyId;
    base.messages.push_back(std::move(message));
  }
  return true;
}

// The base path of a file name with one of the base's extensions.
std::string BasePath(std::string path, std::initializer_list<const char*> extensions) {
  const size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory, so "mail.d/echo" is returned
  // unchanged.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return path;
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
  for (const char* known : extensions) {
    // Only a listed extension is removed, compared in lower case: "echo.SQD" becomes "echo", while
    // "echo.new" stays whole because ".new" may be part of the base name.
    if (extension == known) return path.substr(0, dot);
  }
  return path;
}


}  // namespace

// Expects a fresh Base: the readers append to it without clearing, and the JAM reader relies on
// the default format. The tests run from the most specific form to the least, and JAM comes last
// without a test of its own, so a path that fits nothing is reported as an unreadable JAM base.
bool ReadBase(const std::string& path, Base& base) {
  std::error_code error;
  bool ok = false;
  const std::string squish = BasePath(
      path, {kSquishDataExtension, kSquishIndexExtension, kSquishLastReadExtension});
  uint16_t board = 0;
  std::string folder;
  if (HudsonBoardOf(path, board, folder)) {
    ok = ReadHudsonBoard(board, folder, base);
  } else if (fs::is_directory(path, error)) {
    ok = ReadMsgBase(path, base);
  } else if (fs::exists(FindIgnoringCase(squish + "." + kSquishDataExtension), error)) {
    ok = ReadSquishBase(squish, base);
  } else {
    ok = ReadJamBase(BasePath(path, {kJamHeaderExtension, kJamIndexExtension, kJamTextExtension,
                                     kJamLastReadExtension}),
                     base);
  }
  if (ok) Index(base);
  return ok;
}

const char* FormatName(Format format) {
  switch (format) {
    case Format::kJam: return "JAM";
    case Format::kSquish: return "Squish";
    case Format::kMsg: return "*.MSG";
    case Format::kHudson: return "Hudson board";
  }
  // Reached when the value is none of the enumerators. Having no default label lets compilers warn
  // when a new Format lacks a case.
  return "";
}

}  // namespace qm::threads
