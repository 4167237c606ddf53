/*
 * Pins down snapSliderValue and sliderStepSize through table-driven cases. As the cases expect,
 * the snap distance is the exact gap (maximum - minimum) / (steps - 1) rounded to a whole number,
 * and the value snaps to index round((value - minimum) / distance), where the last index means the
 * maximum itself. A value outside the range is held at the nearer end, NaN goes to the minimum,
 * and fewer than two steps leave the value untouched. A distance that rounds to 0 only clamps.
 * sliderStepSize instead gives the unrounded gap.
 */
#include "quor/system_tray/shared/slider_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using quor::system_tray::shared::sliderStepSize;
using quor::system_tray::shared::snapSliderValue;

// Infinities, NaN, the largest double and the largest step count probe the edges of the
// arithmetic.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr std::uint32_t kMaxSteps = std::numeric_limits<std::uint32_t>::max();

// Grid points are whole numbers or the bounds themselves, so results are
// compared exactly; NaN only matches NaN.
bool sameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// steps counts grid points including both ends, so 11 steps over 0..100 give points 10 apart.
struct SnapCase {
  const char* name;
  double value;
  double minimum;
  double maximum;
  std::uint32_t steps;
  double expected;
};

// The offset cases show the index is measured from the minimum: 16 over 10..110 is (16 - 10) / 10
// = 0.6, which rounds to 1 and gives point 20, while 14 gives 0.4, which rounds to 0 and gives
// point 10.
TEST(SnapSliderValue, MovesValuesOntoTheGrid) {
  const std::vector<SnapCase> cases = {
      // 0..100 in 11 steps: distance 10.
      {"below a half rounds down", 34, 0, 100, 11, 30},
      {"a half rounds away from zero", 35, 0, 100, 11, 40},
      {"near the top goes to the maximum", 99, 0, 100, 11, 100},
      {"the minimum stays", 0, 0, 100, 11, 0},
      {"the maximum stays", 100, 0, 100, 11, 100},
      {"a grid point stays", 70, 0, 100, 11, 70},
      {"a fraction snaps", 44.999, 0, 100, 11, 40},
      // The grid starts at the minimum, not at 0.
      {"offset grid, 21", 21, 10, 110, 11, 20},
      {"offset grid, 16", 16, 10, 110, 11, 20},
      {"offset grid, 14", 14, 10, 110, 11, 10},
      // 0..100 in 4 steps: whole-number distance 33 (exact 33.33...), and the
      // last point is the maximum, 34 away from the one before.
      {"whole-number distance", 67, 0, 100, 4, 66},
      {"last point is the maximum", 90, 0, 100, 4, 100},
      {"just below the middle of the last gap", 82, 0, 100, 4, 66},
      {"just above the middle of the last gap", 83, 0, 100, 4, 100},
      {"first point", 16, 0, 100, 4, 0},
      {"second point", 17, 0, 100, 4, 33},
      // 0..4 in 4 steps: distance 1.33 rounds down to 1; points 0, 1, 2, 4.
      {"short last gap rounds up to the maximum", 2.5, 0, 4, 4, 4},
      {"point below the last", 2.4, 0, 4, 4, 2},
  };
  // Each case is checked with sameValue, so an expected NaN matches a NaN result and every other
  // result must be exactly equal.
  for (const auto& c : cases) {
    EXPECT_TRUE(sameValue(snapSliderValue(c.value, c.minimum, c.maximum, c.steps), c.expected))
        << c.name << ": got " << snapSliderValue(c.value, c.minimum, c.maximum, c.steps)
        << ", expected " << c.expected;
  }
}

