#include "xml_data/QvSharedXML.h"

#include <cstring>
#include <exception>
#include <utility>

#include "qvsharedevents/SysUtils.h"

namespace qv {

namespace {
constexpr char kDocumentNotSaved[] = "Shared memory %s: The document could not be saved. %s";
// The block's text is the document's stream form without whitespace.
constexpr xml::TOutputFormat kOutputFormat = xml::ofRaw;
}  // namespace

TQvSharedXML::TQvSharedXML(const std::string& name, std::unique_ptr<TQvXMLDoc> document, uint32_t maxSize)
    : TQvSharedXML(name, std::move(document), nullptr, maxSize) {}

TQvSharedXML::TQvSharedXML(const std::string& name, TQvXMLDoc& document, uint32_t maxSize)
    : TQvSharedXML(name, nullptr, &document, maxSize) {}

TQvSharedXML::TQvSharedXML(const std::string& name, std::unique_ptr<TQvXMLDoc> owned, TQvXMLDoc* borrowed,
                           uint32_t maxSize)
    : sharedMemory_(std::make_unique<TQvSharedXMLBlock>(name, 0, maxSize, true)),
      ownedDocument_(std::move(owned)),
      document_(ownedDocument_ ? ownedDocument_.get() : borrowed) {}

TQvSharedXML::~TQvSharedXML() = default;

TQvXMLDoc* TQvSharedXML::AcquireForWriting(uint32_t timeout) { return Acquire(true, timeout); }

TQvXMLDoc* TQvSharedXML::Read(uint32_t timeout) {
  // Nobody has counted a change since this object last let the block go with its
  // document current, so the document is the block's and needs no lock to read. A writer
  // at work, or one killed in its write-back, has not counted yet: its change shows only
  // once it, or the next owner of the lock rolling its copy forward, counts it, and until
  // then the document of before is the block's last complete one.
  if (depth_ == 0 && current_ && sharedMemory_->UnchangedSinceRelease()) {
    corrupted_ = false;
    return document_;
  }
  TQvXMLDoc* document = Acquire(false, timeout);
  Release();
  return document;
}

TQvXMLDoc* TQvSharedXML::ReadWithoutLock() {
  if (depth_ > 0) return nullptr;
  corrupted_ = false;
  if (current_ && sharedMemory_->UnchangedSinceRelease()) return document_;
  std::string text;
  if (!sharedMemory_->CopyWithoutLock(text)) return nullptr;
  // A copy that does not parse is reported by the acquisition that follows, which reads
  // the block under its lock.
  current_ = Load(text);
  return current_ ? document_ : nullptr;
}

bool TQvSharedXML::CopyTextWithoutLock(std::string& text) {
  const uint64_t seen = sharedMemory_->SeenModificationCount();
  if (depth_ > 0 || !sharedMemory_->CopyWithoutLock(text)) return false;
  // The copy counts as seen: only this tells that the document was not loaded from it.
  if (sharedMemory_->SeenModificationCount() != seen) current_ = false;
  return true;
}

TQvXMLDoc* TQvSharedXML::Acquire(bool forWriting, uint32_t timeout) {
  corrupted_ = false;
  if (!sharedMemory_->Acquire(forWriting, timeout)) return nullptr;
  // A nested acquisition must not reload: the outer caller is still using the records.
  if (depth_ > 0) {
    ++depth_;
    return document_;
  }
  if (!current_ || sharedMemory_->Modified()) {
    current_ = false;
    bool loaded = false;
    try {
      loaded = Load({static_cast<const char*>(sharedMemory_->DataPointer()), sharedMemory_->Size()});
    } catch (...) {
      sharedMemory_->ReleaseUnchanged();
      throw;
    }
    if (!loaded) {
      sharedMemory_->ReleaseUnchanged();
      corrupted_ = true;
      return nullptr;
    }
    current_ = true;
  }
  depth_ = 1;
  return document_;
}

void TQvSharedXML::Release() {
  if (depth_ == 0) return;
  if (--depth_ > 0 || !sharedMemory_->AcquiredForWriting()) {
    sharedMemory_->Release();
    return;
  }
  ReleaseStoring(std::nullopt);
}

void TQvSharedXML::DocumentChangedInHand() { haveStoredText_ = false; }

void TQvSharedXML::ForgetDocument() {
  current_ = false;
  haveStoredText_ = false;
}

void TQvSharedXML::ReleaseUnchanged() {
  // Unless the block holds the document's own text (not after a load of the whole text,
  // nor after a change in hand), the release writes as usual: that write-back is what
  // brings the change to the block and keeps the text for the next load to add to.
  if (depth_ == 1 && sharedMemory_->AcquiredForWriting() && !haveStoredText_) return Release();
  if (depth_ == 0) return;
  if (--depth_ > 0 || !sharedMemory_->AcquiredForWriting()) sharedMemory_->Release();
  else sharedMemory_->ReleaseUnchanged();
}

void TQvSharedXML::ReleaseStoring(std::optional<std::string_view> text) {
  // On any failure the block keeps its previous complete document, the lock goes, and
  // the next acquisition reloads, so the rejected change is never written later.
  std::exception_ptr failure;
  bool stored = true;
  try {
    stored = text ? StoreText(*text) : Store();
  } catch (...) {
    failure = std::current_exception();
    sharedMemory_->DiscardStream();
  }
  try {
    if (stored) sharedMemory_->Release();
    else sharedMemory_->ReleaseUnchanged();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) {
    current_ = false;
    std::rethrow_exception(failure);
  }
}

bool TQvSharedXML::AcquireText(uint32_t timeout, std::string_view& text) {
  corrupted_ = false;
  if (!sharedMemory_->Acquire(true, timeout)) return false;
  // Whatever the edit does, its release makes another object's write look seen, so the
  // document in hand must be known as behind the block now.
  if (sharedMemory_->Modified()) current_ = false;
  text = {static_cast<const char*>(sharedMemory_->DataPointer()), sharedMemory_->Size()};
  return true;
}

bool TQvSharedXML::Load(std::string_view text) {
  ++loadCount_;
  const bool hadStoredText = std::exchange(haveStoredText_, false);
  // An empty block holds the empty document: nothing was ever stored in it.
  if (text.empty()) {
    document_->Reset();
    return true;
  }
  ++parseCount_;
  // Most changes by others append items to what this object wrote last (a producer's
  // entry to the queue a listener wrote): only those are parsed then. The document in
  // hand is still that text when this object changed the block by a text edit since.
  if (hadStoredText && document_->LoadAppended(storedText_, text)) {
    ++appendedLoadCount_;
    storedText_.assign(text);
    haveStoredText_ = true;
    return true;
  }
  return document_->LoadFromBytes(text);
}

bool TQvSharedXML::Store() {
  // The document is written into the text kept for appended loads; it is that only once
  // stored or found in the block already.
  haveStoredText_ = false;
  if (!document_->SaveToString(storedText_, kOutputFormat))
    throw EQvSharedMemory(rtl::Format(kDocumentNotSaved, Name(), document_->ErrorMessage()));
  const bool stored = StoreText(storedText_);
  haveStoredText_ = true;
  return stored;
}

bool TQvSharedXML::StoreText(std::string_view text) {
  const auto size = static_cast<uint32_t>(text.size());
  // Nothing has touched the block's stream yet, so its data area is what it holds.
  if (size == sharedMemory_->Size() && (size == 0 || std::memcmp(text.data(), sharedMemory_->DataPointer(), size) == 0))
    return false;
  TQvSharedStream& stream = sharedMemory_->AsStream();
  stream.SetSize(0);
  stream.WriteBuffer(text.data(), size);
  return true;
}

TQvSharedXMLList::TQvSharedXMLList(const std::string& name, std::unique_ptr<TQvXMLDocList> document, uint32_t maxSize)
    : TQvSharedXML(name, std::unique_ptr<TQvXMLDoc>(std::move(document)), maxSize) {}

TQvSharedXMLList::TQvSharedXMLList(const std::string& name, TQvXMLDocList& document, uint32_t maxSize)
    : TQvSharedXML(name, document, maxSize) {}

TQvXMLDocList* TQvSharedXMLList::AcquireForWriting(uint32_t timeout) {
  return static_cast<TQvXMLDocList*>(TQvSharedXML::AcquireForWriting(timeout));
}

TQvXMLDocList* TQvSharedXMLList::Read(uint32_t timeout) {
  return static_cast<TQvXMLDocList*>(TQvSharedXML::Read(timeout));
}

}  // namespace qv
