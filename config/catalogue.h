// catalogue.h -- the message catalogue: every user-visible text and most
// configuration key names, fetched by number. Nothing in the program depends
// on the wording or on the key names a catalogue brings.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/messages.h"

namespace qm {

class Catalogue {
 public:
  // Loads the catalogue file. On failure one of the loader's four lines
  // ("Can't open file [", "Invalid FileSize: ", "Signature not found! [",
  // "Broken file! Elems=") is written to standard output and false returned.
  bool Init(const std::string& path);
  // The text of message number (compared as a 16-bit value); the first index
  // entry of that number wins; the empty text when there is none or when no
  // catalogue is loaded.
  std::string GetMessage(int32_t number) const;
  std::string GetMessage(Message message) const { return GetMessage(MessageNumber(message)); }
  // Forgets the catalogue; GetMessage gives empty texts afterwards.
  void Close();
  void Done() { Close(); }

  bool Loaded() const { return loaded_; }
  const std::string& FileName() const { return fileName_; }
  // The index in file order, for tools that list a catalogue.
  size_t EntryCount() const { return count_; }
  uint16_t EntryNumber(size_t i) const;
  std::string EntryText(size_t i) const;

 private:
  uint16_t EntryOffset(size_t i) const;
  std::string TextAt(uint16_t offset) const;

  bool loaded_ = false;
  std::string fileName_;
  std::vector<uint8_t> image_;                     // the whole file
  size_t count_ = 0;
  std::unordered_map<uint16_t, uint16_t> lookup_;  // number -> offset of its first entry
};

}  // namespace qm
