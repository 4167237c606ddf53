#pragma once

// The grid of positions a slider of the tray may take: `steps` points from
// the minimum to the maximum. Pure functions, callable from any thread.

#include <cstdint>

namespace quor::system_tray::shared {

// The exact distance between neighbouring grid points,
// (maximum - minimum) / (steps - 1); 0.0 when there are fewer than 2 steps.
// Not rounded and not checked: a maximum below the minimum gives a negative
// distance.
double sliderStepSize(std::uint32_t steps, double minimum, double maximum);

// Moves `value` onto the grid. The grid distance used here is the exact
// distance rounded to a whole number (halves away from zero); the last grid
// point is always the maximum itself, even where the whole-number distance
// does not add up to the range. With fewer than 2 steps the value comes back
// unchanged. When the whole-number distance is 0 (more steps than the range
// can separate) there is no grid, and the value comes back held within the
// range. With 2 or more steps the result is never NaN while the bounds are
// numbers: a NaN value goes to the minimum.
double snapSliderValue(double value, double minimum, double maximum, std::uint32_t steps);

}  // namespace quor::system_tray::shared
