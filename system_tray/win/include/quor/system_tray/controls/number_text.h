#pragma once

// The two ways a control turns a number into the text it shows. Every number
// on screen (slider and mixer values, percentages, the badges' numbers) goes
// through one of these, so the same value always reads the same everywhere.
// A unit or "%" is appended by the caller directly, with no space.

#include <cstdint>
#include <string>

namespace quor::system_tray {

// The shortest decimal text that reads back as exactly `value`, in general
// notation: plain when the decimal exponent is from -4 to 5 (no trailing zeros,
// no point for whole numbers: 50, 12.5, 0.0001, 999999), otherwise the shortest
// digits with a point after the first, "e", a sign and at least two exponent
// digits (1e+06, 1.5e+06, 1e-05). Negative values carry a leading "-"; NaN and
// the infinities read "nan", "inf" and "-inf".
std::u16string shortestText(double value);

// The plain decimal text of an integer, with a leading "-" when negative.
std::u16string integerText(std::int64_t value);

}  // namespace quor::system_tray
