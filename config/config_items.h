// config_items.h -- the kinds of configuration item: each binds one key to one
// variable, reads its value from text and writes it back as text. A block
// item opens a block of further keys, ended by "END", and keeps one record
// per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// Where an item's value lives: a variable of its own, or a member of the
// record a block is filling, reached through that block's keys. A binding to
// nothing (or to a block member while no block is read) has no variable:
// every Parse of its item rejects.
template <class T>
class Binding {
 public:
  Binding() = default;
  Binding(std::nullptr_t) {}
  Binding(T* variable) : variable_(variable) {}
  explicit Binding(std::function<T*()> locate) : locate_(std::move(locate)) {}

  T* Get() const { return locate_ ? locate_() : variable_; }

 private:
  T* variable_ = nullptr;
  std::function<T*()> locate_;
};

class BoolItem : public ConfigItem {
 public:
  BoolItem(std::string_view name, Binding<bool> variable)
      : ConfigItem(name), Variable(std::move(variable)) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override { return Variable.Get() != nullptr; }

  Binding<bool> Variable;
};

class NumberItem : public ConfigItem {
 public:
  NumberItem(std::string_view name, Binding<int32_t> variable)
      : ConfigItem(name), Variable(std::move(variable)) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override { return Variable.Get() != nullptr; }

  Binding<int32_t> Variable;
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
  StringItem(std::string_view name, Binding<std::string> variable, int32_t maxSize)
      : ConfigItem(name), Variable(std::move(variable)), MaxSize(maxSize) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override;

  Binding<std::string> Variable;
  int32_t MaxSize;
};

// A list that every line of the key extends; "@file rest" appends each line
// of the file with the rest after it.
class StringListItem : public ConfigItem {
 public:
  StringListItem(std::string_view name, Binding<std::vector<std::string>> variable)
      : ConfigItem(name), Variable(std::move(variable)) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override { return std::string(); }
  bool IsSet() const override;

  Binding<std::vector<std::string>> Variable;
};

// As StringListItem; Delta is the growth step of the list it fills.
class CollectionListItem : public StringListItem {
 public:
  CollectionListItem(std::string_view name, int32_t delta,
                     Binding<std::vector<std::string>> variable)
      : StringListItem(name, std::move(variable)), Delta(delta) {}
  int32_t Delta;
};

// One word of Words; the variable holds its 0-based position.
class ChoiceItem : public ConfigItem {
 public:
  ChoiceItem(std::string_view name, std::vector<std::string> words, Binding<int32_t> variable)
      : ConfigItem(name), Variable(std::move(variable)), Words(std::move(words)) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override { return Variable.Get() != nullptr; }

  Binding<int32_t> Variable;
  std::vector<std::string> Words;
};

// A set of words of Words; bit i stands for word i. A value ending in "+"
// adds to the set instead of replacing it.
class FlagSetItem : public ConfigItem {
 public:
  FlagSetItem(std::string_view name, std::vector<std::string> words, Binding<uint32_t> variable)
      : ConfigItem(name), Variable(std::move(variable)), Words(std::move(words)) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override { return Variable.Get() != nullptr; }

  Binding<uint32_t> Variable;
  std::vector<std::string> Words;
};

// Up to three digits naming bits 0..7; an "8" among them shows that the
// digits count from 1 to 8 instead of 0 to 7.
class DigitSetItem : public ConfigItem {
 public:
  DigitSetItem(std::string_view name, Binding<uint32_t> variable)
      : ConfigItem(name), Variable(std::move(variable)) {}
  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) override;
  std::string Format() const override;
  bool IsSet() const override { return Variable.Get() != nullptr; }

  Binding<uint32_t> Variable;
};

// "END": stops the Run of a block.
class EndItem : public ConfigItem {
 public:
  EndItem() : ConfigItem("END") {}
  uint8_t Parse(ConfigFile&, ConfigReader&, const std::string&) override { return kParseStop; }
  std::string Format() const override { return std::string(); }
  bool IsSet() const override { return true; }
};

