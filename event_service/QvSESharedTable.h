// The access pattern every registry table shares: its list document kept in a named
// shared memory block, reached by write access, as the current list, or as the cached
// list, with a failed acquisition (time-out or unparsable text) reported as error 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "event_service/QvSEMessages.h"
#include "qvsharedevents/QvManagedClass.h"
#include "xml_data/QvSharedXML.h"

namespace qv {

inline constexpr uint32_t kQvSETimeout = 10000;

class TQvSESharedTable : public TQvManagedClass {
public:
  std::string ClassName() const override { return "TQvSESharedTable"; }
  // Namespace + "/" + table name.
  const std::string& BlockName() const { return shared_.Name(); }
  uint32_t Timeout() const { return timeout_; }
  // Whether the last acquisition that gave nothing found a text that does not parse.
  bool Corrupted() const { return shared_.Corrupted(); }
  // The block's change count as this object last saw it: what a text that did not parse
  // is told apart by.
  uint64_t SeenChange() const { return shared_.SharedMemory().SeenModificationCount(); }
  // Why the last acquisition gave nothing: the time-out, or a text that does not parse.
  std::string NotAcquiredMessage() const;

protected:
  TQvSESharedTable(const std::string& blockName, std::unique_ptr<TQvXMLDocList> document, uint32_t maxSize,
                   uint32_t timeout);

  TQvXMLDocList& CachedDocument() const { return cached_; }
  // The document held for writing, or null (nothing recorded).
  TQvXMLDocList* AcquireDocument() {
    TQvXMLDocList* document = shared_.AcquireForWriting(timeout_);
    if (document && MendLoaded(*document)) shared_.DocumentChangedInHand();
    return document;
  }
  // The document read without any lock (TQvSharedXML::ReadWithoutLock) and checked as
  // an acquisition checks it, for a holder that changes nothing; null when no copy of
  // the block could be read so, or when the check would change the document, which only
  // a hold may write: the caller takes the block then, and that acquisition checks again.
  TQvXMLDocList* ReadDocumentWithoutLock() {
    TQvXMLDocList* document = shared_.ReadWithoutLock();
    if (!document || !MendLoaded(*document)) return document;
    MendDiscarded();
    shared_.ForgetDocument();  // the next acquisition loads and mends it afresh
    return nullptr;
  }
  // See TQvSharedXML::CopyTextWithoutLock.
  bool CopyTextWithoutLock(std::string& text) { return shared_.CopyTextWithoutLock(text); }
  // See TQvSharedXML::EditText; with this table's time-out.
  template <typename Edit>
  TQvSharedXML::TTextEdit EditText(Edit edit) {
    return shared_.EditText(timeout_, std::move(edit));
  }
  // Writes the document back and lets the block go.
  void ReleaseDocument() {
    ++writes_;
    shared_.Release();
    Released();
  }
  // Lets the block go without writing, when the holder changed nothing; a document that
  // its acquisition mended is written back all the same.
  void ReleaseUnchangedDocument() {
    shared_.ReleaseUnchanged();
    Released();
  }
  // Every acquisition for writing hands the document here before anybody works on it,
  // so that a table can take out what it cannot work with; Released follows once the
  // block is let go, the moment to tell about it. Neither raises.
  // The items before `mended` were mended before and are to be kept as they are. True
  // when the document was changed.
  virtual bool Mend(TQvXMLDocList& /*document*/, int32_t /*mended*/) { return false; }
  virtual void Released() {}
  // A mend of a document read without a lock is not kept: what it would tell about is
  // told by the mend of the acquisition that follows.
  virtual void MendDiscarded() {}
  // The same on the way out of a failure, which must pass on unchanged.
  void ReleaseAfterFailure() noexcept;
  // The document this object holds now, or else a fresh read of the block; null when
  // the read timed out or the block's text did not parse.
  TQvXMLDocList* CurrentDocument();
  // The block's text size, while held, or as a read without the lock copied it.
  uint32_t StoredSize() const { return shared_.SharedMemory().Size(); }
  // Changes whenever this object's copy of the document may have changed: a load from
  // the block or a write of its own.
  uint64_t DocumentVersion() const { return shared_.LoadCount() + writes_; }
  uint32_t MaxSize() const { return shared_.SharedMemory().MaxSize(); }

  // Records error 1; false.
  bool NotAcquired();

private:
  // Mend on the document once a load replaced it; true when that changed it. A document
  // mended when it was loaded has been changed since only by this object's own work,
  // which leaves nothing to mend; mending costs about as much as the parse. Nor do the
  // items that a load appending to such a document kept.
  bool MendLoaded(TQvXMLDocList& document) {
    if (shared_.LoadCount() == mendedLoad_) return false;
    const int32_t mended = shared_.LoadCount() == mendedLoad_ + 1 ? document.ItemsKeptByLastLoad() : 0;
    mendedLoad_ = shared_.LoadCount();
    return Mend(document, mended);
  }

  TQvXMLDocList& cached_;  // owned by shared_
  TQvSharedXMLList shared_;
  uint32_t timeout_;
  uint64_t writes_ = 0;
  // The load that Mend last saw; none before the first.
  uint64_t mendedLoad_ = UINT64_MAX;
};

// The same, typed by the table's list document.
template <typename TList>
class TQvSETable : public TQvSESharedTable {
public:
  // As this object last loaded or wrote it, without lock or refresh.
  TList& CachedList() const { return static_cast<TList&>(CachedDocument()); }
  // See CurrentDocument.
  TList* CurrentList() { return static_cast<TList*>(CurrentDocument()); }

protected:
  TQvSETable(const std::string& nameSpace, const char* tableName, uint32_t maxSize, uint32_t timeout)
      : TQvSESharedTable(nameSpace + "/" + tableName, std::make_unique<TList>(), maxSize, timeout) {}

  TList* AcquireList() { return static_cast<TList*>(AcquireDocument()); }
  TList* ReadListWithoutLock() { return static_cast<TList*>(ReadDocumentWithoutLock()); }

  // work(list) on the document held for writing, released (and written back) also when
  // work raises. False, with nothing recorded, when the block was not acquired.
  template <typename Work>
  [[nodiscard]] bool TryWriteAccess(Work work) {
    TList* list = AcquireList();
    if (!list) return false;
    try {
      work(*list);
    } catch (...) {
      ReleaseAfterFailure();
      throw;
    }
    ReleaseDocument();
    return true;
  }
  // The same, true after ClearError or false after recording error 1.
  template <typename Work>
  [[nodiscard]] bool WriteAccess(Work work) {
    return TryWriteAccess(work) ? ClearError() : NotAcquired();
  }
  // work(list) on the current list; true after ClearError or false after error 1.
  template <typename Work>
  [[nodiscard]] bool ReadAccess(Work work) {
    TList* list = CurrentList();
    if (!list) return NotAcquired();
    work(*list);
    return ClearError();
  }
};

}  // namespace qv
