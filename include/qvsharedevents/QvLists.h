// TIntegerList: a growable list of signed 32-bit integers that can stay sorted, with a
// rule for equal values, and a text form of one decimal number per line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Consulted only by Add in sorted mode.
enum TIntegerListDuplicates { DuplicatesIgnore, DuplicatesAccept, DuplicatesError };

// Every index is validated: outside the items (for Insert outside 0..Count) raises
// rtl::EListError "List index out of bounds (%d)"; First and Last of an empty list too.
class TIntegerList {
public:
  TIntegerList() = default;
  virtual ~TIntegerList() = default;

  // The room allocated, the items held, the item at a checked index.
  virtual int32_t GetCapacity() const;
  virtual int32_t GetCount() const;
  virtual int32_t GetItems(int32_t index) const;
  // Each item in decimal followed by CR LF; "" when empty.
  virtual std::string GetText() const;
  // Below Count: EListError "List capacity out of bounds (%d)".
  virtual void SetCapacity(int32_t value);
  // Grows with zeros or cuts from the end; negative: EListError "List count out of bounds (%d)".
  virtual void SetCount(int32_t value);
  // Never re-sorts.
  virtual void SetItems(int32_t index, int32_t value);
  // Switching on sorts first; switching off only clears the flag.
  virtual void SetSorted(bool value);
  // Clear, then Add every line (ended by CR, LF or the end; one CR and then one LF are
  // skipped after a line). An invalid or empty line raises rtl::EConvertError, keeping
  // the items read before it.
  virtual void SetText(std::string_view text);
  // Ascending quicksort; only when not Sorted and Count > 1.
  virtual void Sort();
  // Unsorted: appends. Sorted: an equal value is ignored (DuplicatesIgnore, returns the
  // existing index), refused (DuplicatesError: EListError "List does not allow duplicates
  // ($0%x)") or inserted before the existing equals (DuplicatesAccept).
  virtual int32_t Add(int32_t value);
  virtual void Clear();
  virtual void Delete(int32_t index);
  virtual void Exchange(int32_t index1, int32_t index2);
  // Binary search over the whole list, sorted or not. Found: index of an equal item (with
  // DuplicatesAccept the first of them); otherwise where value would be inserted.
  virtual bool Find(int32_t value, int32_t& index) const;
  virtual int32_t First() const;
  // Before index (0..Count); never checks the order.
  virtual void Insert(int32_t index, int32_t value);
  virtual int32_t Last() const;
  virtual void Move(int32_t currentIndex, int32_t newIndex);
  // Removes every 0.
  virtual void Pack();

  // Unsorted: first index by linear search; sorted: Find's index. -1 when absent.
  int32_t IndexOf(int32_t value) const;

  // The properties, read through the virtual getters above; the sort flag and the rule
  // for equal values, which changes nothing already stored.
  int32_t Capacity() const { return GetCapacity(); }
  int32_t Count() const { return GetCount(); }
  int32_t Items(int32_t index) const { return GetItems(index); }
  std::string Text() const { return GetText(); }
  bool Sorted() const { return sorted_; }
  TIntegerListDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TIntegerListDuplicates value) { duplicates_ = value; }

protected:
  // The order of a sorted list: below 0 when a goes before b. Signed numbers by default.
  virtual int32_t CompareItems(int32_t a, int32_t b) const;

private:
  void CheckIndex(int32_t index, int32_t limit) const;
  void Grow();
  void QuickSort(int32_t lo, int32_t hi);

  TIntegerListDuplicates duplicates_ = DuplicatesIgnore;
  std::vector<int32_t> storage_;  // size() is the capacity
  int32_t count_ = 0;
  bool sorted_ = false;
};

}  // namespace qv
