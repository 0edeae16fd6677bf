/*
 * Registers the component classes under the names that stored forms use, so a reader can create
 * them by name; call_once lets repeated or concurrent calls register them a single time.
 */
#include "qvsharedevents/FormClasses.h"

#include <mutex>

#include "platform/vcl/FormStreaming.h"
#include "qvsharedevents/ActnList.h"
#include "qvsharedevents/Buttons.h"
#include "qvsharedevents/StdCtrls.h"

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
