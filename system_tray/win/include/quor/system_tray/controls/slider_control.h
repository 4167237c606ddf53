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
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/callbacks.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/controls.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

// What the slider controls share (this one and the two audio mixers with a
// range from their message).
namespace slider_input {
// Whether `value` may go to a slider: a finite number. A refusal is logged
// as "<control>: <property> is not a finite number; it is ignored".
bool acceptsNumber(double value, std::string_view control, std::string_view property);
// StepFrequency = SmallChange = step (a step below 0 counts as 0, a drag
// without steps) and SnapsTo = StepValues.
void applyStep(xui::Slider& slider, double step);
}  // namespace slider_input

class SliderControl final : public XamlComponent<SliderControl, xui::UserControl>, public CallbackFlag {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.SliderControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/SliderControl.xaml";
    static const ConnectionTable<SliderControl>& Connections();
    static std::vector<XamlPlainMember> XamlPlainMembers();

    SliderControl();

    // Plain properties over the slider. Each setter of Min, Max and Step
    // refreshes the value text from the slider's value; Value, from the value
    // given (so a message's value shows as sent even where the slider settled
    // elsewhere). A value that is not a finite number is refused with a log
    // line and changes nothing.
    double Min() const;
    void Min(double value);
    double Max() const;
    void Max(double value);
    // StepFrequency and SmallChange (steps of a drag and of the arrow keys);
    // a step below 0 counts as 0 (a drag without steps).
    double Step() const;
    void Step(double value);
    // Writes the slider only when the value differs from the one it holds.
    double Value() const;
    void Value(double value);

    // `Unit`, registered as "Unit", default "%": appended to the value text.
    static const xui::DependencyPropertyPtr& UnitProperty();
    xui::hstring Unit() const;
    void Unit(const xui::hstring& value);
    // `Text`, registered as "Text", default empty: the title.
    static const xui::DependencyPropertyPtr& TextProperty();
    xui::hstring Text() const;
    void Text(const xui::hstring& value);

    // The window's operations.
    // With callbacks off: Text, Min, Max, the limits, the grid's steps (their
    // low 8 bits), Step, Unit, Value, the direction; then, when the message's
    // grid distance (max - min) / (steps - 1) is above 0, StepFrequency = that
    // distance rounded and SmallChange = the distance.
    void update(const protocol::system_tray::Control::Slider& message);
    void setEnabled(bool enabled);
    void setAlignment(protocol::system_tray::Control::Alignment alignment);
    void setValueChangedCallback(std::function<void(double)> callback);
    void clearStatuses();
    // Wraps the badge (no top gap) and appends it to the statuses panel.
    void addStatus(const std::shared_ptr<xui::UIElement>& status);
    // The smaller of a and b becomes the lower limit, the larger the upper
    // one. A NaN is refused with a log line.
    void setLimits(double a, double b);

    // The settling state.
    double lowerLimit() const noexcept { return lowerLimit_; }
    double upperLimit() const noexcept { return upperLimit_; }
    std::uint8_t steps() const noexcept { return steps_; }
    // Where a value settles under the current limits, grid and range.
    double settledValue(double value) const;

    // Named elements.
    std::shared_ptr<xui::Grid> rootGrid() const { return rootGrid_; }
    std::shared_ptr<xui::StackPanel> contentPanel() const { return contentPanel_; }
    std::shared_ptr<xui::StackPanel> sliderColumn() const { return sliderColumn_; }
    std::shared_ptr<xui::StackPanel> sliderFrame() const { return sliderFrame_; }
    std::shared_ptr<xui::StackPanel> sliderRow() const { return sliderRow_; }
    std::shared_ptr<xui::StackPanel> layoutPanel() const { return layoutPanel_; }
    std::shared_ptr<xui::Slider> slider() const { return slider_; }
    std::shared_ptr<xui::TextBlock> valueText() const { return valueText_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return textElement_; }
    std::shared_ptr<xui::StackPanel> statusesPanel() const { return statusesPanel_; }

private:
    void onValueChanged(const std::shared_ptr<xui::Object>& sender, const xui::RangeBaseValueChangedEventArgs& args);
    void onSizeChanged(const std::shared_ptr<xui::Object>& sender, const xui::SizeChangedEventArgs& args);
    void onUnitChanged(const xui::hstring& unit);
    void onTextChanged(const xui::hstring& text);
    void refreshValueText(double value);

    ControlCallback<double> valueChanged_;
    double lowerLimit_ = 0.0;
    double upperLimit_ = 100.0;
    std::uint8_t steps_ = 0;
    // Set while the handler writes a settled value back to the slider.
    bool settling_ = false;

    std::shared_ptr<xui::Grid> rootGrid_;
    std::shared_ptr<xui::StackPanel> contentPanel_;
    std::shared_ptr<xui::StackPanel> sliderColumn_;
    std::shared_ptr<xui::StackPanel> sliderFrame_;
    std::shared_ptr<xui::StackPanel> sliderRow_;
    std::shared_ptr<xui::StackPanel> layoutPanel_;
    std::shared_ptr<xui::Slider> slider_;
    std::shared_ptr<xui::TextBlock> valueText_;
    std::shared_ptr<xui::TextBlock> textElement_;
    std::shared_ptr<xui::StackPanel> statusesPanel_;
};

}  // namespace quor::system_tray
