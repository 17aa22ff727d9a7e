// config_items.h -- the kinds of configuration item: each binds one key to one
// variable, reads its value from text and writes it back as text. A block
// item opens a block of further keys, ended by "END", and keeps one record
// per block.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_reader.h"

namespace qm {

// The number rule: optional blanks, then an optional sign and decimal
// digits, or "$" and one to eight hexadecimal digits (the 32-bit pattern as
// is); nothing may follow; decimal values must fit a signed 32-bit integer.
bool ParseConfigNumber(std::string_view text, int32_t& value);

// The first word (with "," "." "-" as extra delimiters) is a yes-word.
bool IsYes(std::string_view text);

class BoolItem : public ConfigItem {
 public:
  BoolItem(std::string_view name, bool* variable) : ConfigItem(name, variable) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override { return Target != nullptr; }
};

class NumberItem : public ConfigItem {
 public:
  NumberItem(std::string_view name, int32_t* variable) : ConfigItem(name, variable) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override { return Target != nullptr; }
};

// A number that may be written with "M" or "m" for the minus sign (M3 = -3),
// and is shown that way (m3).
class SignedNumberItem : public NumberItem {
 public:
  using NumberItem::NumberItem;
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
};

class StringItem : public ConfigItem {
 public:
  // maxSize counts the length byte of a short string: values keep at most
  // maxSize - 1 characters.
  StringItem(std::string_view name, std::string* variable, int32_t maxSize)
      : ConfigItem(name, variable), MaxSize(maxSize) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override;

  int32_t MaxSize;
};

// A list that every line of the key extends; "@file rest" appends each line
// of the file with the rest after it.
class StringListItem : public ConfigItem {
 public:
  StringListItem(std::string_view name, std::vector<std::string>* variable)
      : ConfigItem(name, variable) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override { return std::string(); }
  bool IsSet() const override;
};

// As StringListItem; Delta is the growth step of the list it fills.
class CollectionListItem : public StringListItem {
 public:
  CollectionListItem(std::string_view name, int32_t delta, std::vector<std::string>* variable)
      : StringListItem(name, variable), Delta(delta) {}
  int32_t Delta;
};

// One word of Words; the variable holds its 0-based position.
class ChoiceItem : public ConfigItem {
 public:
  ChoiceItem(std::string_view name, std::vector<std::string> words, int32_t* variable)
      : ConfigItem(name, variable), Words(std::move(words)) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override { return Target != nullptr; }

  std::vector<std::string> Words;
};

// A set of words of Words; bit i stands for word i. A value ending in "+"
// adds to the set instead of replacing it.
class FlagSetItem : public ConfigItem {
 public:
  FlagSetItem(std::string_view name, std::vector<std::string> words, uint32_t* variable)
      : ConfigItem(name, variable), Words(std::move(words)) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override { return Target != nullptr; }

  std::vector<std::string> Words;
};

// Up to three digits naming bits 0..7; an "8" among them shows that the
// digits count from 1 to 8 instead of 0 to 7.
class DigitSetItem : public ConfigItem {
 public:
  DigitSetItem(std::string_view name, uint32_t* variable) : ConfigItem(name, variable) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override { return Target != nullptr; }
};

// "END": stops the Run of a block. It is the last item of a block's
// sub-item set; ShareCount is the number of block items beyond the first
// that share that set.
class EndItem : public ConfigItem {
 public:
  EndItem() : ConfigItem("END", nullptr) {}
  uint8_t Parse(ConfigFile&, ConfigReader&, const std::string&) override { return kParseStop; }
  std::string Format() const override { return std::string(); }
  bool IsSet() const override { return true; }

  int32_t ShareCount = 0;
};

// The records a block item fills: a template to copy at the start of every
// block, and the list the finished records are appended to.
class BlockRecords {
 public:
  virtual ~BlockRecords() = default;
  virtual const void* Template() const = 0;
  virtual size_t RecordSize() const = 0;
  // A fresh record, a copy of the template as it is now.
  virtual void* NewRecord() = 0;
  // Appends a copy of the fresh record to the list and releases it.
  virtual void StoreRecord() = 0;
  virtual size_t Count() const = 0;
};

template <class Record>
class RecordList : public BlockRecords {
 public:
  RecordList(std::vector<Record>* records, Record* templateRecord)
      : records_(records), template_(templateRecord) {}
  const void* Template() const override { return template_; }
  size_t RecordSize() const override { return sizeof(Record); }
  void* NewRecord() override { return &fresh_.emplace(*template_); }
  void StoreRecord() override {
    if (fresh_) records_->push_back(*fresh_);
    fresh_.reset();
  }
  size_t Count() const override { return records_->size(); }

 private:
  std::vector<Record>* records_;
  Record* template_;
  std::optional<Record> fresh_;
};

class BlockItem : public ConfigItem {
 public:
  // subItems must hold every key of the block; it is shared by every block
  // item made with it and released with the last of them.
  BlockItem(std::string_view name, ItemSet* subItems, std::unique_ptr<BlockRecords> records);
  ~BlockItem() override;
  // The text on the key's own line is ignored; the lines up to "END" fill a
  // copy of the template, which is then appended to the records.
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override { return std::string(); }
  bool IsSet() const override { return Records->Count() > 0; }

  ItemSet* SubItems;
  std::unique_ptr<BlockRecords> Records;
  std::string WrittenName;  // the key as registered, for error reports
};

// Constructors: each creates one item and appends it to set; nothing is
// created when set is null.
void AddBool(ItemSet* set, std::string_view name, bool* variable);
void AddNumber(ItemSet* set, std::string_view name, int32_t* variable);
void AddSignedNumber(ItemSet* set, std::string_view name, int32_t* variable);
void AddString(ItemSet* set, std::string_view name, std::string* variable);
void AddStringList(ItemSet* set, std::string_view name, std::vector<std::string>* variable);
void AddCollectionList(ItemSet* set, std::string_view name, int32_t delta,
                       std::vector<std::string>* variable);
void AddChoice(ItemSet* set, std::string_view name, std::vector<std::string> words,
               int32_t* variable);
void AddFlagSet(ItemSet* set, std::string_view name, std::vector<std::string> words,
                uint32_t* variable);
void AddDigitSet(ItemSet* set, std::string_view name, uint32_t* variable);

// Makes a block item. The first block item made with a sub-item set takes
// that set over (subItems null: a new empty set) and adds its "END"; the
// targets of the sub-items then become offsets into the template record.
void AddBlockItem(ItemSet* set, std::string_view name, ItemSet* subItems,
                  std::unique_ptr<BlockRecords> records);

template <class Record>
void AddBlock(ItemSet* set, std::string_view name, ItemSet* subItems,
              std::vector<Record>* records, Record* templateRecord) {
  if (set == nullptr) return;
  AddBlockItem(set, name, subItems, std::make_unique<RecordList<Record>>(records, templateRecord));
}

}  // namespace qm