// Clamping happens before snapping: -5 is half a step below 0 yet goes to 0, and infinities go to
// the nearer end instead of producing NaN.
TEST(SnapSliderValue, HoldsValuesOutsideTheRangeAtItsEnds) {
  const std::vector<SnapCase> cases = {
      {"just below the minimum", -4, 0, 100, 11, 0},
      {"half a step below the minimum", -5, 0, 100, 11, 0},
      {"far below the minimum", -50, 0, 100, 11, 0},
      {"just above the maximum", 104, 0, 100, 11, 100},
      {"far above the maximum", 150, 0, 100, 11, 100},
      {"huge", 1e300, 0, 100, 11, 100},
      {"minus infinity", -kInf, 0, 100, 11, 0},
      {"plus infinity", kInf, 0, 100, 11, 100},
      {"above an offset range", 500, 10, 110, 11, 110},
      {"below an offset range", -500, 10, 110, 11, 10},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sameValue(snapSliderValue(c.value, c.minimum, c.maximum, c.steps), c.expected))
        << c.name << ": got " << snapSliderValue(c.value, c.minimum, c.maximum, c.steps);
  }
}

// With 0 or 1 steps there is no gap to divide by, so even values outside the range, reversed
// bounds and NaN pass through unchanged.
TEST(SnapSliderValue, LeavesTheValueAloneWithFewerThanTwoSteps) {
  const std::vector<SnapCase> cases = {
      {"0 steps", 34, 0, 100, 0, 34},
      {"1 step", 34, 0, 100, 1, 34},
      {"0 steps, outside the range", 250.5, 0, 100, 0, 250.5},
      {"1 step, outside the range", -3.25, 0, 100, 1, -3.25},
      {"1 step, reversed bounds", 42, 100, 0, 1, 42},
      {"0 steps, NaN", kNaN, 0, 100, 0, kNaN},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sameValue(snapSliderValue(c.value, c.minimum, c.maximum, c.steps), c.expected))
        << c.name << ": got " << snapSliderValue(c.value, c.minimum, c.maximum, c.steps);
  }
}

// More steps than whole numbers in the range (the rounded distance is 0):
// there is no grid, so the value is only held within the range instead of
// being divided by zero into infinity or NaN.
TEST(SnapSliderValue, WithoutAWholeNumberGridOnlyHoldsTheValueInRange) {
  // Over 0..1 with 5 steps the gap is 0.25, which rounds to 0; over 0..1.4 with 4 steps it is
  // about 0.467, which also rounds to 0. With kMaxSteps the gap is 100 / 4294967294, far below a
  // half.
  const std::vector<SnapCase> cases = {
      {"inside stays", 0.3, 0, 1, 5, 0.3},
      {"at the minimum (0 / 0)", 0, 0, 1, 5, 0},
      {"at the maximum", 1, 0, 1, 5, 1},
      {"above", 2, 0, 1, 5, 1},
      {"below", -1, 0, 1, 5, 0},
      {"distance just below a half", 0.7, 0, 1.4, 4, 0.7},
      {"reversed bounds, inside", 0.3, 1, 0, 5, 0.3},
      {"reversed bounds, above", 5, 1, 0, 5, 1},
      {"reversed bounds, below", -2, 1, 0, 5, 0},
      {"equal bounds", 3, 7, 7, 11, 7},
      {"equal bounds, above", 9, 7, 7, 11, 7},
      {"most steps possible", 42.5, 0, 100, kMaxSteps, 42.5},
      {"most steps possible, above", 142.5, 0, 100, kMaxSteps, 100},
      {"infinite value", kInf, 0, 1, 5, 1},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sameValue(snapSliderValue(c.value, c.minimum, c.maximum, c.steps), c.expected))
        << c.name << ": got " << snapSliderValue(c.value, c.minimum, c.maximum, c.steps);
  }
}

// A minimum above the maximum: the grid runs downwards from the minimum, and
// values outside are held within the two bounds taken in order.
TEST(SnapSliderValue, ReversedBoundsRunTheGridDownwards) {
  // Bounds 100..0 give a distance of -10, so 34 becomes (34 - 100) / -10 = 6.6, which rounds to 7
  // and gives 30. The uneven 4-step case has distance -33, so 40 gives 1.82, which rounds to 2 and
  // gives 100 - 66 = 34.
  const std::vector<SnapCase> cases = {
      {"the minimum stays", 100, 100, 0, 11, 100},
      {"the maximum stays", 0, 100, 0, 11, 0},
      {"snaps to the point below", 34, 100, 0, 11, 30},
      {"snaps to the point above", 36, 100, 0, 11, 40},
      {"above both bounds", 150, 100, 0, 11, 100},
      {"below both bounds", -20, 100, 0, 11, 0},
      {"beyond the last point", -4, 100, 0, 11, 0},
      {"uneven grid", 40, 100, 0, 4, 34},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sameValue(snapSliderValue(c.value, c.minimum, c.maximum, c.steps), c.expected))
        << c.name << ": got " << snapSliderValue(c.value, c.minimum, c.maximum, c.steps);
  }
}

