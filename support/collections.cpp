// collections.cpp -- the string collection's private text storage, the
// string search helpers and the linked list of strings.
#include "support/collections.h"

#include <new>

namespace qm {

// Keeps a non-empty text in one heap block, a 4-byte length followed by the bytes, and the empty
// text as a null slot. Store builds that block and View reads it back, while BlockStorage moves
// just the pointers, so a shift leaves the texts where they are. The linked list is separate: its
// nodes are chained in Append and freed in Clear.
StringCollection::StringCollection(uint32_t limit, int32_t delta) : BlockStorage(limit, delta) {}

StringCollection::~StringCollection() {
  // The base destructor frees just the blocks of pointers, so the texts must go here. Called from
  // a destructor, FreeItem is this class's version, not an override.
  ForEachSlot([this](StoredString& item) {
    FreeItem(item);
    item = nullptr;
  });
}

StoredString StringCollection::Store(std::string_view s) {
  if (s.empty()) return nullptr;
  const uint32_t length = static_cast<uint32_t>(s.size());
  // "abc" takes 7 bytes: 4 of length and 3 of text, with no terminator.
  char* item = new (std::nothrow) char[sizeof(length) + s.size()];
  if (item == nullptr) throw FatalError(kOutOfMemory, "string collection item");
  std::memcpy(item, &length, sizeof(length));
  std::memcpy(item + sizeof(length), s.data(), s.size());
  return item;
}

std::string_view StringCollection::View(StoredString item) {
  if (item == nullptr) return std::string_view();
  uint32_t length = 0;
  std::memcpy(&length, item, sizeof(length));
  return std::string_view(item + sizeof(length), length);
}

std::string StringCollection::GetAt(uint32_t index) const { return std::string(At(index)); }

void StringCollection::PutAt(uint32_t index, std::string_view s) {
  if (index >= Count()) return;
  // Copied before the old text is freed, because s may be a view into that very item.
  StoredString fresh = Store(s);
  FreeItem(SlotAt(index));
  SlotAt(index) = fresh;
}

void StringCollection::DeleteAt(uint32_t index) {
  if (index >= Count()) return;
  FreeItem(SlotAt(index));
  SlotAt(index) = nullptr;
  CloseSlot(index);
}

void StringCollection::FreeItem(StoredString item) { delete[] item; }

bool StringCollection::InsertAt(uint32_t index, std::string_view s) {
  StoredString fresh = Store(s);
  uint32_t pos = 0;
  if (!OpenSlot(index, pos)) {
    FreeItem(fresh);
    return false;
  }
  // After a shift this slot still holds the pointer now stored at pos + 1, so it is overwritten,
  // not freed.
  SlotAt(pos) = fresh;
  return true;
}

std::string_view StringCollection::At(uint32_t index) const {
  return index < Count() ? View(SlotAt(index)) : std::string_view();
}

// Deleting from the end means no item is moved into a hole.
void StringCollection::Clear() {
  while (Count() > 0) DeleteAt(Count() - 1);
}

void AppendString(StringCollection* collection, std::string_view s) {
  if (collection != nullptr) collection->InsertAt(kAppend, s);
}

int32_t FindString(const StringCollection* collection, int32_t from, std::string_view s) {
  if (collection == nullptr) return -1;
  const uint32_t count = collection->Count();
  // A from of 3 starts at index 2; 1, 0 and negatives start at index 0.
  for (uint32_t i = from > 1 ? static_cast<uint32_t>(from - 1) : 0; i < count; ++i) {
    if (collection->At(i) == s) return static_cast<int32_t>(i + 1);
  }
  return -1;
}

void StringList::Append(std::string_view s) {
  auto* node = new StringNode;
  node->Text.assign(s);
  node->Prev = tail_;
  if (tail_ != nullptr) {
    tail_->Next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
}

void StringList::Clear() {
  while (head_ != nullptr) {
    // Read before the delete, which ends the node's life.
    StringNode* next = head_->Next;
    delete head_;
    head_ = next;
  }
  tail_ = nullptr;
}

}  // namespace qm
