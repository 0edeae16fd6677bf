#include "qvsharedevents/QvSharedMemoryComp.h"

#include "qvsharedevents/Exceptions.h"
#include "qvsharedevents/QvSharedMemory.h"
#include "qvsharedevents/SysUtils.h"

namespace qv {

TQvSharedMemoryComp::TQvSharedMemoryComp(vcl::TComponent* owner) : vcl::TComponent(owner) {}

// Freeing the block releases whatever it still holds.
TQvSharedMemoryComp::~TQvSharedMemoryComp() = default;

void TQvSharedMemoryComp::CheckActive(const std::string& methodName) const {
  if (!block_) throw rtl::Exception(rtl::Format("%s: Shared memory is not active: %s", methodName, sharedMemoryName_));
}

void TQvSharedMemoryComp::CheckInactive(const std::string& methodName) const {
  if (block_) throw rtl::Exception(rtl::Format("%s: Shared memory is active: %s", methodName, sharedMemoryName_));
}

TQvSharedMemory& TQvSharedMemoryComp::Block(const char* methodName) {
  CheckActive(methodName);
  return *block_;
}

// --- Activation and access -------------------------------------------------------------

void TQvSharedMemoryComp::SetActive(bool value) {
  // Activating an active component does nothing; in particular it does not acquire again after a
  // timeout.
  if (value == active_) return;
  if (value) {
    // SetAccess returns early when the value equals access_, so the request is moved out and
    // access_ cleared first. With accWrite left in place, SetAccess(accWrite) would see no change
    // and the new block would never be acquired.
    const TQvSharedMemoryAccess requested = access_;
    access_ = accNone;
    // If the constructor raises, block_ stays null and active_ false, but the request is already
    // cleared: Access then reads accNone and has to be set again before a retry.
    block_ = std::make_unique<TQvSharedMemory>(sharedMemoryName_, initialSize_, maxSize_, true);
    try {
      SetAccess(requested);
    } catch (...) {
      // An acquisition that raised leaves the component inactive, not a block without
      // the active flag.
      block_.reset();
      throw;
    }
  } else {
    // access_ is left alone, so a component deactivated while holding accWrite asks for accWrite
    // again at the next activation.
    block_.reset();
  }
  // Set last, so that an exception above leaves the flag and block_ in step.
  active_ = value;
}

// Needs block_ to be set. A change from accWrite to accRead is a release followed by a new
// acquisition, so another process can get the block in between and the contents may differ
// afterwards.
TQvSharedMemoryAccess TQvSharedMemoryComp::Reacquire(TQvSharedMemoryAccess value) {
  if (access_ != accNone) {
    block_->Release();
    // Released: should the acquisition below raise, nothing is held.
    access_ = accNone;
  }
  if (value == accNone) return accNone;
  // A timeout comes back as accNone and not as an exception, so callers learn from Access whether
  // they hold the block.
  return block_->Acquire(value == accWrite, timeout_) ? value : accNone;
}

void TQvSharedMemoryComp::SetAccess(TQvSharedMemoryAccess value) {
  // Asking for the mode already held neither releases nor waits. After a timeout access_ is
  // accNone, so repeating the request does try again.
  if (value == access_) return;
  if (block_) value = Reacquire(value);
  access_ = value;
}

// --- State -----------------------------------------------------------------------------

bool TQvSharedMemoryComp::GetAcquired() const { return block_ && block_->Acquired(); }

// An empty result does not tell an unacquired block from one without text.
std::string TQvSharedMemoryComp::GetAsString() const {
  return block_ && access_ != accNone ? block_->AsString() : std::string();
}

bool TQvSharedMemoryComp::GetModified() const { return block_ && access_ != accNone && block_->Modified(); }

// Unlike the text, the size is asked of the block even when it is not acquired.
uint32_t TQvSharedMemoryComp::GetSize() const { return block_ ? block_->Size() : initialSize_; }

bool TQvSharedMemoryComp::GetWasCreated() const { return block_ && block_->WasCreated(); }

// Depends on the configuration alone: sizes 48 and 0 give false, 48 and 96 give true.
bool TQvSharedMemoryComp::GetIsResizable() const { return maxSize_ != 0; }

void TQvSharedMemoryComp::SetAcquired(bool) {}
void TQvSharedMemoryComp::SetIsResizable(bool) {}
void TQvSharedMemoryComp::SetModified(bool) {}
void TQvSharedMemoryComp::SetWasCreated(bool) {}

// --- Writing ---------------------------------------------------------------------------

void TQvSharedMemoryComp::SetAsString(const std::string& value) {
  // Empty text passes without a block because an inactive component stores AsString as empty, and
  // reading that configuration back must not raise.
  if (!value.empty()) CheckActive("TQvSharedMemoryComp.SetAsString");
  if (block_) block_->SetAsString(value);
}

void TQvSharedMemoryComp::SetSize(uint32_t value) {
  // Without a block the value is dropped silently, since a stored configuration sets Size before
  // Active.
  if (block_) block_->SetSize(value);
}

void TQvSharedMemoryComp::SetInitialSize(uint32_t value) {
  // Checked before the assignment, so a refused call keeps the old value. The block took its name
  // and sizes at construction; a later change would make the component report settings it was not
  // built with.
  CheckInactive("TQvSharedMemoryComp.SetInitialSize");
  initialSize_ = value;
}

void TQvSharedMemoryComp::SetMaxSize(uint32_t value) {
  CheckInactive("TQvSharedMemoryComp.SetMaxSize");
  maxSize_ = value;
}

void TQvSharedMemoryComp::SetSharedMemoryName(const std::string& value) {
  CheckInactive("TQvSharedMemoryComp.SetSharedMemoryName");
  sharedMemoryName_ = value;
}

// --- Contents --------------------------------------------------------------------------

uint8_t TQvSharedMemoryComp::GetByte(uint32_t offset) { return Block("TQvSharedMemoryComp.GetByte").Byte(offset); }
// The Idx variants pass an element index, the others a byte offset, and the scaling is left to the
// block: word index 2 is byte offset 4, huge index 2 is byte offset 16.
uint8_t TQvSharedMemoryComp::GetByteIdx(uint32_t index) {
  return Block("TQvSharedMemoryComp.GetByteIdx").ByteIdx(index);
}
uint16_t TQvSharedMemoryComp::GetWord(uint32_t offset) { return Block("TQvSharedMemoryComp.GetWord").Word(offset); }
uint16_t TQvSharedMemoryComp::GetWordIdx(uint32_t index) {
  return Block("TQvSharedMemoryComp.GetWordIdx").WordIdx(index);
}
uint32_t TQvSharedMemoryComp::GetLong(uint32_t offset) { return Block("TQvSharedMemoryComp.GetLong").Long(offset); }
uint32_t TQvSharedMemoryComp::GetLongIdx(uint32_t index) {
  return Block("TQvSharedMemoryComp.GetLongIdx").LongIdx(index);
}
uint64_t TQvSharedMemoryComp::GetHuge(uint32_t offset) { return Block("TQvSharedMemoryComp.GetHuge").Huge(offset); }
uint64_t TQvSharedMemoryComp::GetHugeIdx(uint32_t index) {
  return Block("TQvSharedMemoryComp.GetHugeIdx").HugeIdx(index);
}

void TQvSharedMemoryComp::SetByte(uint32_t offset, uint8_t value) {
  Block("TQvSharedMemoryComp.SetByte").SetByte(offset, value);
}
void TQvSharedMemoryComp::SetByteIdx(uint32_t index, uint8_t value) {
  Block("TQvSharedMemoryComp.SetByteIdx").SetByteIdx(index, value);
}
void TQvSharedMemoryComp::SetWord(uint32_t offset, uint16_t value) {
  Block("TQvSharedMemoryComp.SetWord").SetWord(offset, value);
}
void TQvSharedMemoryComp::SetWordIdx(uint32_t index, uint16_t value) {
  Block("TQvSharedMemoryComp.SetWordIdx").SetWordIdx(index, value);
}
void TQvSharedMemoryComp::SetLong(uint32_t offset, uint32_t value) {
  Block("TQvSharedMemoryComp.SetLong").SetLong(offset, value);
}
void TQvSharedMemoryComp::SetLongIdx(uint32_t index, uint32_t value) {
  Block("TQvSharedMemoryComp.SetLongIdx").SetLongIdx(index, value);
}
void TQvSharedMemoryComp::SetHuge(uint32_t offset, uint64_t value) {
  Block("TQvSharedMemoryComp.SetHuge").SetHuge(offset, value);
}
void TQvSharedMemoryComp::SetHugeIdx(uint32_t index, uint64_t value) {
  Block("TQvSharedMemoryComp.SetHugeIdx").SetHugeIdx(index, value);
}

// Neither this pointer nor the stream below may be used after deactivation, which destroys the
// block they came from.
void* TQvSharedMemoryComp::GetDataPointer() { return Block("TQvSharedMemoryComp.GetDataPointer").DataPointer(); }

TQvSharedStream& TQvSharedMemoryComp::GetAsStream() { return Block("TQvSharedMemoryComp.GetAsStream").AsStream(); }

// --- Published properties --------------------------------------------------------------

// Access is stored and applied at activation, which comes last; the state properties
// are written with the configuration and ignored when read.
const vcl::TPropertyTable& TQvSharedMemoryComp::Properties() const {
  using C = TQvSharedMemoryComp;
  // Calls through the member pointers still dispatch virtually, so a derived class that overrides
  // a setter is reached through this table too.
  const auto size = [](const char* name, uint32_t (C::*get)() const, void (C::*set)(uint32_t)) {
    return vcl::IntegerProperty<C, uint32_t>(
        name, [get](const C& c) { return (c.*get)(); }, [set](C& c, uint32_t v) { (c.*set)(v); });
  };
  const auto flag = [](const char* name, bool (C::*get)() const, void (C::*set)(bool)) {
    return vcl::BoolProperty<C>(
        name, [get](const C& c) { return (c.*get)(); }, [set](C& c, bool v) { (c.*set)(v); });
  };
  // Built once, at the first call, and shared by the components; the entries take the object as an
  // argument and keep nothing of it. Active has to stay last: after it, the setters for the name
  // and sizes would raise.
  static const vcl::TPropertyTable table(
      vcl::TComponent::Properties(),
      {
          vcl::EnumProperty<C, TQvSharedMemoryAccess>(
              "Access", {"accNone", "accRead", "accWrite"}, [](const C& c) { return c.Access(); },
              [](C& c, TQvSharedMemoryAccess v) { c.SetAccess(v); }),
          flag("Acquired", &C::Acquired, &C::SetAcquired),
          vcl::StringProperty<C>(
              "AsString", [](const C& c) { return c.AsString(); },
              [](C& c, const std::string& v) { c.SetAsString(v); }),
          size("InitialSize", &C::InitialSize, &C::SetInitialSize),
          flag("IsResizable", &C::IsResizable, &C::SetIsResizable),
          size("MaxSize", &C::MaxSize, &C::SetMaxSize),
          flag("Modified", &C::Modified, &C::SetModified),
          vcl::StringProperty<C>(
              "SharedMemoryName", [](const C& c) { return c.SharedMemoryName(); },
              [](C& c, const std::string& v) { c.SetSharedMemoryName(v); }),
          size("Size", &C::Size, &C::SetSize),
          size("Timeout", &C::Timeout, &C::SetTimeout),
          flag("WasCreated", &C::WasCreated, &C::SetWasCreated),
          flag("Active", &C::Active, &C::SetActive),
      });
  return table;
}

}  // namespace qv
