#pragma once

// What the slider control and the three audio mixers share: a title over a
// line that holds a slider, an empty panel above the line whose width the
// control sizes the line's parts from, and a block of status badges; the
// title property; the slider's value as a plain property; and the window's
// operations (enabled, alignment, value callback, statuses).
//
// A control derives from SliderRowControl<Derived>. Its connection table
// starts with the frame every one of their markup files has (ids 2 to 6, see
// WithFrame), binds the shared elements it holds further down (layoutPanel_,
// slider_, textElement_, statusesPanel_) and its own. Its own file keeps what
// is its own: other elements and properties, update, the handlers. It may
// declare (privately, with this base as a friend):
//   void valueWritten(double value);  // after Value(value) wrote the slider
//   void rangeChanged();              // after Min, Max or Step changed it
// The range properties are protected; a control whose message carries a
// range makes them public with using-declarations.
//
// UI thread only.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/alignment.h"
#include "quor/system_tray/controls/callbacks.h"
#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/statuses.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/controls.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

namespace slider_input {
// Whether `value` may go to a slider: a finite number. A refusal is logged
// as "<control>: <property> is not a finite number; it is ignored".
bool acceptsNumber(double value, std::string_view control, std::string_view property);
// StepFrequency = SmallChange = step (a step below 0 counts as 0, a drag
// without steps) and SnapsTo = StepValues.
void applyStep(xui::Slider& slider, double step);
// ASCII text as log lines take it (other units become '?').
std::string narrow(std::u16string_view ascii);
}  // namespace slider_input

template <class Derived>
class SliderRowControl : public XamlComponent<Derived, xui::UserControl>, public CallbackFlag {
public:
    // `Value`: the slider's value. Writes the slider only when the value
    // differs from the one it holds, then valueWritten. A value that is not a
    // finite number is refused with a log line and changes nothing.
    double Value() const { return slider_ ? slider_->Value() : 0.0; }
    void Value(double value) {
        if (!slider_ || !accepts(value, "Value")) return;
        if (slider_->Value() == value) return;
        slider_->Value(value);
        self().valueWritten(value);
    }

    // `Text`, registered as "Text", default empty: the title.
    static const xui::DependencyPropertyPtr& TextProperty() {
        static const auto property = declareProperty<SliderRowControl, xui::hstring>(
            u"Text", componentShortName(Derived::kRuntimeClassName), u"", &SliderRowControl::onTextChanged);
        return property;
    }
    xui::hstring Text() const { return propertyValue<xui::hstring>(*this, TextProperty()); }
    void Text(const xui::hstring& value) { this->SetValue(TextProperty(), xui::box_value(value)); }

    // The window's operations.
    void setEnabled(bool enabled) {
        if (slider_) slider_->IsEnabled(enabled);
    }
    // The title's place in its row.
    void setAlignment(protocol::system_tray::Control::Alignment alignment) {
        if (textElement_) textElement_->HorizontalAlignment(horizontalAlignmentFor(alignment));
    }
    void setValueChangedCallback(std::function<void(double)> callback) { valueChanged_.set(std::move(callback)); }
    void clearStatuses() {
        if (statusesPanel_) clearStatusBlock(*statusesPanel_);
    }
    // Wraps the badge (no top gap) and appends it to the statuses panel.
    void addStatus(const std::shared_ptr<xui::UIElement>& status) {
        if (statusesPanel_) appendStatus(*statusesPanel_, status, 0.0);
    }

    // Named elements.
    std::shared_ptr<xui::Grid> rootGrid() const { return rootGrid_; }
    std::shared_ptr<xui::StackPanel> contentPanel() const { return contentPanel_; }
    std::shared_ptr<xui::StackPanel> sliderColumn() const { return sliderColumn_; }
    std::shared_ptr<xui::StackPanel> sliderFrame() const { return sliderFrame_; }
    std::shared_ptr<xui::StackPanel> sliderRow() const { return sliderRow_; }
    std::shared_ptr<xui::StackPanel> layoutPanel() const { return layoutPanel_; }
    std::shared_ptr<xui::Slider> slider() const { return slider_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return textElement_; }
    std::shared_ptr<xui::StackPanel> statusesPanel() const { return statusesPanel_; }

protected:
    SliderRowControl() = default;

    // The rows of the frame (2: the root grid; 3 to 6: the content panel and
    // the column, frame and row around the slider's line), then `own`.
    static ConnectionTable<Derived> WithFrame(std::initializer_list<ConnectionRow<Derived>> own) {
        ConnectionTable<Derived> table{
            {2, &SliderRowControl::rootGrid_},     {3, &SliderRowControl::contentPanel_},
            {4, &SliderRowControl::sliderColumn_}, {5, &SliderRowControl::sliderFrame_},
            {6, &SliderRowControl::sliderRow_},
        };
        table.insert(table.end(), own.begin(), own.end());
        return table;
    }

    // Plain properties over the slider; each change the slider took runs
    // rangeChanged. A value that is not a finite number is refused with a log
    // line and changes nothing.
    double Min() const { return slider_ ? slider_->Minimum() : 0.0; }
    void Min(double value) {
        if (!slider_ || !accepts(value, "Min")) return;
        slider_->Minimum(value);
        self().rangeChanged();
    }
    double Max() const { return slider_ ? slider_->Maximum() : 0.0; }
    void Max(double value) {
        if (!slider_ || !accepts(value, "Max")) return;
        slider_->Maximum(value);
        self().rangeChanged();
    }
    // StepFrequency and SmallChange (steps of a drag and of the arrow keys);
    // a step below 0 counts as 0 (a drag without steps).
    double Step() const { return slider_ ? slider_->StepFrequency() : 0.0; }
    void Step(double value) {
        if (!slider_ || !accepts(value, "Step")) return;
        slider_input::applyStep(*slider_, value);
        self().rangeChanged();
    }

    // A value the user left the slider at, to the window while callbacks are on.
    void reportValue(double value) { valueChanged_.deliver(callbacksEnabled(), value); }

    // The hooks' defaults: nothing more to show.
    void valueWritten(double /*value*/) {}
    void rangeChanged() {}

    std::shared_ptr<xui::Grid> rootGrid_;
    std::shared_ptr<xui::StackPanel> contentPanel_;
    std::shared_ptr<xui::StackPanel> sliderColumn_;
    std::shared_ptr<xui::StackPanel> sliderFrame_;
    std::shared_ptr<xui::StackPanel> sliderRow_;
    std::shared_ptr<xui::StackPanel> layoutPanel_;
    std::shared_ptr<xui::Slider> slider_;
    std::shared_ptr<xui::TextBlock> textElement_;
    std::shared_ptr<xui::StackPanel> statusesPanel_;

private:
    Derived& self() { return static_cast<Derived&>(*this); }

    static bool accepts(double value, std::string_view property) {
        static const std::string name =
            slider_input::narrow(componentShortName(Derived::kRuntimeClassName));
        return slider_input::acceptsNumber(value, name, property);
    }

    void onTextChanged(const xui::hstring& text) {
        if (textElement_) textElement_->Text(text);
    }

    ControlCallback<double> valueChanged_;
};

}  // namespace quor::system_tray
