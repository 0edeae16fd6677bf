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

  virtual int32_t Count() const = 0;
  std::string Strings(int32_t index) const { return Get(index); }
  void SetStrings(int32_t index, const std::string& text) { Put(index, text); }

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
  virtual std::string Get(int32_t index) const = 0;
  virtual void Put(int32_t index, const std::string& text);
  // Called when the outermost BeginUpdate starts (true) and EndUpdate ends (false).
  virtual void SetUpdateState(bool /*updating*/) {}
  void CheckIndex(int32_t index, int32_t count) const;

private:
  int32_t updateCount_ = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
using TStringListNotifyEvent = std::function<void(TStringList& sender)>;

// Unsorted by default, duplicates accepted. OnChanging runs before and OnChange after
// every change (outside BeginUpdate/EndUpdate).
class TStringList : public TStrings {
public:
  TStringList() = default;

  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  // Sorted: inserts at the sorted position, obeying Duplicates (dupError raises EListError
  // "String list does not allow duplicates").
  int32_t Add(const std::string& text) override;
  // Sorted lists refuse Insert and SetStrings: EListError "Operation not allowed on sorted list".
  void Insert(int32_t index, const std::string& text) override;
  void Delete(int32_t index) override;
  void Clear() override;
  void Exchange(int32_t index1, int32_t index2) override;
  int32_t IndexOf(std::string_view text) const override;

  // Binary search as in a sorted list; with dupAccept the index is the first of equals.
  bool Find(std::string_view text, int32_t& index) const;
  void Sort();

  bool Sorted() const { return sorted_; }
  // Switching on sorts the list first.
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }

  const TStringListNotifyEvent& OnChange() const { return onChange_; }
  void SetOnChange(TStringListNotifyEvent handler) { onChange_ = std::move(handler); }
  const TStringListNotifyEvent& OnChanging() const { return onChanging_; }
  void SetOnChanging(TStringListNotifyEvent handler) { onChanging_ = std::move(handler); }

protected:
  std::string Get(int32_t index) const override;
  void Put(int32_t index, const std::string& text) override;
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
