// The general floating format (15 significant digits), shared by FloatToStr and Format's "%g".
#pragma once

#include <string>

namespace rtl {

// Shortest of fixed and scientific notation with `precision` significant digits (1..17):
// fixed when the value has at most `precision` integer digits and is at least 1E-4 in
// magnitude; trailing zeros removed; exponent as "E" and "-" when negative.
std::string FormatGeneral(double value, int precision);

}  // namespace rtl
