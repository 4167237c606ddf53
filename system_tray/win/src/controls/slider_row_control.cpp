#include "quor/system_tray/controls/slider_row_control.h"

#include <cmath>

#include "utils/log.h"

namespace quor::system_tray::slider_input {

bool acceptsNumber(double value, std::string_view control, std::string_view property) {
    if (std::isfinite(value)) return true;
    QUOR_LOG_WARN("%s: %s is not a finite number; it is ignored", std::string(control).c_str(),
                  std::string(property).c_str());
    return false;
}

void applyStep(xui::Slider& slider, double step) {
    // A negative step would make the arrow keys run backwards; the layer
    // takes a step of 0 as a drag without steps.
    const double kept = step < 0.0 ? 0.0 : step;
    slider.StepFrequency(kept);
    slider.SmallChange(kept);
    slider.SnapsTo(xui::SliderSnapsTo::StepValues);
}

std::string narrow(std::u16string_view ascii) {
    std::string out;
    out.reserve(ascii.size());
    for (char16_t c : ascii) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace quor::system_tray::slider_input
