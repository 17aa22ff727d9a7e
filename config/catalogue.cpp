// catalogue.cpp -- loads quillmar.lng and fetches its texts by number.
// The whole file (at most about 320 KB by its format) is read at Init; every
// text is read inside that image, so damaged offsets cannot reach outside it.
#include "config/catalogue.h"

#include <cstdio>

#include "config/catalogue_format.h"
#include "support/buffered_file.h"
#include "support/endian.h"

namespace qm {

namespace {

void WriteConsoleLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

bool Catalogue::Init(const std::string& path) {
  Close();
  fileName_ = path;

  BufferedFile file;
  if (!file.Open(kOpenReadShared, path, 1, 2048).Ok()) {
    WriteConsoleLine("Can't open file [" + path + "]");
    return false;
  }
  int64_t size = file.Size();
  if (size < static_cast<int64_t>(kCatalogueHeaderSize)) {
    file.Close();
    WriteConsoleLine("Invalid FileSize: " + std::to_string(size));
    return false;
  }
  uint8_t header[kCatalogueHeaderSize];
  file.Read(header, kCatalogueSignatureSize);
  std::string_view signature(reinterpret_cast<const char*>(header), kCatalogueSignatureSize);
  if (signature != kCatalogueSignature) {
    file.Close();
    WriteConsoleLine("Signature not found! [" + std::string(signature) + "]");
    return false;
  }
  file.Read(header + kCatalogueSignatureSize, kCatalogueHeaderSize - kCatalogueSignatureSize);
  uint16_t count = GetU16LE(header + kCatalogueCountOffset);
  uint16_t dataSize = GetU16LE(header + kCatalogueDataSizeOffset);
  if (size != static_cast<int64_t>(kCatalogueHeaderSize + kCatalogueEntrySize * count + dataSize)) {
    file.Close();
    WriteConsoleLine("Broken file! Elems=" + std::to_string(count) +
                     ", DataSize=" + std::to_string(dataSize));
    return false;
  }

  image_.assign(header, header + kCatalogueHeaderSize);
  image_.resize(static_cast<size_t>(size));
  int64_t rest = size - static_cast<int64_t>(kCatalogueHeaderSize);
  file.Read(image_.data() + kCatalogueHeaderSize, rest);  // a file cut meanwhile leaves zeros
  file.Close();

  count_ = count;
  lookup_.clear();
  lookup_.reserve(count);
  for (size_t i = 0; i < count_; ++i) lookup_.emplace(EntryNumber(i), EntryOffset(i));
  loaded_ = true;
  return true;
}

void Catalogue::Close() {
  loaded_ = false;
  image_.clear();
  image_.shrink_to_fit();
  count_ = 0;
  lookup_.clear();
}

uint16_t Catalogue::EntryNumber(size_t i) const {
  return GetU16LE(image_.data() + kCatalogueHeaderSize + kCatalogueEntrySize * i);
}

uint16_t Catalogue::EntryOffset(size_t i) const {
  return GetU16LE(image_.data() + kCatalogueHeaderSize + kCatalogueEntrySize * i + 2);
}

// The length-prefixed text at data offset `offset` (1 = first byte of the
// data area). Offset 0 points at the byte before the data area, as the format
// reads; a text running past the end of the file is cut there.
std::string Catalogue::TextAt(uint16_t offset) const {
  size_t position = kCatalogueHeaderSize + kCatalogueEntrySize * count_ + offset;
  if (position == 0 || position > image_.size()) return std::string();
  --position;
  size_t length = image_[position];
  size_t first = position + 1;
  if (first + length > image_.size()) length = image_.size() - first;
  return std::string(reinterpret_cast<const char*>(image_.data()) + first, length);
}

std::string Catalogue::EntryText(size_t i) const { return TextAt(EntryOffset(i)); }

std::string Catalogue::GetMessage(int32_t number) const {
  if (!loaded_) return std::string();
  auto it = lookup_.find(static_cast<uint16_t>(number));
  if (it == lookup_.end()) return std::string();
  return TextAt(it->second);
}

}  // namespace qm
