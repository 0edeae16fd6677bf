// The body of EventProperty, which needs the complete TComponent.
#pragma once

#include "qvsharedevents/Components.h"

namespace vcl {

template <class C, class Signature>
TPropertyInfo EventProperty(std::string name, std::string typeName, std::function<bool(const C&)> assigned,
                            std::function<void(C&, std::function<Signature>)> set) {
  std::string property = name;
  return detail::MakeEntry(
      std::move(name), TFormValue::TKind::Identifier,
      [typeName](const TFormValue& v, const TReadContext& context) {
        detail::BindHandler(v, context, typeid(std::function<Signature>), typeName);
      },
      [property, typeName, set](TComponent& c, const TFormValue& v, const TReadContext& context) {
        const THandler& handler = detail::BindHandler(v, context, typeid(std::function<Signature>), typeName);
        set(static_cast<C&>(c), std::any_cast<std::function<Signature>>(handler.function));
        c.SetBoundHandlerName(property, handler.name);
      },
      [property, assigned](const TComponent& c) -> std::optional<TFormValue> {
        std::string bound = c.BoundHandlerName(property);
        if (!assigned(static_cast<const C&>(c)) || bound.empty()) return std::nullopt;
        return TFormValue::Identifier(std::move(bound));
      });
}

}  // namespace vcl
