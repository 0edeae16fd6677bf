#include <map>
#include <set>

#include "platform/vcl/FormParser.h"
#include "platform/vcl/FormStreaming.h"
#include "platform/vcl/StoredNames.h"
#include "qvsharedevents/SysUtils.h"

namespace vcl {

namespace {

using detail::TStoredObject;
using detail::TStoredProperty;

[[noreturn]] void Fail(int32_t line, const std::string& what) {
  throw EFilerError(rtl::Format("Line %d: %s", line, what));
}

const TClassRegistry::TFactory& FactoryOf(const TStoredObject& object) {
  const TClassRegistry::TFactory* factory = TClassRegistry::Find(object.className);
  if (factory == nullptr) Fail(object.line, "unknown class " + object.className);
  return *factory;
}

const TPropertyInfo& EntryOf(const TPropertyTable& table, const TStoredObject& object,
                             const TStoredProperty& property) {
  const TPropertyInfo* entry = detail::FindStored(table, property.name);
  if (entry == nullptr) Fail(property.line, object.className + " has no property " + property.name);
  return *entry;
}

// Checks a parsed form against the classes and tables before anything is applied.
class FormChecker {
public:
  FormChecker(const TComponent& root, const TReadContext& context) : root_(root), context_(context) {
    // The instances made only to ask for their tables stay free of run-time side effects.
    scratchOwner_.SetDesigning(true);
  }

  void Check(const TStoredObject& form) {
    if (!rtl::SameText(form.className, root_.ClassName()))
      Fail(form.line, "class " + form.className + " does not match the root's class " + root_.ClassName());
    for (int32_t i = 0; i < root_.ComponentCount(); ++i) ClaimName(root_.Components(i).Name());
    CheckProperties(form, root_.Properties());
    for (const auto& nested : form.objects) CheckObject(nested);
  }

private:
  // Recursion is bounded by the parser's nesting limit.
  void CheckObject(const TStoredObject& object) {
    const TPropertyTable& table = TableOf(object);
    if (!ClaimName(object.name)) Fail(object.line, "a component named " + object.name + " already exists");
    CheckProperties(object, table);
    for (const auto& nested : object.objects) CheckObject(nested);
  }

  void CheckProperties(const TStoredObject& object, const TPropertyTable& table) {
    for (const auto& property : object.properties) {
      const TPropertyInfo& entry = EntryOf(table, object, property);
      try {
        entry.check(property.value, context_);
      } catch (const EPropertyError& e) {
        Fail(property.line, "property " + property.name + ": " + e.Message());
      }
    }
  }

  // Every nested object is owned by the root, so names are unique across the whole form.
  bool ClaimName(const std::string& name) { return name.empty() || names_.insert(rtl::UpperCase(name)).second; }

  const TPropertyTable& TableOf(const TStoredObject& object) {
    std::string key = rtl::UpperCase(object.className);
    auto it = tables_.find(key);
    if (it == tables_.end()) {
      TComponent& probe = FactoryOf(object)(scratchOwner_);
      it = tables_.emplace(key, &probe.Properties()).first;
    }
    return *it->second;
  }

  const TComponent& root_;
  const TReadContext& context_;
  TComponent scratchOwner_;  // owns the probes, so their tables live as long as the checker
  std::map<std::string, const TPropertyTable*> tables_;
  std::set<std::string> names_;
};

// Applies a checked form: a depth-first walk in file order.
class FormApplier {
public:
  FormApplier(TComponent& root, const TReadContext& context) : root_(root), context_(context) {}

  // A failure here comes from a setter, a factory or Loaded, not from the text: it
  // passes through unchanged, after the objects made so far are destroyed again.
  void Apply(const TStoredObject& form) {
    root_.SetLoading(true);
    try {
      root_.SetName(form.name);
      ApplyProperties(form, root_);
      ApplyObjects(form, root_);
      root_.Loaded();
      for (TComponent* component : created_) component->Loaded();
    } catch (...) {
      DiscardCreated();
      throw;
    }
  }

private:
  void ApplyProperties(const TStoredObject& object, TComponent& component) {
    const TPropertyTable& table = component.Properties();
    for (const auto& property : object.properties)
      EntryOf(table, object, property).apply(component, property.value, context_);
  }

  // Recursion is bounded by the parser's nesting limit.
  void ApplyObjects(const TStoredObject& object, TComponent& parent) {
    for (const auto& nested : object.objects) {
      TComponent& component = FactoryOf(nested)(root_);
      created_.push_back(&component);
      component.SetLoading(true);
      component.SetName(nested.name);
      component.SetParentComponent(&parent);
      ApplyProperties(nested, component);
      ApplyObjects(nested, component);
    }
  }

  void DiscardCreated() noexcept {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it)
      if (IsOwnedByRoot(*it)) root_.FreeComponent(**it);
    root_.SetLoading(false);
  }

  // A setter may have freed an object read before it.
  bool IsOwnedByRoot(const TComponent* component) const {
    for (int32_t i = 0; i < root_.ComponentCount(); ++i)
      if (&root_.Components(i) == component) return true;
    return false;
  }

  TComponent& root_;
  const TReadContext& context_;
  std::vector<TComponent*> created_;  // in creation order
};

}  // namespace

void ReadComponent(TComponent& root, std::string_view text) {
  TStoredObject form = detail::ParseForm(text);
  TReadContext context{root.Handlers()};
  FormChecker(root, context).Check(form);
  FormApplier(root, context).Apply(form);
}

}  // namespace vcl
