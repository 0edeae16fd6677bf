// The text of an internal message: the data of a queue entry whose EH is 0, an XML
// document with the root S holding M (the message name), H (a handle) and one D per line
// of line 1 + CR LF + line 2.
#pragma once

#include <string>
#include <string_view>

#include "qvsharedevents/QvSEHandles.h"

namespace qv {

// Message names (M).
inline constexpr char kQvSEMsgSubjectRegistered[] = "SubjectRegistered";
inline constexpr char kQvSEMsgSubjectUnregistered[] = "SubjectUnregistered";
inline constexpr char kQvSEMsgEventModified[] = "EventModified";
inline constexpr char kQvSEMsgEventSent[] = "EventSent";

// Line 2 of SubjectRegistered and SubjectUnregistered.
inline constexpr const char* SubjectRoleLine(bool isProducer) { return isProducer ? "1" : "0"; }

// Line 2 of EventModified.
inline constexpr char kQvSEChangeIgnored[] = "Ignored";
inline constexpr char kQvSEChangeMonitored[] = "Monitored";
inline constexpr char kQvSEChangePublished[] = "Published";
inline constexpr char kQvSEChangeUnpublished[] = "Unpublished";

// The interest bit that asks for each kind of registry change.
enum : int32_t {
  qvseInterestIgnored = 1,
  qvseInterestMonitored = 2,
  qvseInterestPublished = 4,
  qvseInterestUnpublished = 8,
  qvseInterestSubjectRegistered = 16,
  qvseInterestSubjectUnregistered = 32,
};

struct TQvSEInternalMessage {
  std::string Name;
  TQvSEHandle Handle = 0;
  std::string Line1;
  std::string Line2;
};

// Saved with output format 0. The lines split as a string list splits text, so an empty
// line 2 gives one D and a line holding a line break gives several.
std::string EncodeMessage(std::string_view name, TQvSEHandle handle, std::string_view line1, std::string_view line2);
// The same, always written through a document: what EncodeMessage must give when it
// writes the text directly, as it does for a name and lines of plain text.
std::string EncodeMessageDocument(std::string_view name, TQvSEHandle handle, std::string_view line1,
                                  std::string_view line2);
// Texts trimmed; a missing M, H or D reads as "", 0, "". Raises EQvSharedEventManager
// when the text is no XML or its root is not S, rtl::ERangeError for a negative or too
// large H and rtl::EConvertError for one that is no number.
TQvSEInternalMessage DecodeMessage(std::string_view text);
// The same, always through a parse of the whole document: what DecodeMessage must give
// for a text it reads the quick way, in the form EncodeMessage writes.
TQvSEInternalMessage DecodeMessageDocument(std::string_view text);

}  // namespace qv
