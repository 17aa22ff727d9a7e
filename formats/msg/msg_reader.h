// msg_reader.h -- finding the message files of a *.MSG directory, and reading
// and rewriting single stored messages. A message costs one open, one read
// and one close where its kludges fit into the first window; nothing is
// allocated per message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/msg/msg_area.h"
#include "formats/msg/msg_format.h"
#include "support/file_system.h"

namespace qm {

// Lists directory + "*.msg" (files only, any case) into files.names and one
// entry per name whose part before the first "." reads as a number other
// than -1, in the order found.
void ScanMsgDirectory(const std::string& directory, MsgDirectory& files);

// Sorts the entries by number and keeps each number once. Every number is
// read from the file "<number>.msg" (matched exactly, else in any case);
// an entry whose number has no such file keeps nameIndex -1.
void SortMsgDirectory(MsgDirectory& files);

// One stored message file, read through a window that the object keeps for
// all the files it opens. I/O errors after a successful open throw
// FatalError; a failed open is an ordinary result.
class MsgFile {
 public:
  static constexpr size_t kWindowSize = 4096;
  static constexpr size_t kMaxLineLength = 254;

  MsgFile();
  ~MsgFile();
  MsgFile(const MsgFile&) = delete;
  MsgFile& operator=(const MsgFile&) = delete;

  // Opens the file with deny none sharing; not Ok when it cannot be opened
  // (a missing file, a directory).
  fs::OpenStatus Open(const std::string& nativePath, bool forWriting);
  void Close();
  bool IsOpen() const { return handle_.IsOpen(); }

  // Reads the header from the start of the file and leaves the position
  // behind it; false when the file is shorter than a header.
  bool ReadHeader(uint8_t* header);
  // Writes a header over the file's first kMsgHeaderSize bytes.
  void WriteHeader(const uint8_t* header);

  // Text lines as the program's line files read them: LF, CR LF or a lone
  // CR end a line; after 254 characters the line ends at once and the rest
  // comes as the next line (LongLine() then tells). Empty at the end.
  std::string_view ReadLine();
  bool LongLine() const { return longLine_; }
  bool AtEnd();
  // Moves the read position back by count bytes (not before the start).
  void MoveBack(size_t count);

 private:
  int Byte();  // the byte at the position, advancing it; -1 at the end
  void Fill(int64_t at);

  fs::Handle handle_ = fs::kNoHandle;
  std::string path_;
  int64_t size_ = 0;  // the file's size when it was opened
  std::unique_ptr<uint8_t[]> window_;
  int64_t windowStart_ = 0;
  int64_t windowFilled_ = 0;
  int64_t position_ = 0;
  int64_t knownEnd_ = -1;  // the file's size once a read has come up short
  char line_[kMaxLineLength];
  size_t lineLength_ = 0;
  bool longLine_ = false;
};

// The subject field of a header: the bytes up to the first NUL, at most 72.
std::string_view HeaderSubject(const uint8_t* header);

// Reads the messages of area.files into area.messages / area.rfc (reply
// identifiers) or area.subjects (subject mode), within the memory budget and
// the context's "/msgtolink" limit. Returns kDone, kNoMemory (memory ran
// out) or kEscape.
LinkOutcome ReadMsgMessages(MsgArea& area);

}  // namespace qm
