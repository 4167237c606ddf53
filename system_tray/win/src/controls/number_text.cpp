/*
 * Formats numbers as UTF-16 display text. shortestText gives the shortest round-trip digits of a
 * double: plain form for decimal exponents from -4 to 5, scientific form otherwise. integerText
 * prints a 64-bit integer.
 */
#include "quor/system_tray/controls/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace quor::system_tray {
namespace {

// Widens byte by byte, which is right only for ASCII; to_chars writes nothing else here.
std::u16string widen(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

std::u16string shortestText(double value) {
    if (std::isnan(value)) return u"nan";
    if (std::isinf(value)) return value < 0 ? u"-inf" : u"inf";

    // The scientific form with no precision is the shortest round-trip digit
    // string: "[-]d[.ddd]e<sign><at least two digits>".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (result.ec != std::errc()) return u"nan";  // cannot happen with 64 bytes
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));

    const std::size_t e = scientific.find('e');
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    // Example: 1234.5 is 1.2345e+03, exponent 3, and is kept plain; 1e-05 (exponent -5) and
    // 1.5e+06 stay scientific.
    if (exponent < -4 || exponent > 5) return widen(scientific);

    // Plain form: place the point `exponent` digits after the first one.
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    std::string text = negative ? "-" : "";
    // For 1.23e-03, two zeros follow "0." before the digits 123, giving 0.00123.
    if (exponent < 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
    } else {
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        // With 1.2e+03 the four whole places take 12 padded to 1200; with 1.2345e+02 the three
        // take 123, then a point and 45.
        if (digits.size() <= whole) {
            text += digits;
            text.append(whole - digits.size(), '0');
        } else {
            text += digits.substr(0, whole);
            text += '.';
            text += digits.substr(whole);
        }
    }
    return widen(text);
}

std::u16string integerText(std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return widen(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace quor::system_tray
