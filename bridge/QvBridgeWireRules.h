// What makes a bridge message valid, apart from its encoding: Encode refuses and the
// decoders drop whatever breaks these rules, and the bridge may ask first (a local name
// that breaks them cannot be announced).
#pragma once

#include <string>
#include <string_view>

#include "bridge/QvBridgeWire.h"

namespace qvbridge {

// Sets why and returns false: every refusal of the wire code.
bool Refuse(std::string& why, std::string reason);

// 1 to kMaxNameBytes bytes of well-formed UTF-8 without control characters. what names
// the name in why: "subject name is empty".
bool CheckName(std::string_view name, const std::string& what, std::string& why);
bool IsIncarnation(std::string_view text);

bool CheckMessage(const TSiteRecord& record, std::string& why);
bool CheckMessage(const TSubjectRecord& record, std::string& why);
bool CheckMessage(const TEventMessage& event, std::string& why);  // Data is not checked
bool CheckMessage(const TReportMessage& report, std::string& why);

}  // namespace qvbridge
