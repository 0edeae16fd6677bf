// Arbitrary bytes read as a stored form into a root of test classes. Bad input may only
// raise an rtl::Exception; anything else escaping is a finding. A form that reads must
// write text that reads back and writes the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/vcl/FormStreaming.h"
#include "platform/vcl/FormTestClasses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (vcl::test::RegisterTestClasses(), true);
  (void)registered;

  std::string written;
  {
    vcl::test::TTestForm form;
    try {
      vcl::ReadComponent(form, std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const rtl::Exception&) {
      return 0;
    }
    written = vcl::WriteComponent(form);
  }
  // Not caught: the writer's text must always read.
  vcl::test::TTestForm again;
  vcl::ReadComponent(again, written);
  if (vcl::WriteComponent(again) != written) std::abort();
  return 0;
}
