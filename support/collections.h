// collections.h -- indexed lists on a directory of fixed-size blocks: items
// never move when the list grows, DeleteAt moves the last item into the hole
// (so parallel lists deleted at the same index stay aligned), InsertAt shifts
// the later items up by one. The collections own copies of their items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "support/fatal_error.h"

namespace qm {

constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
constexpr uint32_t kAppend = 0xFFFFFFFFu;  // InsertAt index that appends (-1)
constexpr int32_t kInitialDirectoryCapacity = 64;

// The storage shared by every collection kind: item i lives in block
// i / Delta, slot i % Delta; every block but the last is full; blocks are
// allocated value-initialised (zero for plain types).
template <typename Slot>
class BlockStorage {
 public:
  BlockStorage(uint32_t limit, int32_t delta)
      : limit_(limit), delta_(delta < 1 ? 1 : delta),
        directory_(new std::unique_ptr<Slot[]>[kInitialDirectoryCapacity]) {
    directory_[0] = NewBlock();
  }
  BlockStorage(const BlockStorage&) = delete;
  BlockStorage& operator=(const BlockStorage&) = delete;
  virtual ~BlockStorage() = default;

  uint32_t Count() const { return count_; }
  uint32_t Limit() const { return limit_; }
  int32_t Delta() const { return delta_; }
  int32_t LastBlock() const { return lastBlock_; }
  int32_t LastBlockCount() const { return lastBlockCount_; }
  int32_t DirectoryCapacity() const { return directoryCapacity_; }

 protected:
  Slot& SlotAt(uint32_t i) {
    return directory_[i / static_cast<uint32_t>(delta_)][i % static_cast<uint32_t>(delta_)];
  }
  const Slot& SlotAt(uint32_t i) const {
    return directory_[i / static_cast<uint32_t>(delta_)][i % static_cast<uint32_t>(delta_)];
  }

  // Makes room for one item at index (kAppend or Count appends; an index
  // beyond Count appends too) and returns its position in `pos`. The slot at
  // pos keeps whatever it held (after a shift: a moved-from value). False at
  // the limit, with nothing changed.
  bool OpenSlot(uint32_t index, uint32_t& pos) {
    if (count_ == limit_) return false;
    if (lastBlockCount_ == delta_) Grow();
    pos = (index == kAppend || index > count_) ? count_ : index;
    for (uint32_t i = count_; i > pos; --i) SlotAt(i) = std::move(SlotAt(i - 1));
    ++count_;
    ++lastBlockCount_;
    return true;
  }

  // Moves the last item into index (the caller has released index's item)
  // and shortens the list; an emptied last block other than block 0 goes.
  void CloseSlot(uint32_t index) {
    const uint32_t last = count_ - 1;
    if (index != last) SlotAt(index) = std::move(SlotAt(last));
    SlotAt(last) = Slot{};
    --count_;
    --lastBlockCount_;
    if (lastBlockCount_ == 0 && lastBlock_ > 0) {
      directory_[lastBlock_].reset();
      --lastBlock_;
      lastBlockCount_ = delta_;
    }
  }

  template <typename F>
  void ForEachSlot(F&& f) {
    for (uint32_t i = 0; i < count_; ++i) f(SlotAt(i));
  }

 private:
  std::unique_ptr<Slot[]> NewBlock() {
    Slot* block = new (std::nothrow) Slot[static_cast<size_t>(delta_)]();
    if (block == nullptr) throw FatalError(kOutOfMemory, "collection block");
    return std::unique_ptr<Slot[]>(block);
  }

  void Grow() {
    if (lastBlock_ + 1 == directoryCapacity_) {
      const int32_t capacity = directoryCapacity_ * 2;
      std::unique_ptr<std::unique_ptr<Slot[]>[]> grown(
          new (std::nothrow) std::unique_ptr<Slot[]>[static_cast<size_t>(capacity)]);
      if (!grown) throw FatalError(kOutOfMemory, "collection directory");
      for (int32_t b = 0; b <= lastBlock_; ++b) grown[b] = std::move(directory_[b]);
      directory_ = std::move(grown);
      directoryCapacity_ = capacity;
    }
    directory_[lastBlock_ + 1] = NewBlock();
    ++lastBlock_;
    lastBlockCount_ = 0;
  }

  uint32_t limit_;
  int32_t delta_;
  uint32_t count_ = 0;
  int32_t lastBlock_ = 0;
  int32_t lastBlockCount_ = 0;
  int32_t directoryCapacity_ = kInitialDirectoryCapacity;
  std::unique_ptr<std::unique_ptr<Slot[]>[]> directory_;
};

// A private copy of a string: its length, then its bytes. Empty strings are
// not stored at all (null slot).
using StoredString = char*;

// Texts, each stored once in a block of its exact size; the empty text is a
// null slot. Derived kinds may replace the virtual operations.
class StringCollection : public BlockStorage<StoredString> {
 public:
  explicit StringCollection(uint32_t limit = kNoLimit, int32_t delta = 16);
  ~StringCollection() override;

