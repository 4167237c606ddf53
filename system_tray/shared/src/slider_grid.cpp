#include "quor/system_tray/shared/slider_grid.h"

#include <cmath>

namespace quor::system_tray::shared {
namespace {

// Holds `value` within the two bounds whichever way round they are given
// (std::clamp would be undefined with reversed bounds).
double holdWithin(double value, double bound1, double bound2) {
  const double lower = std::fmin(bound1, bound2);
  const double upper = std::fmax(bound1, bound2);
  if (value < lower) {
    return lower;
  }
  if (value > upper) {
    return upper;
  }
  return value;
}

}  // namespace

double sliderStepSize(std::uint32_t steps, double minimum, double maximum) {
  if (steps < 2) {
    return 0.0;
  }
  return (maximum - minimum) / static_cast<double>(steps - 1);
}

double snapSliderValue(double value, double minimum, double maximum, std::uint32_t steps) {
  if (steps < 2) {
    return value;
  }
  if (std::isnan(value)) {
    // Not a position at all; the slider must never be handed NaN, so it
    // goes to the first grid point.
    return minimum;
  }
  const double n = static_cast<double>(steps - 1);
  // std::round rounds halves away from zero.
  const double step = std::round((maximum - minimum) / n);
  if (step == 0.0 || !std::isfinite(step)) {
    // No whole-number grid fits the range; dividing by the step would give
    // infinities or NaN, and the slider must never be handed NaN.
    return holdWithin(value, minimum, maximum);
  }
  const double k = std::round((value - minimum) / step);
  if (k == 0.0) {
    return minimum;
  }
  if (k == n) {
    return maximum;
  }
  return holdWithin(minimum + k * step, minimum, maximum);
}

}  // namespace quor::system_tray::shared
