// The stored-form reader and writer, and the class registry it creates objects through.
//
// The text form:
//   object Form1: TForm1
//     Caption = 'Shared Events tester'
//     Font.Height = -11
//     Anchors = [akLeft, akTop]
//     PublishedEvents.Strings = (
//       'Hello'
//       'Shutdown')
//     OnCreate = FormCreate
//     object grpProducers: TGroupBox
//       ...
//     end
//   end
// Values: integers (optionally signed), strings in single quotes with '' for a quote,
// #nnn character codes (a code point, written as UTF-8) and + joining pieces across lines,
// identifiers (True/False, enumeration values, handler names), sets, string lists.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qvsharedevents/Components.h"
#include "qvsharedevents/Exceptions.h"

namespace vcl {

// Malformed or unfitting stored form: the message names the line and, where there is
// one, the property ("Line 12: property Active: ...").
class EFilerError : public rtl::Exception {
public:
  using rtl::Exception::Exception;
};

// Class name -> factory. Factories create a component owned by the given owner. Names
// ignore letter case; registering a name again replaces its factory.
class TClassRegistry {
public:
  using TFactory = std::function<TComponent&(TComponent& owner)>;

  static void Register(const std::string& className, TFactory factory);
  // Registers T under T's ClassName(), created with TComponent::Create<T>.
  template <class T>
  static void Register(const std::string& className) {
    Register(className, [](TComponent& owner) -> TComponent& { return TComponent::Create<T>(owner); });
  }
  static const TFactory* Find(std::string_view className);
};

// Reads a stored form into an existing root (typically a form from its constructor): the
// top object's class must be root's ClassName(); its name becomes root's Name. Nested
// objects are created through the registry, owned by root, and given the object they
// were read inside through SetParentComponent. Every object is in the loading state while
// its properties are applied one by one, in the file's order; Loaded runs on each once the
// whole form is read.
//
// The whole text is parsed and checked (syntax, classes, property names, value kinds,
// handler names and types, unique object names) before anything is applied, so bad input
// changes nothing; to get each nested class's table, one instance of it is made on a
// scratch owner in design mode. A failure while applying (a setter, a factory or Loaded
// throwing) passes through unchanged after the objects read so far are destroyed again.
void ReadComponent(TComponent& root, std::string_view text);

// The stored form of root and every component it owns: each object's stored properties in
// published order, then the objects written inside it, in the order they were inserted.
// Raises EFilerError for an object without a name.
std::string WriteComponent(const TComponent& root);

}  // namespace vcl
