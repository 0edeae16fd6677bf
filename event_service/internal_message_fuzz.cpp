// Arbitrary bytes decoded as the text of an internal message, as a listener decodes the
// data of a queue entry that another process wrote. Bad input may only raise an
// rtl::Exception, and the decoder reads every text as the parse of its document does. A
// message that decodes must encode to a text that decodes to it again, unless a line of
// it holds a line break (the encoding splits lines there).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "event_service/QvSEInternalMessages.h"
#include "qvsharedevents/Exceptions.h"

namespace {

bool operator==(const qv::TQvSEInternalMessage& a, const qv::TQvSEInternalMessage& b) {
  return a.Name == b.Name && a.Handle == b.Handle && a.Line1 == b.Line1 && a.Line2 == b.Line2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qv::TQvSEInternalMessage message;
  try {
    message = qv::DecodeMessage(text);
  } catch (const rtl::Exception&) {
    try {
      qv::DecodeMessageDocument(text);
    } catch (const rtl::Exception&) {
      return 0;
    }
    std::abort();  // refused only by the quick way
  }
  if (!(qv::DecodeMessageDocument(text) == message)) std::abort();
  if ((message.Line1 + message.Line2).find_first_of("\r\n") != std::string::npos) return 0;
  // Not caught: what this process encodes must always decode.
  const std::string encoded = qv::EncodeMessage(message.Name, message.Handle, message.Line1, message.Line2);
  if (encoded != qv::EncodeMessageDocument(message.Name, message.Handle, message.Line1, message.Line2)) std::abort();
  const qv::TQvSEInternalMessage again = qv::DecodeMessage(encoded);
  if (!(again == message)) std::abort();
  return 0;
}
