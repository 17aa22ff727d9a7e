// thread_bases.h -- the reply fields and identifiers of every message of a
// JAM base, a Squish base, a *.MSG directory or one board of a Hudson base,
// read whole for qmthreads.
// Damaged entries are counted and noted, never followed outside the files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/squish/squish_format.h"

namespace qm::threads {

enum class Format { kJam, kMsg, kSquish, kHudson };

struct Message {
  uint32_t number = 0;     // Squish: the UMSGID
  std::string subject;
  std::string msgId;
  std::string replyId;
  uint32_t replyTo = 0;
  uint32_t reply1st = 0;   // JAM only
  uint32_t replyNext = 0;  // JAM: next sibling; *.MSG, Hudson (SeeAlso): next in the chain
  std::array<uint32_t, kSquishReplyCount> replies{};  // Squish only
};

struct Base {
  Format format = Format::kJam;
  std::vector<Message> messages;  // sorted by number
  std::unordered_map<uint32_t, size_t> byNumber;
  std::unordered_map<uint32_t, std::vector<size_t>> answers;  // Squish: by replyto
  size_t skipped = 0;             // deleted, damaged or unreadable entries
  std::vector<std::string> notes;
};

// Reads the base at path: "BOARD,FOLDER" (a board number of 1..500, a comma
// and a folder that exists) is that board of the Hudson base in the folder
// (201..500: its Goldbase); a directory is a *.MSG base; a path whose .sqd
// file exists (any extension of the base given or none) a Squish base;
// anything else a JAM base. Messages are then sorted by number. False, with
// the reason on standard error, when the base cannot be read.
bool ReadBase(const std::string& path, Base& base);

const char* FormatName(Format format);

}  // namespace qm::threads
