// jam_base_writer.cpp -- JAM fixture bases written through large buffers,
// and a plain reader that walks a base through its index.
#include "testing/jam_base_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qm::testing {

namespace {

// An Output gathers about this many bytes (1 MiB) before it writes, so that small records do not
// cost a write call each.
constexpr size_t kDrainThreshold = 1 << 20;
// Differs from the JAM signature in the third byte only, so a reader has to compare past the first
// two to refuse it.
constexpr uint8_t kBadSignature[4] = {'J', 'A', 'X', 0};

// Reads errno at the moment of the call, so it describes the latest failed library call.
std::runtime_error FileError(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Prefix and data form a single field, and DatLen covers both: the 16 bytes of "RFC-Message-ID: "
// with a 10-byte id give 26.
void AppendSubfield(std::string& out, uint16_t loId, uint16_t hiId, std::string_view prefix,
                    std::string_view data) {
  uint8_t head[kJamSubfieldHeaderSize];
  JamSubfieldHeader subfield;
  subfield.LoID = loId;
  subfield.HiID = hiId;
  subfield.DatLen = static_cast<int32_t>(prefix.size() + data.size());
  EncodeJamSubfieldHeader(subfield, head);
  out.append(reinterpret_cast<const char*>(head), sizeof head);
  out.append(prefix);
  out.append(data);
}

// An empty value leaves the subfield out altogether. A test that needs one of length zero passes
// it in leadingSubfields or extraSubfields, which do not go through here.
void AppendIfSet(std::string& out, uint16_t loId, std::string_view prefix, const std::string& value) {
  if (!value.empty()) AppendSubfield(out, loId, 0, prefix, value);
}

// Appends the header bytes of a message to out.
void EncodeHeaderInto(const JamMessageSpec& desc, uint32_t number, uint32_t textOffset,
                      std::string& out) {
  // The fixed header comes first in the file but needs the length of the subfields after it. Its
  // room is therefore reserved now and filled in last; start is kept as an offset because
  // appending may move the buffer.
  const size_t start = out.size();
  out.append(kJamFixedHeaderSize, '\0');
  for (const JamSubfieldSpec& s : desc.leadingSubfields) AppendSubfield(out, s.loId, s.hiId, {}, s.data);
  AppendIfSet(out, kJamSubMsgId, {}, desc.msgId);
  AppendIfSet(out, kJamSubReplyId, {}, desc.replyId);
  AppendIfSet(out, kJamSubSubject, {}, desc.subject);
  AppendIfSet(out, kJamSubFtsKludge, "RFC-Message-ID: ", desc.rfcMessageId);
  AppendIfSet(out, kJamSubFtsKludge, "RFC-References: ", desc.rfcReferences);
  AppendIfSet(out, kJamSubFtsKludge, "RFC-In-Reply-To: ", desc.rfcInReplyTo);
  for (const JamSubfieldSpec& s : desc.extraSubfields) AppendSubfield(out, s.loId, s.hiId, {}, s.data);
  // These bytes get no subfield header of their own but count in the length below, which lets a
  // test place a broken or cut-off subfield.
  out.append(desc.rawSubfieldBytes);
  const size_t subfieldBytes = out.size() - start - kJamFixedHeaderSize;

  JamHeader header;
  if (desc.badSignature) std::memcpy(header.Signature, kBadSignature, sizeof kBadSignature);
  // An explicit length changes only what the header claims; the bytes written stay the same, so
  // the two can disagree.
  header.SubfieldLen = desc.subfieldLen.value_or(static_cast<int32_t>(subfieldBytes));
  header.ReplyTo = desc.replyTo;
  header.Reply1st = desc.reply1st;
  header.ReplyNext = desc.replyNext;
  header.DateWritten = desc.dateWritten;
  header.DateReceived = desc.dateProcessed;
  header.DateProcessed = desc.dateProcessed;
  header.MessageNumber = number;
  header.Attribute = desc.attribute | (desc.deleted ? kJamMsgDeleted : 0);
  header.Offset = textOffset;
  header.TxtLen = static_cast<uint32_t>(desc.text.size());
  // The pointer is taken only after the last append, since an earlier one could point into a
  // buffer already released.
  EncodeJamHeader(header, reinterpret_cast<uint8_t*>(out.data() + start));
}

std::string BasePathWith(const std::string& basePath, const char* extension) {
  return basePath + "." + extension;
}

}  // namespace

std::string EncodeJamMessageHeader(const JamMessageSpec& desc, uint32_t number,
                                   uint32_t textOffset) {
  std::string bytes;
  EncodeHeaderInto(desc, number, textOffset, bytes);
  return bytes;
}

// pending may pass the threshold by the size of one piece, because the check follows the append.
void JamBaseWriter::Output::Put(const void* data, size_t size) {
  pending.append(static_cast<const char*>(data), size);
  if (pending.size() >= kDrainThreshold) Drain();
}

void JamBaseWriter::Output::Drain() {
  if (pending.empty()) return;
  if (std::fwrite(pending.data(), 1, pending.size(), file) != pending.size()) {
    throw FileError("cannot write", path);
  }
  // written moves on only after a complete write, so written plus pending.size() is the file's
  // logical length, which Add uses for its offsets.
  written += pending.size();
  pending.clear();
}

// A null file marks an Output as closed and makes a second call harmless.
void JamBaseWriter::Output::Close() {
  if (file == nullptr) return;
  Drain();
  // fclose writes out what the C library still buffers, so its failure can mean lost data and is
  // reported. The pointer is cleared before the throw so that the file is not closed twice.
  const bool failed = std::fclose(file) != 0;
  file = nullptr;
  if (failed) throw FileError("cannot close", path);
}

// Creates the four files of the base. When a constructor throws, the object's destructor does not
// run, so the failure paths here close the files already opened themselves.
JamBaseWriter::JamBaseWriter(const std::string& basePath, const JamBaseOptions& options)
    : options_(options) {
  Output* outputs[] = {&header_, &index_, &text_};
  const char* extensions[] = {kJamHeaderExtension, kJamIndexExtension, kJamTextExtension};
  for (size_t i = 0; i < 3; ++i) {
    outputs[i]->path = BasePathWith(basePath, extensions[i]);
    outputs[i]->file = std::fopen(outputs[i]->path.c_str(), "wb");
    if (outputs[i]->file == nullptr) {
      // The error is made before the other files are closed, since fclose may change the errno it
      // reads.
      const std::runtime_error error = FileError("cannot create", outputs[i]->path);
      for (size_t k = 0; k < i; ++k) std::fclose(outputs[k]->file);
      throw error;
    }
    outputs[i]->pending.reserve(kDrainThreshold + 4096);
  }
  // The last-read file is only created, empty; the messages add nothing to it.
  const std::string lastRead = BasePathWith(basePath, kJamLastReadExtension);
  std::FILE* lastReadFile = std::fopen(lastRead.c_str(), "wb");
  if (lastReadFile == nullptr || std::fclose(lastReadFile) != 0) {
    for (Output* output : outputs) std::fclose(output->file);
    throw FileError("cannot create", lastRead);
  }
  // Room for the base header, written for real by Finish.
  const std::string placeholder(kJamBaseHeaderSize, '\0');
  // It also sets the offsets right: the first message's header lands at kJamBaseHeaderSize, the
  // offset its index record gets.
  header_.Put(placeholder.data(), placeholder.size());
}

JamBaseWriter::~JamBaseWriter() {
  if (finished_) return;
  // An exception leaving a destructor would end the program, so it is caught here.
  try {
    Finish();
  } catch (const std::exception&) {
    // Errors surface only through an explicit Finish.
  }
}

// Automatic numbers follow the position in the base, not the previous number: with baseMsgNum 1,
// messages given 0, 50, 0 get 1, 50, 3. The caller must choose explicit numbers that suit this.
uint32_t JamBaseWriter::Add(const JamMessageSpec& desc) {
  const uint32_t number = desc.number != 0 ? desc.number : options_.baseMsgNum + count_;
  // Both offsets must be taken before the Put calls, which move them. They include bytes not yet
  // written: 1,048,000 written and 500 pending give 1,048,500.
  const uint64_t headerOffset = header_.written + header_.pending.size();
  const uint64_t textOffset = text_.written + text_.pending.size();
  scratch_.clear();
  EncodeHeaderInto(desc, number, static_cast<uint32_t>(textOffset), scratch_);
  header_.Put(scratch_.data(), scratch_.size());
  text_.Put(desc.text.data(), desc.text.size());

  JamIndexRecord record;
  record.UserCRC = desc.userCrc;
  // An explicit hdrOffset misdirects the index record only; the header itself is still stored at
  // its usual place.
  record.HdrOffset = desc.hdrOffset ? static_cast<uint32_t>(*desc.hdrOffset)
                                    : static_cast<uint32_t>(headerOffset);
  uint8_t entry[kJamIndexRecordSize];
  EncodeJamIndexRecord(record, entry);
  index_.Put(entry, sizeof entry);

  ++count_;
  // Goes by the deleted flag alone; a deleted bit set directly in attribute reaches the header but
  // leaves the message counted as active.
  if (!desc.deleted) ++active_;
  return number;
}

void JamBaseWriter::Finish() {
  if (finished_) return;
  // Set before the work, so that the destructor does not try again after a Finish that threw.
  finished_ = true;
  // The pending bytes belong at the end of the file and must go out before the seek below, or they
  // would land at the start. Close then finds nothing pending and just closes the file.
  header_.Drain();
  JamBaseHeader base;
  base.DateCreated = options_.dateCreated;
  base.ModCounter = options_.modCounter;
  base.ActiveMsgs = active_;
  base.BaseMsgNum = options_.baseMsgNum;
  uint8_t bytes[kJamBaseHeaderSize];
  EncodeJamBaseHeader(base, bytes);
  if (std::fseek(header_.file, 0, SEEK_SET) != 0 ||
      std::fwrite(bytes, 1, sizeof bytes, header_.file) != sizeof bytes) {
    throw FileError("cannot write", header_.path);
  }
  header_.Close();
  index_.Close();
  text_.Close();
}

// A question and two direct answers to it, tied by msgId and replyId only. The answers are
// siblings, so a linker has to chain them to each other as well as to the question.
std::vector<JamMessageSpec> UnlinkedJamThread(uint32_t date) {
  std::vector<JamMessageSpec> messages(3);
  messages[0].msgId = "2:5020/1 00000001";
  messages[0].subject = "Question";
  messages[1].msgId = "2:5020/2 00000002";
  messages[2].msgId = "2:5020/3 00000003";
  for (size_t i = 1; i < messages.size(); ++i) {
    messages[i].replyId = messages[0].msgId;
    messages[i].subject = "Re: Question";
  }
  // One date for the whole thread, so the dates give no hint of the order.
  for (JamMessageSpec& m : messages) m.dateProcessed = m.dateWritten = date;
  return messages;
}

void WriteJamBase(const std::string& basePath, const std::vector<JamMessageSpec>& messages,
                  const JamBaseOptions& options) {
  JamBaseWriter writer(basePath, options);
  for (const JamMessageSpec& message : messages) writer.Add(message);
  // Called explicitly because the destructor would swallow the errors.
  writer.Finish();
}

std::string ReadJamFileBytes(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw FileError("cannot open", path);
  std::string bytes;
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw FileError("cannot read", path);
  return bytes;
}

namespace {

// Walks the base in index order. Entries whose header lies outside the file or does not parse are
// left out, and indexEntry keeps the original position, so the gaps can be seen. Without
// withSubfields the subfield lists stay empty and damage in them goes unnoticed.
JamReadBase ReadBase(const std::string& basePath, bool withSubfields) {
  const std::string headerPath = BasePathWith(basePath, kJamHeaderExtension);
  const std::string headers = ReadJamFileBytes(headerPath);
  const std::string index = ReadJamFileBytes(BasePathWith(basePath, kJamIndexExtension));
  const auto* h = reinterpret_cast<const uint8_t*>(headers.data());

  JamReadBase result;
  std::string err;
  if (!ParseJamBaseHeader(std::span<const uint8_t>(h, headers.size()), result.base, &err)) {
    throw std::runtime_error(headerPath + ": base header: " + err);
  }
  // Whole records only: with JAM's 8-byte records, 20 bytes of index give 2 entries.
  const size_t entries = index.size() / kJamIndexRecordSize;
  for (size_t i = 0; i < entries; ++i) {
    JamIndexRecord record;
    DecodeJamIndexRecord(reinterpret_cast<const uint8_t*>(index.data()) + i * kJamIndexRecordSize,
                         record);
    const size_t offset = record.HdrOffset;
    // The first test protects the second: for offset 3000 in a 2000-byte file the unsigned
    // subtraction would wrap to a huge number and pass.
    if (offset > headers.size() || headers.size() - offset < kJamFixedHeaderSize) continue;
    JamReadMessage message;
    message.indexEntry = static_cast<uint32_t>(i);
    message.hdrOffset = record.HdrOffset;
    if (!ParseJamHeader(std::span<const uint8_t>(h + offset, kJamFixedHeaderSize), message.header,
                        nullptr)) {
      continue;
    }
    if (!withSubfields) {
      result.messages.push_back(std::move(message));
      continue;
    }
    // Subfields, bounded by SubfieldLen and by the end of the file.
    const size_t start = offset + kJamFixedHeaderSize;
    // A negative length would become a huge size_t, so it counts as 0 and is reported as damage
    // below.
    const size_t declared =
        message.header.SubfieldLen < 0 ? 0 : static_cast<size_t>(message.header.SubfieldLen);
    // With 100 bytes declared and 60 left in the file, the walk covers 60 and the message is
    // marked damaged. The check on offset above ensures that start is not past the end.
    const size_t end = start + std::min(declared, headers.size() - start);
    message.subfieldsDamaged = message.header.SubfieldLen < 0 || end - start < declared;
    size_t pos = start;
    while (pos < end) {
      JamSubfieldHeader subfield;
      // Too few bytes for another subfield header. The subfields read so far are kept.
      if (end - pos < kJamSubfieldHeaderSize) {
        message.subfieldsDamaged = true;
        break;
      }
      DecodeJamSubfieldHeader(h + pos, subfield);
      pos += kJamSubfieldHeaderSize;
      // Compared with the bytes left rather than added to pos, so a large DatLen cannot overflow.
      // Zero is valid, and the loop still moves on by the subfield header.
      if (subfield.DatLen < 0 || static_cast<size_t>(subfield.DatLen) > end - pos) {
        message.subfieldsDamaged = true;
        break;
      }
      message.subfields.push_back(
          {subfield.LoID, subfield.HiID, headers.substr(pos, static_cast<size_t>(subfield.DatLen))});
      pos += static_cast<size_t>(subfield.DatLen);
    }
    result.messages.push_back(std::move(message));
  }
  return result;
}

}  // namespace

JamReadBase ReadJamBase(const std::string& basePath) { return ReadBase(basePath, true); }

// Keeps index order but drops deleted messages, so a position in the result need not match the
// index; use the message number.
std::vector<JamReplyFields> ReadJamReplyFields(const std::string& basePath) {
  std::vector<JamReplyFields> fields;
  for (const JamReadMessage& message : ReadBase(basePath, false).messages) {
    if (IsDeleted(message.header)) continue;
    fields.push_back({message.header.MessageNumber, message.header.ReplyTo,
                      message.header.Reply1st, message.header.ReplyNext});
  }
  return fields;
}

// Reads the base header alone, which spares loading the whole file. A short file is handed to the
// parser with the bytes it has, and the parser's refusal becomes the exception.
uint32_t ReadJamModCounter(const std::string& basePath) {
  const std::string path = BasePathWith(basePath, kJamHeaderExtension);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw FileError("cannot open", path);
  uint8_t bytes[kJamBaseHeaderSize];
  const size_t n = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  JamBaseHeader base;
  std::string err;
  if (!ParseJamBaseHeader(std::span<const uint8_t>(bytes, n), base, &err)) {
    throw std::runtime_error(path + ": base header: " + err);
  }
  return base.ModCounter;
}

}  // namespace qm::testing
