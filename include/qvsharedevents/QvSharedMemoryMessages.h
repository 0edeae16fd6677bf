// The messages of the shared memory module: one string table, formatted with the block
// (or snapshot) name first unless the text has no "%s".
#pragma once

namespace qv::shared_memory_messages {

// The constructor's refusals of a block (EQvSharedMemory); after the name, the figures
// the text names. kInitMutexTimeout adds the system's reason.
inline constexpr char kRequiresName[] = "Shared memory object requires a name";
inline constexpr char kInvalidSize[] = "Shared memory %s: Invalid shared memory size %d";
inline constexpr char kSizeAboveMaxSize[] = "Shared memory %s: Size (%d) must be smaller than MaxSize (%d)";
inline constexpr char kInitMutexTimeout[] = "Shared memory %s: Timeout waiting on the initialization mutex. %s";
inline constexpr char kCorrupted[] = "Shared memory %s: Shared memory block is corrupted";
inline constexpr char kInvalidVersion[] = "Shared memory %s: Invalid version %d found in the shared memory header";
// An open of an existing block with other sizes: the block's, then the one asked for.
inline constexpr char kDifferentMaxSize[] =
    "Shared memory %s: Already exists with a different maximum size (%d; tried to open with "
    "maximum size %d)";
// The block's size, then the one asked for.
inline constexpr char kDifferentSize[] =
    "Shared memory %s: Already exists with a different size (%d; tried to open with size %d)";
// A fault inside the module itself, never the caller's.
inline constexpr char kMapViewMisuse[] =
    "QvSharedMemory: Internal error. Initialize and getFromHeader are both True in MapView.";
// Misuse of an open block (EQvSharedMemory); kAboveMaxSize gives the size asked for and
// the maximum, kIndexOutOfRange the first and last byte asked for.
inline constexpr char kNotInitialized[] = "Shared memory %s: Trying to acquire non-initialized shared memory object";
inline constexpr char kCannotUpgrade[] = "Shared memory %s: Cannot upgrade read access to write access";
inline constexpr char kNotAcquired[] = "Shared memory %s: Not acquired";
inline constexpr char kNotAcquiredForWriting[] = "Shared memory %s: Not acquired for writing";
inline constexpr char kNotResizable[] = "Shared memory %s: Not resizable";
inline constexpr char kAboveMaxSize[] = "Shared memory %s: Requested size %d is greater than maximum size %d";
inline constexpr char kIndexOutOfRange[] = "Shared memory %s: Index out of range (%d-%d)";
// Direct reads and writes while the block's stream is open.
inline constexpr char kDirectAccessDisabled[] =
    "Shared memory %s: Direct memory access is disabled because stream access is active";
// AsString set to a text that does not fit: the block's maximum size.
inline constexpr char kStringTooLong[] =
    "Shared memory %s: String is too long to fit into shared memory block (size = %d)";
// A stream seek outside the data, and the changes a read-only snapshot refuses.
inline constexpr char kInvalidStreamPosition[] = "Shared memory %s: Invalid stream position %d";
inline constexpr char kSnapshotNotWritable[] = "Snapshot %s: Snapshot cannot be acquired for writing";
inline constexpr char kSnapshotNotModifiable[] = "Snapshot %s: Snapshot cannot be modified";
// A snapshot owns a buffer of fixed length; a size change would let reads leave it.
inline constexpr char kSnapshotSizeFixed[] = "Snapshot %s: Snapshot size cannot be changed";
inline constexpr char kIntOverflow[] = "Integer overflow";

}  // namespace qv::shared_memory_messages
