// An XML document whose text lives in a named shared memory block, so that every process
// that opens the name sees the same document. Each object keeps its own parsed copy and
// parses the block again only when another object has written it since.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qvsharedevents/QvSharedMemory.h"
#include "xml_data/QvXMLDoc.h"
#include "xml_data/QvXMLDocList.h"

namespace qv {

// The document's block. A writing release that stored nothing (or found text that does
// not parse) is let go as a reading one, which leaves the block's change count alone.
class TQvSharedXMLBlock : public TQvSharedMemory {
public:
  using TQvSharedMemory::TQvSharedMemory;
  void ReleaseUnchanged() {
    SetAcquiredForWriting(false);
    Release();
  }
};

class TQvSharedXML {
public:
  // Owns the document.
  TQvSharedXML(const std::string& name, std::unique_ptr<TQvXMLDoc> document, uint32_t maxSize);
  // Works on a document that the caller keeps alive and frees.
  TQvSharedXML(const std::string& name, TQvXMLDoc& document, uint32_t maxSize);
  virtual ~TQvSharedXML();
  TQvSharedXML(const TQvSharedXML&) = delete;
  TQvSharedXML& operator=(const TQvSharedXML&) = delete;

  // The document, current and held for writing, or null when the lock was not obtained
  // in time or the block's text did not parse (Corrupted; the document's ErrorMessage
  // tells why). A text that did not parse leaves the block's change count as it was, so
  // an object whose copy is still current may write its document over it.
  virtual TQvXMLDoc* AcquireForWriting(uint32_t timeout);
  // Writes the document back when held for writing, then lets the block go. A text equal
  // to the block's is not written and the release counts as no change, so no other
  // object parses it again. A document that cannot be stored raises; the block keeps its
  // previous document and the next acquisition reloads it. Nothing held: nothing happens.
  virtual void Release();
  // The same for a holder that changed nothing in the document: when the block holds the
  // document's own text, nothing is written or compared, and the release counts as no
  // change.
  void ReleaseUnchanged();
  // Tells, while held, that the document was changed by other work than the holder's
  // (a table mending what it loaded), so that even ReleaseUnchanged writes it back.
  void DocumentChangedInHand();
  // Tells, while not held, that the document in hand was changed (a table's mend of a
  // document read without a lock): the next acquisition loads the block again.
  void ForgetDocument();
  // The document brought up to date under a read lock that is let go before returning,
  // or null; it stays usable, reflecting the block as of the read. When nobody has
  // written the block since this object last held it, no lock is taken (and none waited
  // for): the document in hand is returned.
  virtual TQvXMLDoc* Read(uint32_t timeout);
  // The same without any lock, from a copy of the block's text taken while no write-back
  // changed it (TQvSharedMemory::CopyWithoutLock); null when none could be taken or the
  // copy does not parse, and the caller takes the lock then. For a document that only
  // this class writes, and that the caller does not change.
  TQvXMLDoc* ReadWithoutLock();
  // The block's text copied the same way, for a reader of the text itself; false when
  // none could be taken. The document in hand is behind the block then, and the next
  // acquisition brings it up to date.
  [[nodiscard]] bool CopyTextWithoutLock(std::string& text);

  // What EditText did.
  enum class TTextEdit { NotAcquired, Declined, Stored };
  // Changes the block's text as text, without parsing it: under the write lock,
  // edit(text) returns the text to store (a string, or a view of one the caller keeps
  // past the call), or nullopt to leave the block as it is (Declined). A stored text is
  // written back as Release writes a document, through the same write-ahead copy and
  // change count; the document in hand no longer matches the block then, and the next
  // acquisition parses it again. An edit that raises leaves the block as it was. While
  // this object holds the block the edit is declined unasked: the document held is what
  // a change must go to.
  template <typename Edit>
  TTextEdit EditText(uint32_t timeout, Edit edit);

