/*
 * Enters the controls, the action list and the action in the class registry, each under its own
 * class name; the once flag allows repeated calls, even from several threads, without registering
 * a class twice.
 */
#include "platform/forms/FormClasses.h"

#include <mutex>

#include "platform/forms/ActnList.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/FormStreaming.h"

namespace forms {

void RegisterFormClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    vcl::TClassRegistry::Register<TGroupBox>("TGroupBox");
    vcl::TClassRegistry::Register<TListBox>("TListBox");
    vcl::TClassRegistry::Register<TButton>("TButton");
    vcl::TClassRegistry::Register<TSpeedButton>("TSpeedButton");
    vcl::TClassRegistry::Register<TActionList>("TActionList");
    vcl::TClassRegistry::Register<TAction>("TAction");
  });
}

}  // namespace forms
