// TComponent, the base of every object a stored form holds: an owner that destroys what
// it owns, a name, the design and loading states, and the class's published properties.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qvsharedevents/Properties.h"

namespace vcl {

// The bits of TComponentState.
enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,     // its properties are being read from a stored form
  csDesigning = 1u << 1,   // it lives in a form designer: no run-time side effects
  csDestroying = 1u << 2,  // its owned components are being destroyed
};
// A mask of TComponentStateFlag bits.
using TComponentState = uint32_t;

class TComponent;
// The handler of a plain event: the component that raised it.
using TNotifyEvent = std::function<void(TComponent& sender)>;

// Not copyable, as its identity is its place in its owner's tree; not thread-safe.
class TComponent {
public:
  // The owner is recorded here; ownership passes only through InsertComponent (Create
  // does both), so a component on the stack or in a unique_ptr is never freed twice.
  explicit TComponent(TComponent* owner = nullptr);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  // Destroys the owned components, last inserted first. An owned component is destroyed
  // only by its owner (its destructor or FreeComponent).
  virtual ~TComponent();

  // Creates a T owned by `owner`: T's constructor takes the owner first.
  template <class T, class... Args>
  static T& Create(TComponent& owner, Args&&... args) {
    auto component = std::make_unique<T>(&owner, std::forward<Args>(args)...);
    T& result = *component;
    owner.InsertComponent(std::move(component));
    return result;
  }

  // The name a stored form gives the class, matched against it when reading.
  virtual std::string ClassName() const { return "TComponent"; }
  // The published properties, in stored order; a subclass's table continues its parent's.
  virtual const TPropertyTable& Properties() const;

  // The owner given at construction (none for a root); the name a stored form and
  // FindComponent know it by, empty until set.
  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }

  // The state flags, whole and one at a time.
  TComponentState ComponentState() const { return state_; }
  bool IsDesigning() const { return (state_ & csDesigning) != 0; }
  bool IsLoading() const { return (state_ & csLoading) != 0; }
  bool IsDestroying() const { return (state_ & csDestroying) != 0; }
  // Design mode goes to the owned components too, as a designer holds the whole form.
  void SetDesigning(bool value);
  // Set by the form reader on every object it creates or fills, cleared by Loaded.
  void SetLoading(bool value);
  // Called once the stored form is read, on every object in the order it was created.
  virtual void Loaded();

  // Takes ownership; the component's owner must be this one.
  void InsertComponent(std::unique_ptr<TComponent> component);
  // Destroys an owned component now.
  void FreeComponent(TComponent& component);
  int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
  // A negative index becomes a huge one, which at() refuses like any index past the end.
  TComponent& Components(int32_t index) const { return *components_.at(static_cast<size_t>(index)); }
  // The owned component of this name (ignoring letter case), or none.
  TComponent* FindComponent(std::string_view name) const;

  // The object a stored form writes this one inside; none means directly inside its
  // owner. Controls answer their parent control; the reader calls the setter with the
  // object the component was read inside.
  virtual TComponent* ParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* /*parent*/) {}

  // The methods that event properties of the objects this one roots bind to by name,
  // as a form's methods are: none for most components.
  virtual const THandlerTable* Handlers() const { return nullptr; }

  // The handler name an event property was bound to, for writing it back; empty when the
  // property was set in code.
  std::string BoundHandlerName(std::string_view property) const;
  void SetBoundHandlerName(std::string_view property, std::string handlerName);

protected:
  // Destroys the owned components now; a subclass whose owned components use its own
  // members (a form's widgets, its handlers) calls it first in its destructor.
  void DestroyComponents() noexcept;

private:
  TComponent* owner_;
  std::string name_;
  TComponentState state_ = 0;
  std::vector<std::unique_ptr<TComponent>> components_;
  std::vector<std::pair<std::string, std::string>> boundHandlers_;
};

}  // namespace vcl

#include "qvsharedevents/EventProperty.h"