  // The common part of AcquireForWriting and Read. Only the outermost acquisition brings
  // the document up to date; a nested one returns the document already held.
  TQvXMLDoc* Acquire(bool forWriting, uint32_t timeout);
  // Whether the last acquisition that returned null found text that does not parse,
  // rather than a lock held past the time-out.
  bool Corrupted() const { return corrupted_; }
  const std::string& Name() const { return sharedMemory_->Name(); }
  // The document while this object holds the block, null otherwise.
  TQvXMLDoc* Document() const { return depth_ > 0 ? document_ : nullptr; }
  bool OwnsDocument() const { return ownedDocument_ != nullptr; }
  TQvSharedMemory& SharedMemory() const { return *sharedMemory_; }
  // How often the document was parsed from the block, for tests and benchmarks.
  uint64_t ParseCount() const { return parseCount_; }
  // How often the document was replaced from the block (parsed, or emptied for a block
  // never written): what a caller's view of its records must follow.
  uint64_t LoadCount() const { return loadCount_; }
  // How many of the parses took only the items another object appended.
  uint64_t AppendedLoadCount() const { return appendedLoadCount_; }

private:
  TQvSharedXML(const std::string& name, std::unique_ptr<TQvXMLDoc> owned, TQvXMLDoc* borrowed, uint32_t maxSize);
  // Loads the block's text, held or copied.
  [[nodiscard]] bool Load(std::string_view text);
  // Stores the text, or the document's text when there is none, and lets the block go held for
  // writing; a failure is raised once the lock is gone.
  void ReleaseStoring(std::optional<std::string_view> text);
  // False when the block already holds exactly the document's text / this text.
  bool Store();
  bool StoreText(std::string_view text);
  // The block held for writing, and its text; false when the lock was not obtained.
  [[nodiscard]] bool AcquireText(uint32_t timeout, std::string_view& text);

  std::unique_ptr<TQvSharedXMLBlock> sharedMemory_;
  std::unique_ptr<TQvXMLDoc> ownedDocument_;  // freed before the block
  TQvXMLDoc* document_;
  int32_t depth_ = 0;
  // False when the document in memory may differ from the block for a reason the block's
  // count does not show: a failed parse or a document that could not be stored.
  bool current_ = true;
  bool corrupted_ = false;
  uint64_t parseCount_ = 0;
  uint64_t loadCount_ = 0;
  uint64_t appendedLoadCount_ = 0;
  // The raw text of the document in hand, when it was last stored (or last grown by an
  // appended load) and nothing has loaded over it or changed it in hand since. A text
  // edit of the block leaves it so: the document in hand is still what it says.
  std::string storedText_;
  bool haveStoredText_ = false;
};

template <typename Edit>
TQvSharedXML::TTextEdit TQvSharedXML::EditText(uint32_t timeout, Edit edit) {
  if (depth_ > 0) return TTextEdit::Declined;
  std::string_view text;
  if (!AcquireText(timeout, text)) return TTextEdit::NotAcquired;
  decltype(edit(text)) edited;
  try {
    edited = edit(text);
  } catch (...) {
    sharedMemory_->ReleaseUnchanged();
    throw;
  }
  if (!edited) {
    sharedMemory_->ReleaseUnchanged();
    return TTextEdit::Declined;
  }
  current_ = false;
  ReleaseStoring(*edited);
  return TTextEdit::Stored;
}

// The same for a document list; every registry table is one.
class TQvSharedXMLList : public TQvSharedXML {
public:
  TQvSharedXMLList(const std::string& name, std::unique_ptr<TQvXMLDocList> document, uint32_t maxSize);
  TQvSharedXMLList(const std::string& name, TQvXMLDocList& document, uint32_t maxSize);

  TQvXMLDocList* AcquireForWriting(uint32_t timeout) override;
  TQvXMLDocList* Read(uint32_t timeout) override;
  TQvXMLDocList* ReadWithoutLock() { return static_cast<TQvXMLDocList*>(TQvSharedXML::ReadWithoutLock()); }
  TQvXMLDocList* Document() const { return static_cast<TQvXMLDocList*>(TQvSharedXML::Document()); }
};

}  // namespace qv
