#include "qvsharedevents/Components.h"

#include <algorithm>

#include "qvsharedevents/SysUtils.h"

namespace vcl {

TComponent::TComponent(TComponent* owner) : owner_(owner) {}

TComponent::~TComponent() { DestroyComponents(); }

const TPropertyTable& TComponent::Properties() const {
  // The name is the stored object's header, not a property line.
  static const TPropertyTable table{};
  return table;
}

void TComponent::SetDesigning(bool value) {
  state_ = value ? (state_ | csDesigning) : (state_ & ~csDesigning);
  for (auto& component : components_) component->SetDesigning(value);
}

// Unlike SetDesigning this does not reach the owned components, so each one needs its own call.
void TComponent::SetLoading(bool value) { state_ = value ? (state_ | csLoading) : (state_ & ~csLoading); }

void TComponent::Loaded() { SetLoading(false); }

void TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
  if (!component || component->owner_ != this)
    throw rtl::EAssertionFailed("TComponent.InsertComponent: the component's owner is another");
  // A component that joins a form in design mode takes on the flag, along with all that it already
  // owns.
  if (IsDesigning()) component->SetDesigning(true);
  components_.push_back(std::move(component));
}

void TComponent::FreeComponent(TComponent& component) {
  auto it = std::find_if(components_.begin(), components_.end(),
                         [&](const auto& owned) { return owned.get() == &component; });
  if (it == components_.end()) throw rtl::EAssertionFailed("TComponent.FreeComponent: the component is not owned here");
  // Out of the list first, so that its destructor does not look for itself.
  std::unique_ptr<TComponent> doomed = std::move(*it);
  // The move left a null pointer in the list; it has to go before anything walks the list again.
  components_.erase(it);
  doomed->owner_ = nullptr;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Searches direct children in insertion order. An empty name matches nothing, so unnamed
  // components are not found by it.
  for (const auto& component : components_)
    if (!name.empty() && rtl::SameText(component->Name(), name)) return component.get();
  return nullptr;
}

std::string TComponent::BoundHandlerName(std::string_view property) const {
  for (const auto& [name, handler] : boundHandlers_)
    if (name == property) return handler;
  return {};
}

void TComponent::SetBoundHandlerName(std::string_view property, std::string handlerName) {
  // Replacing an existing entry keeps one per property; property names are compared exactly,
  // including letter case.
  for (auto& [name, handler] : boundHandlers_)
    if (name == property) {
      handler = std::move(handlerName);
      return;
    }
  boundHandlers_.emplace_back(std::string(property), std::move(handlerName));
}

void TComponent::DestroyComponents() noexcept {
  // Set first, so that destructors of owned components can see that their owner is going away.
  state_ |= csDestroying;
  // The list is checked afresh each round, since a destructor may itself free a sibling and
  // shorten it.
  while (!components_.empty()) {
    std::unique_ptr<TComponent> last = std::move(components_.back());
    components_.pop_back();
    last.reset();
  }
}

}  // namespace vcl
