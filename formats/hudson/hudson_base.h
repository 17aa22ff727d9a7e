// hudson_base.h -- one Hudson (or Goldbase) message base as a run sees it:
// the headers of all boards read once into memory and judged record by
// record, the text file for reading kludges, the shared lock on MSGINFO,
// and the one write the linker makes: the ReplyTo and SeeAlso words of a
// header, in place, after the header was read again under the lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/hudson/hudson_format.h"
#include "support/buffered_file.h"

namespace qm {

// A live message of the base.
struct HudsonMessage {
  uint32_t record = 0;     // header record (0-based), the same in MSGIDX and MSGTOIDX
  uint32_t number = 0;
  uint16_t board = 0;
  uint32_t startRec = 0;
  uint16_t numRecs = 0;
  uint32_t replyTo = 0;    // as stored
  uint32_t seeAlso = 0;
  int64_t date = 0;        // local seconds since 1970; 0 when the header holds none
};

// Something wrong with the base found while it was read.
enum class HudsonProblemKind {
  kCountsDiffer,   // MSGIDX and MSGHDR hold different record counts
  kDamaged,        // a record that cannot be linked (text names field and offset)
  kIndexDiffers,   // index entry and header disagree (the header holds)
  kRepeatedNumber, // a record of a board carries the number of an earlier one
};
struct HudsonProblem {
  HudsonProblemKind kind;
  uint16_t board = 0;      // the header's board (0 when the problem is the base's)
  uint32_t record = 0;
  std::string text;
  bool reported = false;   // a run reports each problem once
};

class HudsonBase {
 public:
  HudsonBase() = default;
  HudsonBase(const HudsonBase&) = delete;
  HudsonBase& operator=(const HudsonBase&) = delete;
  ~HudsonBase();

  // Opens the base in folder (with a trailing separator or without) and
  // reads MSGIDX and MSGHDR whole. False when a file cannot be opened or
  // MSGINFO is shorter than its record: `err` then names the file and why.
  bool Open(const std::string& folder, HudsonLayout layout, std::string& err);
  void Close();

  HudsonLayout Layout() const { return layout_; }
  const HudsonGeometry& Geometry() const { return GeometryOf(layout_); }
  const std::string& Folder() const { return folder_; }
  std::string FileName(const char* name) const { return HudsonFileName(layout_, name); }

  // The live messages of all boards, in record order; the problems found.
  const std::vector<HudsonMessage>& Messages() const { return messages_; }
  const std::vector<HudsonProblem>& Problems() const { return problems_; }
  std::vector<HudsonProblem>& Problems() { return problems_; }
  // The live messages of one board, in record order (indexes into Messages()).
  std::vector<int32_t> BoardMessages(uint16_t board) const;
  // The header bytes of a record as read (Geometry().headerSize bytes).
  const uint8_t* HeaderBytes(uint32_t record) const {
    return headers_.data() + static_cast<size_t>(record) * Geometry().headerSize;
  }
  // The live message whose header is `record`, or -1.
  int32_t FindRecord(uint32_t record) const;

  // Reads the message's text records into `records` (at most maxRecords of
  // them; the header was checked to lie inside MSGTXT when the base was
  // read). False when the file ended before them (it shrank since).
  bool ReadText(const HudsonMessage& message, uint16_t maxRecords, std::vector<uint8_t>& records);

  // The shared lock (one byte of MSGINFO at Geometry().lockOffset), tried
  // until `patience` has passed. Under it MSGINFO is read again; false also
  // when it no longer holds a whole record (`err` says so).
  bool Lock(std::chrono::milliseconds patience, std::string& err);
  void Unlock();
  bool Locked() const { return locked_; }

  // The file the links are written through (opened for writing on first
  // use; MSGINFO's when MSGHDR cannot be opened so, which the lock then
  // reports).
  BufferedFile& HeaderFile();

  enum class WriteResult { kWritten, kUnchanged, kChanged };
  // Under the lock: reads the message's header again; when it still holds
  // the message (number, board, not deleted) writes ReplyTo and SeeAlso (and
  // nothing else) where they differ; a field without a value keeps what the
  // header holds. kChanged when the header no longer holds the message:
  // nothing is written.
  WriteResult WriteLinks(const HudsonMessage& message, std::optional<uint32_t> replyTo,
                         std::optional<uint32_t> seeAlso);
  // Writes what was written to the system; called before Unlock.
  void Flush();
  const std::string& HeaderPath() const { return headerPath_; }

 private:
  bool OpenHeaderForWriting();
  void Judge(std::vector<uint8_t>& index, int64_t indexRecords, int64_t headerRecords,
             int64_t textRecords);

  HudsonLayout layout_ = HudsonLayout::kHudson;
  std::string folder_;
  std::string headerPath_;
  BufferedFile info_;     // read/write: it carries the lock
  BufferedFile text_;
  BufferedFile header_;   // read/write while the lock is held
  std::vector<uint8_t> headers_;
  std::vector<HudsonMessage> messages_;
  std::vector<HudsonProblem> problems_;
  bool locked_ = false;
};

}  // namespace qm
