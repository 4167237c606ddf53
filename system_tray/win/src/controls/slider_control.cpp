#include "quor/system_tray/controls/slider_control.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/number_text.h"
#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/shared/slider_grid.h"
#include "utils/log.h"

namespace quor::system_tray {

namespace {

// The layout rule: the slider takes 84 % of its line, the value text 15 %.
constexpr double kSliderShare = 0.84;
constexpr double kValueTextShare = 0.15;

// Resets a flag when the scope ends, however it ends.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

const ConnectionTable<SliderControl>& SliderControl::Connections() {
    static const ConnectionTable<SliderControl> table = WithFrame({
        {7, &SliderControl::layoutPanel_, On(u"SizeChanged", &xui::FrameworkElement::SizeChanged, &SliderControl::onSizeChanged)},
        {8, &SliderControl::slider_, On(u"ValueChanged", &xui::RangeBase::ValueChanged, &SliderControl::onValueChanged)},
        {9, &SliderControl::valueText_},
        {10, &SliderControl::textElement_},
        {11, &SliderControl::statusesPanel_},
    });
    return table;
}

std::vector<XamlPlainMember> SliderControl::XamlPlainMembers() {
    return {
        PlainMember(u"Value", &SliderControl::Value, &SliderControl::Value),
        PlainMember(u"Step", &SliderControl::Step, &SliderControl::Step),
        PlainMember(u"Min", &SliderControl::Min, &SliderControl::Min),
        PlainMember(u"Max", &SliderControl::Max, &SliderControl::Max),
    };
}

const xui::DependencyPropertyPtr& SliderControl::UnitProperty() {
    static const auto property =
        declareProperty<SliderControl, xui::hstring>(u"Unit", u"SliderControl", u"%", &SliderControl::onUnitChanged);
    return property;
}

namespace {
[[maybe_unused]] const auto& registeredUnit = SliderControl::UnitProperty();
[[maybe_unused]] const auto& registeredText = SliderControl::TextProperty();
}  // namespace

SliderControl::SliderControl() { InitializeComponent(); }

// ---------------------------------------------------------------------------
// Properties

void SliderControl::rangeChanged() { refreshValueText(slider_->Value()); }

xui::hstring SliderControl::Unit() const { return propertyValue<xui::hstring>(*this, UnitProperty()); }

void SliderControl::Unit(const xui::hstring& value) { SetValue(UnitProperty(), xui::box_value(value)); }

void SliderControl::onUnitChanged(const xui::hstring&) {
    if (slider_) refreshValueText(slider_->Value());
}

void SliderControl::refreshValueText(double value) {
    if (valueText_) valueText_->Text(shortestText(value) + Unit());
}

// ---------------------------------------------------------------------------
// The window's operations

void SliderControl::update(const protocol::system_tray::Control::Slider& message) {
    applyWithCallbacksOff([&] {
        Text(messageText(message.text()));
        Min(static_cast<double>(message.min()));
        Max(static_cast<double>(message.max()));
        setLimits(static_cast<double>(message.min_limit()), static_cast<double>(message.max_limit()));
        steps_ = static_cast<std::uint8_t>(message.steps() & 0xFFu);
        Step(static_cast<double>(message.step()));
        Unit(messageText(message.unit()));
        Value(static_cast<double>(message.value()));
        if (slider_) slider_->IsDirectionReversed(message.reverse_direction());
    });
    // The drag and the keys move by the grid's distance, computed with all
    // 32 bits of the message's steps (the settling uses only the low 8).
    const double distance = shared::sliderStepSize(message.steps(), static_cast<double>(message.min()),
                                                    static_cast<double>(message.max()));
    if (distance > 0.0 && slider_) {
        slider_->StepFrequency(std::round(distance));
        slider_->SmallChange(distance);
    }
}

void SliderControl::setLimits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        QUOR_LOG_WARN("SliderControl: a limit is not a number; the limits stay %g and %g", lowerLimit_, upperLimit_);
        return;
    }
    lowerLimit_ = std::min(a, b);
    upperLimit_ = std::max(a, b);
}

// ---------------------------------------------------------------------------
// Settling

double SliderControl::settledValue(double value) const {
    if (!slider_) return value;
    const double minimum = slider_->Minimum();
    const double maximum = slider_->Maximum();  // never below the minimum
    if (std::isnan(value)) return slider_->Value();

    // 1. Within the limits.
    double settled = std::clamp(value, lowerLimit_, upperLimit_);

    // 2. Onto the grid, whose distance is a whole number; a distance that
    // rounds to 0 (or is no number) makes no grid, and nothing snaps.
    if (steps_ >= 2) {
        const double intervals = static_cast<double>(steps_ - 1);
        const double distance = std::round((maximum - minimum) / intervals);
        if (distance > 0.0 && std::isfinite(distance)) {
            const double snapped = shared::snapSliderValue(settled, minimum, maximum, steps_);
            if (snapped >= lowerLimit_ && snapped <= upperLimit_) {
                settled = snapped;
            } else {
                // The grid points are the minimum, minimum + k * distance
                // for k = 1 .. intervals - 1 (never past the maximum) and the
                // maximum. Take the one nearest to the limit that was crossed,
                // on the inside; without one, the limit itself.
                const double lastInner = intervals - 1.0;
                double nearest;
                if (snapped > upperLimit_) {
                    nearest = maximum <= upperLimit_
                                  ? maximum
                                  : std::min(minimum + std::clamp(std::floor((upperLimit_ - minimum) / distance), 0.0,
                                                                  lastInner) *
                                                           distance,
                                             maximum);
                    settled = nearest >= lowerLimit_ && nearest <= upperLimit_ ? nearest : upperLimit_;
                } else {
                    const double k = std::ceil((lowerLimit_ - minimum) / distance);
                    nearest = lowerLimit_ <= minimum ? minimum
                              : k > lastInner       ? maximum
                                                    : std::min(minimum + k * distance, maximum);
                    settled = nearest >= lowerLimit_ && nearest <= upperLimit_ ? nearest : lowerLimit_;
                }
            }
        }
    }

    // 3. The slider holds nothing outside its range.
    return std::clamp(settled, minimum, maximum);
}

// ---------------------------------------------------------------------------
// Handlers

void SliderControl::onValueChanged(const std::shared_ptr<xui::Object>&, const xui::RangeBaseValueChangedEventArgs& args) {
    if (args.NewValue() == args.OldValue()) return;  // a NaN on either side is a change
    double value = args.NewValue();
    if (!settling_ && slider_) {
        const double settled = settledValue(value);
        if (settled != value) {
            // Written once; the change this raises runs this handler again,
            // which shows and reports the settled value without correcting.
            {
                FlagScope scope(settling_);
                slider_->Value(settled);
            }
            value = slider_->Value();
        }
    }
    refreshValueText(value);
    reportValue(value);
}

void SliderControl::onSizeChanged(const std::shared_ptr<xui::Object>&, const xui::SizeChangedEventArgs&) {
    if (!layoutPanel_) return;
    const double width = layoutPanel_->ActualWidth();
    if (slider_) slider_->Width(width * kSliderShare);
    if (valueText_) valueText_->Width(width * kValueTextShare);
}

}  // namespace quor::system_tray
