/*
 * Tests the hexadecimal and fractional colour readers against tables of inputs. Accepted texts are
 * checked against the four expected components, and rejected texts against the exact message of
 * the error thrown. Fractions are checked against the rounded and clamped component.
 */
#include "quor/util/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using quor::util::Color;
using quor::util::colorFromFloats;
using quor::util::colorFromHex;

// These must match the thrown messages byte for byte, since the rejections are checked with
// EXPECT_STREQ.
const char* const kCount = "Hex does not have the correct components count";
const char* const kInvalid = "Invalid argument supplied";

// Colours are compared through this text so that a failed check shows all four components, in the
// order red, green, blue, alpha.
std::string describe(const Color& c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + "," +
           std::to_string(c.alpha());
}

TEST(Color, FromHexReadsSixOrEightDigitsInEitherCase) {
    struct Case {
        std::string text;
        Color expected;
    };
    const std::vector<Case> cases = {
        {"#FF0081", Color(255, 0, 129, 255)},
        {"#80aaff", Color(0x80, 0xAA, 0xFF, 255)},
        {"#80AAFF", Color(0x80, 0xAA, 0xFF, 255)},
        {"#80aAfF", Color(0x80, 0xAA, 0xFF, 255)},
        {"#00dcff", Color(0x00, 0xDC, 0xFF, 255)},
        {"#FF008180", Color(255, 0, 129, 128)},
        {"#00000000", Color(0, 0, 0, 0)},
        {"#ffffffff", Color(255, 255, 255, 255)},
        {"#0a0B0c0D", Color(10, 11, 12, 13)},
    };
    for (const Case& c : cases) {
        Color got;
        // ASSERT stops the test at the first text that throws, so later cases are not reported.
        ASSERT_NO_THROW(got = colorFromHex(c.text)) << c.text;
        EXPECT_EQ(describe(got), describe(c.expected)) << c.text;
    }
}

TEST(Color, FromHexRejectsEverythingButHashAndHexDigits) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The length is checked before the '#', which is why a leading blank in an otherwise valid
    // text gives the count message rather than the invalid one.
    const std::vector<Case> cases = {
        // wrong lengths
        {"", kCount},
        {"#FFF", kCount},
        {"#FF008", kCount},
        {"#FF00810", kCount},
        {"#FF0081 ", kCount},  // trailing blank
        {"#FF008100FF", kCount},
        {"#FF0081\n", kCount},
        // right length, wrong content
        {"FF0081A", kInvalid},     // no '#'
        {"FF008180A", kInvalid},   // no '#', 9 bytes
        {"#GG0081", kInvalid},     // not hexadecimal
        {"#FF0081zz", kInvalid},   // trailing garbage in the alpha pair
        {"#FF 081", kInvalid},     // blank inside
        {" #FF0081", kCount},      // leading blank makes it 8 bytes
        {" FF0081", kInvalid},
        {"#+F0081", kInvalid},     // a sign a scanf-style reading would take
        {"#-10081", kInvalid},
        {"# F0081", kInvalid},     // a blank a scanf-style reading would skip
        {"#0x0081", kInvalid},     // a prefix a scanf-style reading would take
        {"#FF0x81FF", kInvalid},
        {"##FF008", kInvalid},
        {std::string("#FF\0" "081", 7), kInvalid},
        {"#\xC3\xA9" "0081", kInvalid},  // non-ASCII
    };
    for (const Case& c : cases) {
        // A returned colour is a failure; an exception other than std::runtime_error is not caught
        // here and fails the test.
        try {
            const Color got = colorFromHex(c.text);
            ADD_FAILURE() << "'" << c.text << "' gave " << describe(got);
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.error) << "'" << c.text << "'";
        }
    }
}

TEST(Color, FromFloatsRoundsHalfAwayFromZeroAndClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float fraction;
        int expected;
    };
    // 0.1 scales to about 25.5 and rounds up to 26; 0.998 and 0.999 give 254.49 and 254.745, which
    // round to 254 and 255.
    const std::vector<Case> cases = {
        {0.0f, 0},   {1.0f, 255},   {0.5f, 128},  // 127.5 rounds up
        {0.2f, 51},  {0.1f, 26},    {1.0f / 255.0f, 1},
        {0.998f, 254}, {0.999f, 255},  // 254.49 and 254.745
        {1.2f, 255}, {1000.0f, 255}, {inf, 255},
        {-0.1f, 0},  {-1.0f, 0},    {-inf, 0}, {nan, 0},
    };
    for (const Case& c : cases) {
        // All four fractions are the same, so checking red and alpha covers the first and last
        // arguments.
        const Color got = colorFromFloats(c.fraction, c.fraction, c.fraction, c.fraction);
        EXPECT_EQ(got.red(), c.expected) << c.fraction;
        EXPECT_EQ(got.alpha(), c.expected) << c.fraction;
    }
    // Each component from its own fraction.
    EXPECT_EQ(describe(colorFromFloats(1.0f, 0.5f, 0.0f, 1.0f)), "255,128,0,255");
}

}  // namespace