  // A copy; empty when out of range or empty.
  virtual std::string GetAt(uint32_t index) const;
  // Replaces the item at an existing index; out of range does nothing.
  virtual void PutAt(uint32_t index, std::string_view s);
  virtual void DeleteAt(uint32_t index);
  virtual void FreeItem(StoredString item);
  // kAppend appends; false at the limit.
  virtual bool InsertAt(uint32_t index, std::string_view s);
  // The stored text itself (empty when out of range or empty).
  std::string_view At(uint32_t index) const;
  size_t ItemLength(uint32_t index) const { return At(index).size(); }
  // Releases every item; the collection is then empty.
  void Clear();

 protected:
  static StoredString Store(std::string_view s);
  static std::string_view View(StoredString item);
};

// Plain records stored inline in the blocks (T default-constructible and
// copyable). At gives the stored record itself; it never moves on append.
template <typename T>
class RecordCollection : public BlockStorage<T> {
  using Base = BlockStorage<T>;

 public:
  explicit RecordCollection(uint32_t limit = kNoLimit, int32_t delta = 16) : Base(limit, delta) {}

  // Copies the record to dest; false (dest untouched) when out of range.
  bool GetAt(uint32_t index, T& dest) const {
    if (index >= this->Count()) return false;
    dest = this->SlotAt(index);
    return true;
  }
  void PutAt(uint32_t index, const T& source) {
    if (index < this->Count()) this->SlotAt(index) = source;
  }
  void DeleteAt(uint32_t index) {
    if (index >= this->Count()) return;
    this->SlotAt(index) = T{};
    this->CloseSlot(index);
  }
  bool InsertAt(uint32_t index, const T& source) {
    uint32_t pos = 0;
    if (!this->OpenSlot(index, pos)) return false;
    this->SlotAt(pos) = source;
    return true;
  }
  bool Append(const T& source) { return InsertAt(kAppend, source); }
  T* At(uint32_t index) { return index < this->Count() ? &this->SlotAt(index) : nullptr; }
  const T* At(uint32_t index) const {
    return index < this->Count() ? &this->SlotAt(index) : nullptr;
  }
  T& operator[](uint32_t index) { return this->SlotAt(index); }
  const T& operator[](uint32_t index) const { return this->SlotAt(index); }
};

// Owned objects: DeleteAt and destruction destroy them.
template <typename T>
class ObjectCollection : public BlockStorage<T*> {
  using Base = BlockStorage<T*>;

 public:
  explicit ObjectCollection(uint32_t limit = kNoLimit, int32_t delta = 16) : Base(limit, delta) {}
  ~ObjectCollection() override {
    this->ForEachSlot([](T*& item) { delete item; item = nullptr; });
  }

  // Takes ownership; false (object destroyed) at the limit.
  bool InsertAt(uint32_t index, std::unique_ptr<T> object) {
    uint32_t pos = 0;
    if (!this->OpenSlot(index, pos)) return false;
    this->SlotAt(pos) = object.release();
    return true;
  }
  bool Append(std::unique_ptr<T> object) { return InsertAt(kAppend, std::move(object)); }
  void DeleteAt(uint32_t index) {
    if (index >= this->Count()) return;
    delete this->SlotAt(index);
    this->SlotAt(index) = nullptr;
    this->CloseSlot(index);
  }
  T* At(uint32_t index) const { return index < this->Count() ? this->SlotAt(index) : nullptr; }
};

// AppendString: appends s when the collection exists.
void AppendString(StringCollection* collection, std::string_view s);
// 1-based position of the first item at or after 1-based `from` equal to s
// byte for byte; -1 when none or no collection.
int32_t FindString(const StringCollection* collection, int32_t from, std::string_view s);

// A doubly linked list of texts; it owns its nodes.
struct StringNode {
  StringNode* Prev = nullptr;
  StringNode* Next = nullptr;
  std::string Text;
};

class StringList {
 public:
  StringList() = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  ~StringList() { Clear(); }

  void Append(std::string_view s);
  StringNode* Head() const { return head_; }
  StringNode* Last() const { return tail_; }
  bool Empty() const { return head_ == nullptr; }
  void Clear();

 private:
  StringNode* head_ = nullptr;
  StringNode* tail_ = nullptr;
};

inline StringNode* StringListNext(const StringNode* node) { return node ? node->Next : nullptr; }

}  // namespace qm
