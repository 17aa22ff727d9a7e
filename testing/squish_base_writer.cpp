// squish_base_writer.cpp -- Squish fixture bases written through large
// buffers, and a plain reader of their link fields.
#include "testing/squish_base_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/endian.h"
#include "testing/jam_base_writer.h"  // ReadJamFileBytes

namespace qm::testing {

namespace {

// Put collects this many bytes (1 MiB) before Drain hands them to fwrite.
constexpr size_t kDrainThreshold = 1 << 20;

// Reads errno, so it has to be called right after the failing call, before anything else can
// change it.
std::runtime_error FileError(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

void CopyText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  // At most size - 1 bytes are copied, so a text that is too long is cut and the field still ends
  // in a NUL. The size must not be zero.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

void AppendKludge(std::string& out, const char* keyword, const std::string& value) {
  if (value.empty()) return;
  out += static_cast<char>(kSquishKludgeMark);
  out += keyword;
  out += value;
}

}  // namespace

// Each character shifts the hash by four bits. Bits that reach the top nibble are folded back into
// bits 4 to 7, and the last mask clears bit 31. "All" is hashed as "all": 0x61, then 0x610 + 0x6C
// = 0x67C, then 0x67C0 + 0x6C = 0x682C.
uint32_t SquishToNameHash(const std::string& name) {
  uint32_t hash = 0;
  for (unsigned char c : name) {
    hash = (hash << 4) + static_cast<uint32_t>(std::tolower(c));
    const uint32_t high = hash & 0xF0000000u;
    if (high != 0) hash = (hash | (high >> 24)) | high;
  }
  return hash & 0x7FFFFFFFu;
}

void AppendSquishFrame(const SquishMessageSpec& desc, uint32_t umsgid, std::string& out) {
  // `out` may already hold other frames, so positions are counted from here.
  const size_t start = out.size();
  // Room for the two headers, encoded once the control information's size is known.
  out.append(kSquishFrameHeaderSize + kSquishXmsgSize, '\0');
  AppendKludge(out, "MSGID: ", desc.msgId);
  AppendKludge(out, "REPLY: ", desc.replyId);
  AppendKludge(out, "RFC-Message-ID: ", desc.rfcMessageId);
  AppendKludge(out, "RFC-References: ", desc.rfcReferences);
  AppendKludge(out, "RFC-In-Reply-To: ", desc.rfcInReplyTo);
  out += desc.extraControl;
  out += '\0';
  // The control length includes the closing NUL: with only the msgId "2:5020/1 00000001" it is 1 +
  // 7 + 17 + 1 = 26.
  const uint32_t clen =
      static_cast<uint32_t>(out.size() - start - kSquishFrameHeaderSize - kSquishXmsgSize);
  out += desc.text;
  out.append(desc.slack, '\0');

  SquishXmsg xmsg;
  CopyText(xmsg.from, sizeof xmsg.from, desc.from);
  CopyText(xmsg.to, sizeof xmsg.to, desc.to);
  CopyText(xmsg.subject, sizeof xmsg.subject, desc.subject);
  xmsg.orig = {2, 5020, 1, 0};
  xmsg.dest = {2, 5020, 2, 0};
  xmsg.date_written = desc.dateWritten != 0 ? SquishStampOf(desc.dateWritten) : SquishStamp{};
  xmsg.date_arrived = xmsg.date_written;
  xmsg.replyto = desc.replyTo;
  std::copy(desc.replies.begin(), desc.replies.end(), xmsg.replies);
  xmsg.umsgid = umsgid;

  SquishFrameHeader frame;
  frame.id = desc.frameId.value_or(kSquishFrameId);
  // The lengths come from the real control size even when desc.clen stores another. With 26
  // control bytes, 6 of text and 10 of slack, msg_length is the XMSG size plus 32 and frame_length
  // 10 more.
  frame.msg_length = static_cast<uint32_t>(kSquishXmsgSize + clen + desc.text.size());
  frame.frame_length = frame.msg_length + desc.slack;
  frame.clen = desc.clen.value_or(clen);
  // An explicit frame type changes only the stored field; which chain the frame joins, and whether
  // it is indexed, still depends on `deleted`.
  frame.frame_type =
      desc.frameType.value_or(desc.deleted ? kSquishFrameFree : kSquishFrameNormal);
  // The pointer is taken after the last append, since growing the string may move its bytes.
  auto* bytes = reinterpret_cast<uint8_t*>(out.data() + start);
  EncodeSquishFrameHeader(frame, bytes);
  EncodeSquishXmsg(xmsg, bytes + kSquishFrameHeaderSize);
}

SquishBaseWriter::SquishBaseWriter(const std::string& basePath, const SquishBaseOptions& options)
    : dataPath_(basePath + "." + kSquishDataExtension),
      indexPath_(basePath + "." + kSquishIndexExtension),
      options_(options),
      nextUid_(options.firstUid) {
  data_ = std::fopen(dataPath_.c_str(), "w+b");
  if (data_ == nullptr) throw FileError("cannot create", dataPath_);
  // The extra 4096 bytes let a message run past the threshold without a reallocation in the usual
  // case.
  pending_.reserve(kDrainThreshold + 4096);
  // Room for the base header, written for real by Finish.
  const std::string placeholder(kSquishBaseHeaderSize, '\0');
  // Because of this block no frame can lie at offset 0, which leaves 0 free to mean "no frame" in
  // the chains.
  Put(placeholder.data(), placeholder.size());
}

SquishBaseWriter::~SquishBaseWriter() {
  // Finish sets the flag before it does anything, so a Finish that threw is not started again
  // here.
  if (finished_) return;
  try {
    Finish();
  } catch (const std::exception&) {
    // Errors surface only through an explicit Finish.
  }
}

void SquishBaseWriter::Put(const void* bytes, size_t size) {
  pending_.append(static_cast<const char*>(bytes), size);
  if (pending_.size() >= kDrainThreshold) Drain();
}

void SquishBaseWriter::Drain() {
  if (pending_.empty()) return;
  if (std::fwrite(pending_.data(), 1, pending_.size(), data_) != pending_.size()) {
    throw FileError("cannot write", dataPath_);
  }
  // written_ counts drained bytes only; the next frame's offset is written_ plus the size of
  // pending_.
  written_ += pending_.size();
  pending_.clear();
}

uint32_t SquishBaseWriter::Add(const SquishMessageSpec& desc) {
  const uint32_t umsgid = desc.umsgid != 0 ? desc.umsgid : nextUid_;
  // A given UMSGID moves the counter forward but not back: after 10 the next automatic one is 11,
  // and a later explicit 3 leaves it at 11.
  nextUid_ = std::max(nextUid_, umsgid + 1);
  // Must be taken before Put, which adds the frame and may drain the buffer.
  const uint32_t offset = static_cast<uint32_t>(written_ + pending_.size());
  scratch_.clear();
  AppendSquishFrame(desc, umsgid, scratch_);
  Put(scratch_.data(), scratch_.size());

  // Deleted messages are recorded as well, because Finish needs their offsets for the free chain,
  // but they get no index entry.
  frames_.push_back({offset, desc.deleted});
  if (!desc.deleted) {
    index_.push_back({desc.indexOfs.value_or(offset), umsgid, SquishToNameHash(desc.to)});
  }
  return umsgid;
}

void SquishBaseWriter::Finish() {
  if (finished_) return;
  finished_ = true;
  // The buffered frames must be in the file before their links can be patched, and only then is
  // written_ the full data size used for end_frame.
  Drain();

  // The two frame chains: messages and free frames, each in file order.
  SquishBaseHeader base;
  // The last offset seen in the message chain (0) and in the free chain (1); zero while that chain
  // is still empty.
  uint32_t previous[2] = {0, 0};
  for (size_t i = 0; i < frames_.size(); ++i) {
    const Frame& frame = frames_[i];
    const int chain = frame.free ? 1 : 0;
    uint32_t next = 0;
    // The next frame of the same kind may lie behind others. For message A, free B, message C: A's
    // next is C, B has neither neighbour, and C's previous is A.
    for (size_t k = i + 1; k < frames_.size(); ++k) {
      if (frames_[k].free == frame.free) {
        next = frames_[k].offset;
        break;
      }
    }
    uint8_t links[8];
    // Next and previous lie side by side in the frame header, so one write of eight bytes sets
    // both.
    PutU32LE(links, next);
    PutU32LE(links + 4, previous[chain]);
    if (std::fseek(data_, static_cast<long>(frame.offset + kSquishFrameNextOffset), SEEK_SET) != 0 ||
        std::fwrite(links, 1, sizeof links, data_) != sizeof links) {
      throw FileError("cannot write", dataPath_);
    }
    // No predecessor means this frame is the head of its chain. The tail is overwritten on each
    // round, so the last frame of the kind remains.
    if (previous[chain] == 0) (frame.free ? base.free_frame : base.begin_frame) = frame.offset;
    (frame.free ? base.last_free_frame : base.last_frame) = frame.offset;
    previous[chain] = frame.offset;
  }

  // Only indexed messages count; free frames do not.
  base.num_msg = base.high_msg = base.high_water = static_cast<uint32_t>(index_.size());
  // The UMSGID the next message would get: three messages starting at 5 leave 8 here, even if one
  // was deleted.
  base.uid = nextUid_;
  base.end_frame = static_cast<uint32_t>(written_);
  std::strcpy(base.base, "TEST");
  uint8_t header[kSquishBaseHeaderSize];
  EncodeSquishBaseHeader(base, header);
  if (std::fseek(data_, 0, SEEK_SET) != 0 ||
      std::fwrite(header, 1, sizeof header, data_) != sizeof header) {
    throw FileError("cannot write", dataPath_);
  }
  // fclose writes out what stdio still buffers, so an error here can mean lost data and is thrown
  // like a failed write.
  const bool failed = std::fclose(data_) != 0;
  data_ = nullptr;
  if (failed) throw FileError("cannot close", dataPath_);

  std::FILE* index = std::fopen(indexPath_.c_str(), "wb");
  if (index == nullptr) throw FileError("cannot create", indexPath_);
  std::string bytes;
  bytes.reserve(index_.size() * kSquishIndexRecordSize);
  for (size_t i = 0; i < index_.size(); ++i) {
    // indexOrder holds positions in index_, deleted messages not counted: {1, 0} writes the second
    // entry first. at() throws std::out_of_range when the list is too short or names a missing
    // entry.
    const size_t which = options_.indexOrder.empty() ? i : options_.indexOrder.at(i);
    uint8_t entry[kSquishIndexRecordSize];
    EncodeSquishIndexRecord(index_.at(which), entry);
    bytes.append(reinterpret_cast<const char*>(entry), sizeof entry);
  }
  const bool writeFailed = std::fwrite(bytes.data(), 1, bytes.size(), index) != bytes.size();
  // fclose stands first in the condition so that the file is closed even after a failed write.
  if (std::fclose(index) != 0 || writeFailed) throw FileError("cannot write", indexPath_);
}

void WriteSquishBase(const std::string& basePath, const std::vector<SquishMessageSpec>& messages,
                     const SquishBaseOptions& options) {
  SquishBaseWriter writer(basePath, options);
  for (const SquishMessageSpec& message : messages) writer.Add(message);
  // Called explicitly because the destructor would swallow the errors.
  writer.Finish();
}

std::vector<SquishMessageSpec> UnlinkedSquishThread(int64_t date) {
  std::vector<SquishMessageSpec> messages(3);
  messages[0].msgId = "2:5020/1 00000001";
  messages[0].subject = "Question";
  messages[1].msgId = "2:5020/2 00000002";
  messages[2].msgId = "2:5020/3 00000003";
  for (size_t i = 1; i < messages.size(); ++i) {
    messages[i].replyId = messages[0].msgId;
    messages[i].subject = "Re: Question";
  }
  for (SquishMessageSpec& m : messages) m.dateWritten = date;
  return messages;
}

std::vector<SquishLinks> ReadSquishLinks(const std::string& basePath) {
  const std::string data = ReadJamFileBytes(basePath + "." + kSquishDataExtension);
  const std::string index = ReadJamFileBytes(basePath + "." + kSquishIndexExtension);
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<SquishLinks> links;
  // An incomplete record at the end of the index is ignored.
  for (size_t at = 0; at + kSquishIndexRecordSize <= index.size(); at += kSquishIndexRecordSize) {
    SquishIndexRecord record;
    DecodeSquishIndexRecord(reinterpret_cast<const uint8_t*>(index.data()) + at, record);
    // Widened to 64 bits so that adding the header size to a damaged offset near 4 GiB cannot wrap
    // around and pass the check.
    const int64_t offset = record.ofs;
    SquishFrameHeader frame;
    // The bounds check has to come first: the span after it covers header bytes that must lie
    // inside the data. Entries failing either test are left out, so the result can be shorter than
    // the index.
    if (offset + static_cast<int64_t>(kSquishFrameHeaderSize) > static_cast<int64_t>(data.size()) ||
        !ParseSquishMessageFrame(std::span<const uint8_t>(d + offset, kSquishFrameHeaderSize),
                                 offset, static_cast<int64_t>(data.size()), frame, nullptr)) {
      continue;
    }
    SquishXmsg xmsg;
    DecodeSquishXmsg(d + offset + kSquishFrameHeaderSize, xmsg);
    SquishLinks entry;
    entry.umsgid = record.umsgid;
    entry.replyTo = xmsg.replyto;
    std::copy(std::begin(xmsg.replies), std::end(xmsg.replies), entry.replies.begin());
    links.push_back(entry);
  }
  return links;
}

std::string DescribeSquishLinks(const std::vector<SquishLinks>& links) {
  std::string out;
  for (const SquishLinks& link : links) {
    if (!out.empty()) out += ' ';
    out += std::to_string(link.umsgid) + ">" + std::to_string(link.replyTo);
    // Only zeros after the last used slot are dropped; one in between stays visible. Replies 0, 9,
    // 0 of message 4 with no parent give "4>0:0,9".
    size_t used = link.replies.size();
    while (used > 0 && link.replies[used - 1] == 0) --used;
    for (size_t i = 0; i < used; ++i) {
      out += (i == 0 ? ":" : ",") + std::to_string(link.replies[i]);
    }
  }
  return out;
}

}  // namespace qm::testing
