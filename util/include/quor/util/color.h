#pragma once

#include <cstdint>
#include <string>

namespace quor::util {

// An 8-bit RGBA colour.
class Color {
public:
    constexpr Color() = default;
    constexpr Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
        : red_(red), green_(green), blue_(blue), alpha_(alpha) {}

    constexpr std::uint8_t red() const { return red_; }
    constexpr std::uint8_t green() const { return green_; }
    constexpr std::uint8_t blue() const { return blue_; }
    constexpr std::uint8_t alpha() const { return alpha_; }

    friend constexpr bool operator==(const Color&, const Color&) = default;

private:
    std::uint8_t red_ = 0;
    std::uint8_t green_ = 0;
    std::uint8_t blue_ = 0;
    std::uint8_t alpha_ = 0;
    std::uint8_t spare_ = 0;  // unused; always 0
};

// "#RRGGBB" (alpha 255) or "#RRGGBBAA", hexadecimal digits in either case.
// Throws std::runtime_error("Hex does not have the correct components count")
// when the text is not 7 or 9 bytes long, and
// std::runtime_error("Invalid argument supplied") when it is, but is not a
// '#' followed only by hexadecimal digits.
Color colorFromHex(const std::string& text);

// Each fraction times 255, rounded half away from zero; results above 255
// give 255, below 0 (and NaN) give 0.
Color colorFromFloats(float red, float green, float blue, float alpha);

}  // namespace quor::util
