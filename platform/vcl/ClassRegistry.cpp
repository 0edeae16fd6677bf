#include <map>
#include <mutex>

#include "platform/vcl/FormStreaming.h"
#include "qvsharedevents/SysUtils.h"

namespace vcl {

namespace {

// Keyed by the upper-cased name, as class names ignore letter case. A map keeps the
// factories where they are, so pointers handed out by Find stay valid.
struct TRegistry {
  std::mutex mutex;
  std::map<std::string, TClassRegistry::TFactory> factories;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

}  // namespace

void TClassRegistry::Register(const std::string& className, TFactory factory) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.factories[rtl::UpperCase(className)] = std::move(factory);
}

const TClassRegistry::TFactory* TClassRegistry::Find(std::string_view className) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.factories.find(rtl::UpperCase(className));
  return it == registry.factories.end() ? nullptr : &it->second;
}

}  // namespace vcl
