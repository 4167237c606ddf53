// The number texts every control shows: the shortest round-trip text of a
// double in general notation, and the plain text of an integer.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <system_error>

#include "quor/system_tray/controls/number_text.h"
#include "utils/string.h"

namespace quor::system_tray {
namespace {

std::string utf8(const std::u16string& text) { return utils::string::utf16ToUtf8(text); }

struct DoubleCase {
    double value;
    const char* text;
    // Lets gtest name a failing case by its expected text rather than by the struct's raw bytes.
    friend void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.text; }
};

// Parses the text with std::from_chars and fails the test unless the parse succeeds and consumes
// the whole string, so trailing characters such as "1e+06x" would be caught. On a parse error the
// value is left unchanged, so 0 is returned.
double readBack(const std::string& text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(result.ec, std::errc()) << text;
    EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
    return value;
}

// Each DoubleCase is checked in two ways: the text must match exactly, and a finite value must
// read back as the same double.
class ShortestTextTest : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(ShortestTextTest, ReadsAsExpectedAndBackAsTheSameDouble) {
    const auto& c = GetParam();
    const std::string text = utf8(shortestText(c.value));
    EXPECT_EQ(text, c.text) << "value " << c.value;
    // The round-trip check is limited to finite values, since NaN never compares equal to itself.
    if (std::isfinite(c.value)) {
        EXPECT_EQ(readBack(text), c.value) << text << " does not read back";
    }
}

// Example of where the form switches: 999999 has decimal exponent 5 and prints plainly, while
// 1000000 has exponent 6 and becomes "1e+06".
INSTANTIATE_TEST_SUITE_P(
    GeneralNotation, ShortestTextTest,
    ::testing::Values(
        // Plain from exponent -4 to 5: no trailing zeros, no point for whole numbers.
        DoubleCase{50.0, "50"}, DoubleCase{12.5, "12.5"}, DoubleCase{0.0001, "0.0001"},
        DoubleCase{999999.0, "999999"}, DoubleCase{0.0, "0"}, DoubleCase{1.0, "1"},
        DoubleCase{100000.0, "100000"}, DoubleCase{123456.5, "123456.5"}, DoubleCase{-3.25, "-3.25"},
        DoubleCase{0.00012345, "0.00012345"}, DoubleCase{99999.99999, "99999.99999"},
        // Shortest digits, not a fixed precision.
        DoubleCase{0.1, "0.1"}, DoubleCase{1.0 / 3.0, "0.3333333333333333"},
        DoubleCase{0.1 + 0.2, "0.30000000000000004"}, DoubleCase{2.0 / 3.0 * 100.0, "66.66666666666666"},
        // Exponent form outside -4..5: point after the first digit, sign, two digits at least.
        DoubleCase{1000000.0, "1e+06"}, DoubleCase{1500000.0, "1.5e+06"}, DoubleCase{0.00001, "1e-05"},
        DoubleCase{0.000099, "9.9e-05"}, DoubleCase{-1000000.0, "-1e+06"}, DoubleCase{1234567.5, "1.2345675e+06"},
        DoubleCase{1e100, "1e+100"}, DoubleCase{std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        DoubleCase{std::numeric_limits<double>::denorm_min(), "5e-324"},
        DoubleCase{4294967295.0, "4.294967295e+09"}));

// Non-finite values get lowercase words, and only negative infinity carries a sign.
TEST(ShortestTextTest, NonFiniteValuesHaveAText) {
    EXPECT_EQ(utf8(shortestText(std::numeric_limits<double>::quiet_NaN())), "nan");
    EXPECT_EQ(utf8(shortestText(std::numeric_limits<double>::infinity())), "inf");
    EXPECT_EQ(utf8(shortestText(-std::numeric_limits<double>::infinity())), "-inf");
}

// integerText takes int64_t, so uint32 max fits as a positive value, and int64 min must print even
// though its magnitude has no positive int64_t.
TEST(IntegerTextTest, PlainDecimalWithMinusWhenNegative) {
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {100, "100"},
        {-3, "-3"},
        {0, "0"},
        {1000000, "1000000"},  // never exponent form
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
        {std::numeric_limits<std::uint32_t>::max(), "4294967295"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8(integerText(c.value)), c.text) << c.value;
}

}  // namespace
}  // namespace quor::system_tray