// Sweeps every value against every range and step count, including infinite and widest-double
// ranges where the gap arithmetic itself can overflow.
TEST(SnapSliderValue, NeverGivesNaNAndStaysInRangeWhenThereIsAGrid) {
  const std::vector<double> values = {-kInf, -1e300, -101, -0.5, 0, 0.49, 0.5, 1, 33.3, 50,
                                      99.5, 100, 100.5, 1e300, kInf, kNaN};
  const std::vector<std::pair<double, double>> ranges = {
      {0, 100}, {100, 0}, {10, 110}, {-50, 50}, {0, 1}, {1, 0}, {5, 5}, {0, 0.4},
      {-kMaxDouble, kMaxDouble}, {-kInf, kInf}, {0, kInf}, {-kInf, 0}};
  const std::vector<std::uint32_t> stepCounts = {2, 3, 4, 5, 7, 11, 101, 1000, kMaxSteps};
  for (const auto& [minimum, maximum] : ranges) {
    // fmin and fmax order reversed bounds, so the range check holds whichever bound is larger.
    const double lower = std::fmin(minimum, maximum);
    const double upper = std::fmax(minimum, maximum);
    for (const std::uint32_t steps : stepCounts) {
      for (const double value : values) {
        const double snapped = snapSliderValue(value, minimum, maximum, steps);
        EXPECT_FALSE(std::isnan(snapped))
            << value << " in " << minimum << ".." << maximum << ", " << steps << " steps";
        EXPECT_TRUE(snapped >= lower && snapped <= upper)
            << value << " in " << minimum << ".." << maximum << ", " << steps << " steps gave "
            << snapped;
      }
    }
  }
}

// NaN lands on the minimum whichever way the bounds run, and also when there is no whole-number
// grid.
TEST(SnapSliderValue, NaNGoesToTheMinimum) {
  EXPECT_EQ(snapSliderValue(kNaN, 0, 100, 11), 0);
  EXPECT_EQ(snapSliderValue(kNaN, 10, 110, 11), 10);
  EXPECT_EQ(snapSliderValue(kNaN, 100, 0, 11), 100);
  EXPECT_EQ(snapSliderValue(kNaN, 0, 1, 5), 0);  // no whole-number grid
}

// Unlike the snap, the step size is not rounded and keeps its sign: 4 steps over 0..100 give
// 33.33..., and reversed bounds give -10.
TEST(SliderStepSize, IsTheExactGridDistance) {
  struct Case {
    const char* name;
    std::uint32_t steps;
    double minimum;
    double maximum;
    double expected;
  };
  const std::vector<Case> cases = {
      {"0 steps", 0, 0, 100, 0.0},
      {"1 step", 1, 0, 100, 0.0},
      {"1 step, reversed bounds", 1, 100, 0, 0.0},
      {"11 steps", 11, 0, 100, 10.0},
      {"offset range", 11, 10, 110, 10.0},
      {"not rounded", 4, 0, 100, 100.0 / 3.0},
      {"below a half, not rounded", 5, 0, 1, 0.25},
      {"2 steps span the range", 2, -20, 30, 50.0},
      {"reversed bounds are negative", 11, 100, 0, -10.0},
      {"equal bounds", 11, 7, 7, 0.0},
      {"most steps possible", kMaxSteps, 0, 100, 100.0 / 4294967294.0},
  };
  for (const auto& c : cases) {
    // EXPECT_DOUBLE_EQ allows a few ulps, since the expected quotients such as 100.0 / 3.0 are not
    // exact.
    EXPECT_DOUBLE_EQ(sliderStepSize(c.steps, c.minimum, c.maximum), c.expected) << c.name;
  }
}

}  // namespace
