#pragma once

// SliderControl: a title, a slider with its value text ("50%") and a block of
// status badges. It shows a Control.Slider and reports the values the user
// leaves the slider at.
//
// Every value the slider takes (from the user or from a message) settles in
// one computation before anything is shown or reported: held within the
// message's lower and upper limits, then moved onto the message's grid of
// `steps` points; a grid point outside the limits gives way to the nearest
// grid point inside them, else to the limit. The settled value is written
// back to the slider once, and that write is not corrected again, so limits
// and grid can never chase each other. A corrected user change reaches the
// callback twice with the settled value (once from the write, once from the
// change itself); a change that needed no correction, once.

#include <cstdint>
#include <string_view>
#include <vector>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/slider_row_control.h"

namespace quor::system_tray {

class SliderControl final : public SliderRowControl<SliderControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.SliderControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/SliderControl.xaml";
    static const ConnectionTable<SliderControl>& Connections();
    static std::vector<XamlPlainMember> XamlPlainMembers();

    SliderControl();

    // Plain properties over the slider (SliderRowControl). Each setter of
    // Min, Max and Step refreshes the value text from the slider's value;
    // Value, from the value given (so a message's value shows as sent even
    // where the slider settled elsewhere). Value writes the slider only when
    // the value differs from the one it holds.
    using SliderRowControl::Max;
    using SliderRowControl::Min;
    using SliderRowControl::Step;

    // `Unit`, registered as "Unit", default "%": appended to the value text.
    static const xui::DependencyPropertyPtr& UnitProperty();
    xui::hstring Unit() const;
    void Unit(const xui::hstring& value);

    // The window's operations.
    // With callbacks off: Text, Min, Max, the limits, the grid's steps (their
    // low 8 bits), Step, Unit, Value, the direction; then, when the message's
    // grid distance (max - min) / (steps - 1) is above 0, StepFrequency = that
    // distance rounded and SmallChange = the distance.
    void update(const protocol::system_tray::Control::Slider& message);
    // The smaller of a and b becomes the lower limit, the larger the upper
    // one. A NaN is refused with a log line.
    void setLimits(double a, double b);

    // The settling state.
    double lowerLimit() const noexcept { return lowerLimit_; }
    double upperLimit() const noexcept { return upperLimit_; }
    std::uint8_t steps() const noexcept { return steps_; }
    // Where a value settles under the current limits, grid and range.
    double settledValue(double value) const;

    // Named elements of its own.
    std::shared_ptr<xui::TextBlock> valueText() const { return valueText_; }

private:
    friend SliderRowControl;
    void valueWritten(double value) { refreshValueText(value); }
    void rangeChanged();

    void onValueChanged(const std::shared_ptr<xui::Object>& sender, const xui::RangeBaseValueChangedEventArgs& args);
    void onSizeChanged(const std::shared_ptr<xui::Object>& sender, const xui::SizeChangedEventArgs& args);
    void onUnitChanged(const xui::hstring& unit);
    void refreshValueText(double value);

    double lowerLimit_ = 0.0;
    double upperLimit_ = 100.0;
    std::uint8_t steps_ = 0;
    // Set while the handler writes a settled value back to the slider.
    bool settling_ = false;

    std::shared_ptr<xui::TextBlock> valueText_;
};

}  // namespace quor::system_tray
