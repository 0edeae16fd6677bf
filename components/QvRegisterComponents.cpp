/*
 * Registers the three storable component classes under the name strings given here, inside one
 * std::call_once, so that repeated or concurrent calls run the registrations a single time.
 */
#include "components/QvRegisterComponents.h"

#include <mutex>

#include "components/QvSharedEvents.h"
#include "components/QvSharedMemoryComp.h"
#include "platform/vcl/FormStreaming.h"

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