// The keys of a block and the record they fill while a block is read (none
// otherwise). Keys bound with Member write into that record. Shared by every
// block item made with it; "END" is added by the first of them, so every key
// must be in Items before then.
template <class Record>
class BlockKeys {
 public:
  BlockKeys() = default;
  BlockKeys(const BlockKeys&) = delete;  // bindings hold its address
  BlockKeys& operator=(const BlockKeys&) = delete;

  template <class T>
  Binding<T> Member(T Record::*member) {
    return Binding<T>([this, member]() -> T* {
      return Filling == nullptr ? nullptr : &(Filling->*member);
    });
  }

  ItemSet Items;
  Record* Filling = nullptr;
  bool HasEnd = false;
};

// A key that opens a block: the lines up to "END" fill a copy of the
// template, which is then appended to the records. The text on the key's own
// line is ignored.
template <class Record>
class BlockItem : public ConfigItem {
 public:
  BlockItem(std::string_view name, std::shared_ptr<BlockKeys<Record>> keys,
            std::vector<Record>* records, const Record* templateRecord)
      : ConfigItem(name),
        keys_(std::move(keys)),
        records_(records),
        template_(templateRecord),
        writtenName_(name) {}

  uint8_t Parse(ConfigFile& file, ConfigReader& reader, const std::string&) override {
    const std::string startFile = file.Name();
    const int32_t startLine = file.LineNumber;
    Record fresh = *template_;
    uint8_t result;
    {
      // The keys point at the fresh record until the block ends in any way.
      Filling filling(*keys_, fresh);
      result = reader.Run(file, keys_->Items);
    }
    records_->push_back(std::move(fresh));
    // Only END (or "#EOF") stops a block; the end of the configuration does not.
    if (result == kRunReachedEnd) {
      reader.RecordErrorAt(startFile, startLine, writtenName_ + ": no END before the end of the file");
    }
    return kParseAccepted;
  }
  std::string Format() const override { return std::string(); }
  bool IsSet() const override { return !records_->empty(); }

 private:
  class Filling {
   public:
    Filling(BlockKeys<Record>& keys, Record& record) : keys_(keys), saved_(keys.Filling) {
      keys_.Filling = &record;
    }
    ~Filling() { keys_.Filling = saved_; }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

   private:
    BlockKeys<Record>& keys_;
    Record* saved_;
  };

  std::shared_ptr<BlockKeys<Record>> keys_;
  std::vector<Record>* records_;
  const Record* template_;
  std::string writtenName_;  // the key as registered, for error reports
};

// Constructors: each creates one item and appends it to set; nothing is
// created when set is null.
void AddBool(ItemSet* set, std::string_view name, Binding<bool> variable);
void AddNumber(ItemSet* set, std::string_view name, Binding<int32_t> variable);
void AddSignedNumber(ItemSet* set, std::string_view name, Binding<int32_t> variable);
void AddString(ItemSet* set, std::string_view name, Binding<std::string> variable);
void AddStringList(ItemSet* set, std::string_view name,
                   Binding<std::vector<std::string>> variable);
void AddCollectionList(ItemSet* set, std::string_view name, int32_t delta,
                       Binding<std::vector<std::string>> variable);
void AddChoice(ItemSet* set, std::string_view name, std::vector<std::string> words,
               Binding<int32_t> variable);
void AddFlagSet(ItemSet* set, std::string_view name, std::vector<std::string> words,
                Binding<uint32_t> variable);
void AddDigitSet(ItemSet* set, std::string_view name, Binding<uint32_t> variable);

// Makes a block item whose lines fill copies of templateRecord (read when
// each block begins) and append them to records. The first block item made
// with keys adds their "END".
template <class Record>
void AddBlock(ItemSet* set, std::string_view name, const std::shared_ptr<BlockKeys<Record>>& keys,
              std::vector<Record>* records, const Record* templateRecord) {
  if (set == nullptr) return;
  if (!keys->HasEnd) {
    keys->Items.Append(std::make_unique<EndItem>());
    keys->HasEnd = true;
  }
  set->Append(std::make_unique<BlockItem<Record>>(name, keys, records, templateRecord));
}

}  // namespace qm
