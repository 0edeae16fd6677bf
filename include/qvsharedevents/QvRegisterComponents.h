// Makes the component classes known to the stored-form reader by their class names.
#pragma once

namespace qv {

// TQvSharedEventProducer, TQvSharedEventListener and TQvSharedMemoryComp; the subject
// classes they derive from are abstract and never stored. Calling it again does nothing.
void RegisterQvComponents();

}  // namespace qv
