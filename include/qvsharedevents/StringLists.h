// TStrings, the abstract list of strings, and TStringList, its in-memory implementation
// with sorted mode, duplicate rule and change notification.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TStream;

// Operations that compare text (IndexOf, IndexOfName, Find, sorting) ignore letter case
// as SameText/CompareText do. Indexes are validated: outside the items raises EListError
// "List index out of bounds (%d)".
class TStrings {
public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  virtual ~TStrings() = default;

  // The number of lines; the line at index, and replacing it.
  virtual int32_t Count() const = 0;
  std::string Strings(int32_t index) const { return Get(index); }
  void SetStrings(int32_t index, const std::string& text) { Put(index, text); }

  // Add appends the line and returns its index; Insert puts it before index (Count()
  // appends); Delete removes one line, Clear all; Exchange swaps two; Move takes a line out
  // and inserts it at newIndex; AddStrings appends copies of source's lines. Exchange,
  // Move and AddStrings count as one change.
  virtual int32_t Add(const std::string& text);
  virtual void Insert(int32_t index, const std::string& text) = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int32_t index1, int32_t index2);
  void Move(int32_t currentIndex, int32_t newIndex);
  void AddStrings(const TStrings& source);
  // Replaces the contents with a copy of source's lines, as one change.
  virtual void Assign(const TStrings& source);
  // Same lines in the same order, letter case included.
  bool Equals(const TStrings& other) const;

  // The index of the first line equal to text ignoring case, -1 when there is none.
  virtual int32_t IndexOf(std::string_view text) const;

  // Every line followed by a line feed. Setting splits at CR, LF or CR LF; a break at the
  // very end adds no empty line.
  std::string Text() const;
  void SetText(std::string_view text);

  // Lines separated by commas; a line holding a blank, control character, comma or double
  // quote is quoted with inner quotes doubled, and a single empty line reads '""'. Setting
  // also splits at unquoted blanks.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // "name=value" lines. Names(i) is the text before the first "=" ("" without one);
  // Values/IndexOfName find the first line whose name equals `name` ignoring case.
  // SetValues with an empty value deletes that line, otherwise replaces or appends it.
  std::string Names(int32_t index) const;
  std::string ValueFromIndex(int32_t index) const;
  std::string Values(std::string_view name) const;
  void SetValues(std::string_view name, std::string_view value);
  int32_t IndexOfName(std::string_view name) const;

  // The text, read from the stream's position to its end / written at its position.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

  // Nested; while updating, a change notification is held back, and the outermost
  // EndUpdate reports one change.
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return updateCount_; }

protected:
  // The line at index, which a derived list provides; EListError outside the lines.
  virtual std::string Get(int32_t index) const = 0;
  // Replaces the line at index; by default Delete then Insert, as one change.
  virtual void Put(int32_t index, const std::string& text);
  // Called when the outermost BeginUpdate starts (true) and EndUpdate ends (false).
  virtual void SetUpdateState(bool /*updating*/) {}
  // Raises EListError "List index out of bounds (%d)" unless 0 <= index < count.
  void CheckIndex(int32_t index, int32_t count) const;

private:
  int32_t updateCount_ = 0;
};

// What a sorted TStringList's Add does with a line equal to one it holds: returns that
// line's index (dupIgnore), adds the line as well (dupAccept) or raises EListError
// (dupError).
enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// A change handler; sender is the list that changes.
using TStringListNotifyEvent = std::function<void(TStringList& sender)>;

// Unsorted by default, duplicates accepted. OnChanging runs before and OnChange after
// every change (outside BeginUpdate/EndUpdate).
class TStringList : public TStrings {
public:
  TStringList() = default;

  // The number of lines.
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  // Sorted: inserts at the sorted position, obeying Duplicates (dupError raises EListError
  // "String list does not allow duplicates").
  int32_t Add(const std::string& text) override;
  // Sorted lists refuse Insert and SetStrings: EListError "Operation not allowed on sorted list".
  void Insert(int32_t index, const std::string& text) override;
  // Each one change; Clear of an empty list none.
  void Delete(int32_t index) override;
  void Clear() override;
  void Exchange(int32_t index1, int32_t index2) override;
  // Sorted: a binary search (Find).
  int32_t IndexOf(std::string_view text) const override;

  // Binary search as in a sorted list; with dupAccept the index is the first of equals.
  bool Find(std::string_view text, int32_t& index) const;
  // Orders the lines ignoring case, keeping equal lines in their order; one change.
  void Sort();

  // Whether Add keeps the lines in order, ignoring case; switching on sorts them first.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  // What Add does with a line the sorted list already holds.
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }

  // Run with the list before (OnChanging) and after (OnChange) each change, on the thread
  // that changes it; an empty handler runs nothing.
  const TStringListNotifyEvent& OnChange() const { return onChange_; }
  void SetOnChange(TStringListNotifyEvent handler) { onChange_ = std::move(handler); }
  const TStringListNotifyEvent& OnChanging() const { return onChanging_; }
  void SetOnChanging(TStringListNotifyEvent handler) { onChanging_ = std::move(handler); }

protected:
  // Put refuses a sorted list, as Insert does.
  std::string Get(int32_t index) const override;
  void Put(int32_t index, const std::string& text) override;
  // Runs OnChanging as an update starts and OnChange as it ends.
  void SetUpdateState(bool updating) override;

private:
  void Changing();
  void Changed();
  void InsertItem(int32_t index, const std::string& text);

  std::vector<std::string> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupAccept;
  TStringListNotifyEvent onChange_;
  TStringListNotifyEvent onChanging_;
};

}  // namespace rtl
