/*
 * Turns colour text and fractions into Color values. colorFromHex checks the length first, then
 * the '#', then reads two hexadecimal digits for each component. colorFromFloats scales each
 * fraction to 0..255 on its own.
 */
#include "quor/util/color.h"

#include <cmath>
#include <stdexcept>

namespace quor::util {
namespace {

// The value 0 to 15 of an ASCII hexadecimal digit in either case, or -1 for any other byte, '\0'
// and non-ASCII bytes included.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::uint8_t component(float fraction) {
    const float scaled = fraction * 255.0f;
    // Written as !(scaled > 0) so that NaN, for which every comparison is false, also gives 0.
    if (!(scaled > 0.0f)) return 0;  // negative, zero or NaN
    if (scaled >= 255.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(scaled));
}

}  // namespace

Color colorFromHex(const std::string& text) {
    if (text.size() != 7 && text.size() != 9) {
        throw std::runtime_error("Hex does not have the correct components count");
    }
    // Only '#' and hexadecimal digits: no signs, blanks or "0x" prefixes,
    // which a scanf-style reading would let through.
    if (text[0] != '#') throw std::runtime_error("Invalid argument supplied");
    std::uint8_t parts[4] = {0, 0, 0, 255};
    // Pairs start at bytes 1, 3, 5 and, for 9 bytes, 7; e.g. "#FF0081" gives 255, 0 and 129, and
    // alpha keeps its preset 255.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) throw std::runtime_error("Invalid argument supplied");
        parts[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Color(parts[0], parts[1], parts[2], parts[3]);
}

Color colorFromFloats(float red, float green, float blue, float alpha) {
    return Color(component(red), component(green), component(blue), component(alpha));
}

}  // namespace quor::util
