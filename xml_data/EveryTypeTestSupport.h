// A record with one field of every value type, for the values fuzz program and the
// seeds written for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xml_data/QvXMLData.h"

namespace qvtest {

enum EveryTypeField { kString, kBool, kCardinal, kDate, kDateTime, kDWORD, kInt, kInt64, kReal, kTime };

class TEveryType : public qv::TQvXMLData {
public:
  explicit TEveryType(xml::Node node) : TQvXMLData(node) {
    static const qv::TQvXMLChildNodesPtr kChildNodes = std::make_shared<const qv::TQvXMLChildNodes>(
        std::vector<std::string>{"S", "B", "C", "D", "DT", "W", "I", "I64", "R", "T"},
        std::vector<qv::TQvXMLDefault>{"", false, uint32_t{0}, 0.0, 0.0, uint32_t{0}, int32_t{0}, int64_t{0}, 0.0,
                                       0.0});
    InitChildNodes(kChildNodes);
  }
};

}  // namespace qvtest
