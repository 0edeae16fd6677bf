/*
 * Registers the producer, listener and shared memory component classes under their stored names
 * with the form streaming registry, once however many calls or threads ask for it.
 */
#include "qvsharedevents/QvRegisterComponents.h"

#include <mutex>

#include "platform/vcl/FormStreaming.h"
#include "qvsharedevents/QvSharedEvents.h"
#include "qvsharedevents/QvSharedMemoryComp.h"

namespace qv {

void RegisterQvComponents() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    vcl::TClassRegistry::Register<TQvSharedEventProducer>("TQvSharedEventProducer");
    vcl::TClassRegistry::Register<TQvSharedEventListener>("TQvSharedEventListener");
    vcl::TClassRegistry::Register<TQvSharedMemoryComp>("TQvSharedMemoryComp");
  });
}

}  // namespace qv
