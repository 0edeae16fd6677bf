#include "qvsharedevents/QvLists.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/SortedSearch.h"
#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

// Compares instead of subtracting, because a difference of two distant values would overflow.
int32_t TIntegerList::CompareItems(int32_t a, int32_t b) const { return a < b ? -1 : (a > b ? 1 : 0); }

// The limit is exclusive: access passes count_, while Insert passes count_ + 1 to allow appending.
void TIntegerList::CheckIndex(int32_t index, int32_t limit) const {
  if (index < 0 || index >= limit) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
}

// Small lists grow in fixed steps and large ones by a quarter: 0, 4, 8, 12, 28, 44, 60, 76, 95.
void TIntegerList::Grow() {
  const int32_t capacity = GetCapacity();
  const int32_t delta = capacity > 64 ? capacity / 4 : (capacity > 8 ? 16 : 4);
  SetCapacity(capacity + delta);
}

int32_t TIntegerList::GetCapacity() const { return static_cast<int32_t>(storage_.size()); }

int32_t TIntegerList::GetCount() const { return count_; }

int32_t TIntegerList::GetItems(int32_t index) const {
  CheckIndex(index, count_);
  return storage_[static_cast<size_t>(index)];
}

// The last value gets a line break too, which SetText accepts without adding an item.
std::string TIntegerList::GetText() const {
  std::string text;
  for (int32_t i = 0; i < count_; ++i) text += std::to_string(storage_[static_cast<size_t>(i)]) + "\r\n";
  return text;
}

void TIntegerList::SetCapacity(int32_t value) {
  if (value < count_) throw rtl::EListError(rtl::Format("List capacity out of bounds (%d)", value));
  storage_.resize(static_cast<size_t>(value));
}

void TIntegerList::SetCount(int32_t value) {
  if (value < 0) throw rtl::EListError(rtl::Format("List count out of bounds (%d)", value));
  if (value > GetCapacity()) SetCapacity(value);
  // Slots beyond the count may hold old values: growing must show zeros.
  if (value > count_) std::fill(storage_.begin() + count_, storage_.begin() + value, 0);
  count_ = value;
}

void TIntegerList::SetItems(int32_t index, int32_t value) {
  CheckIndex(index, count_);
  storage_[static_cast<size_t>(index)] = value;
}

void TIntegerList::SetSorted(bool value) {
  if (value == sorted_) return;
  // Must run before the flag is set, since Sort does nothing on a list already marked as sorted.
  if (value) Sort();
  sorted_ = value;
}

void TIntegerList::SetText(std::string_view text) {
  Clear();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    // Goes through Add, so a sorted list orders the values and applies its duplicates rule. CR LF,
    // a lone CR and a lone LF each end one line.
    Add(rtl::StrToInt(text.substr(pos, end - pos)));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
}

void TIntegerList::Sort() {
  if (!sorted_ && count_ > 1) QuickSort(0, count_ - 1);
}

// Recurses into the left part and loops over the right one. Needs lo <= hi, which Sort ensures by
// skipping lists of fewer than two items.
void TIntegerList::QuickSort(int32_t lo, int32_t hi) {
  int32_t i;
  do {
    i = lo;
    int32_t j = hi;
    int32_t pivot = (lo + hi) / 2;
    do {
      while (CompareItems(GetItems(i), GetItems(pivot)) < 0) ++i;
      while (CompareItems(GetItems(j), GetItems(pivot)) > 0) --j;
      if (i <= j) {
        Exchange(i, j);
        // pivot is an index, not a value, so it must follow its item when the exchange moves it.
        if (pivot == i) pivot = j;
        else if (pivot == j) pivot = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) QuickSort(lo, j);
    lo = i;
  } while (i < hi);
}

int32_t TIntegerList::Add(int32_t value) {
  if (!sorted_) {
    Insert(count_, value);
    return count_ - 1;
  }
  // Find sets index even when the value is absent, to the place where it belongs. With duplicates
  // accepted, an equal value is inserted there too.
  int32_t index;
  if (Find(value, index)) {
    if (duplicates_ == DuplicatesIgnore) return index;
    if (duplicates_ == DuplicatesError)
      throw rtl::EListError(rtl::Format("List does not allow duplicates ($0%x)", value));
  }
  Insert(index, value);
  return index;
}

void TIntegerList::Clear() {
  count_ = 0;
  storage_.clear();
  storage_.shrink_to_fit();
}

void TIntegerList::Delete(int32_t index) {
  CheckIndex(index, count_);
  // Only the count shrinks: the freed slot keeps its old value, which is why SetCount writes zeros
  // when it grows.
  std::copy(storage_.begin() + index + 1, storage_.begin() + count_, storage_.begin() + index);
  --count_;
}

void TIntegerList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1, count_);
  CheckIndex(index2, count_);
  std::swap(storage_[static_cast<size_t>(index1)], storage_[static_cast<size_t>(index2)]);
}

bool TIntegerList::Find(int32_t value, int32_t& index) const {
  return rtl::SortedSearch(
      count_, duplicates_ != DuplicatesAccept,
      [&](int32_t i) { return CompareItems(storage_[static_cast<size_t>(i)], value); }, index);
}

int32_t TIntegerList::First() const { return GetItems(0); }

// The tail is copied from the back because source and target overlap; growing first guarantees the
// extra slot.
void TIntegerList::Insert(int32_t index, int32_t value) {
  CheckIndex(index, count_ + 1);
  if (count_ == GetCapacity()) Grow();
  std::copy_backward(storage_.begin() + index, storage_.begin() + count_, storage_.begin() + count_ + 1);
  storage_[static_cast<size_t>(index)] = value;
  ++count_;
}

// On an empty list this asks for index -1 and raises, as First does for index 0.
int32_t TIntegerList::Last() const { return GetItems(count_ - 1); }

void TIntegerList::Move(int32_t currentIndex, int32_t newIndex) {
  if (currentIndex == newIndex) return;
  // Checked before Delete, so a bad target cannot lose the value. newIndex is the final position:
  // moving 0 to 2 in 7, 8, 9 gives 8, 9, 7.
  CheckIndex(newIndex, count_);
  const int32_t value = GetItems(currentIndex);
  Delete(currentIndex);
  Insert(newIndex, value);
}

// Removes zeros and keeps the order of the rest: 0, 3, 0, 5 becomes 3, 5. The capacity stays.
void TIntegerList::Pack() {
  const auto end = std::remove(storage_.begin(), storage_.begin() + count_, 0);
  count_ = static_cast<int32_t>(end - storage_.begin());
}

int32_t TIntegerList::IndexOf(int32_t value) const {
  if (sorted_) {
    int32_t index;
    return Find(value, index) ? index : -1;
  }
  const auto end = storage_.begin() + count_;
  const auto it = std::find(storage_.begin(), end, value);
  return it == end ? -1 : static_cast<int32_t>(it - storage_.begin());
}

}  // namespace qv
