/*
 * Builds a row of a mute toggle, a slider and a value text for an audio matrix mixer, on top of
 * SliderRowControl. Connections binds the named parts to fields and hooks the panel's resize, the
 * mute button's click and the slider's value change to the handlers below. update copies a
 * message's text, range, value and mute state inside applyWithCallbacksOff, while user actions
 * flow out through reportValue and muteChanged_. The resize handler splits the panel's width among
 * the three parts by fixed shares.
 */
#include "quor/system_tray/controls/audio_matrix_mixer_control.h"

#include <algorithm>

#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/number_text.h"
#include "quor/system_tray/controls/property.h"

namespace quor::system_tray {

namespace {

// The layout rule, of the line's width less the side margins of the three.
constexpr double kMuteShare = 0.15;
// The three shares add up to 1.0, so the three parts fill exactly the width left after their
// margins.
constexpr double kSliderShare = 0.75;
constexpr double kValueTextShare = 0.1;

// A missing part counts as zero margin, so the width split still works when an element is absent.
double horizontalMargins(const xui::FrameworkElement* element) {
    if (element == nullptr) return 0.0;
    const xui::Thickness margin = element->Margin();
    return margin.Left + margin.Right;
}

}  // namespace

// Built once on first call and shared by every instance; three entries also subscribe a handler to
// their element's event, the rest only bind a field.
const ConnectionTable<AudioMatrixMixerControl>& AudioMatrixMixerControl::Connections() {
    static const ConnectionTable<AudioMatrixMixerControl> table = WithFrame({
        {7, &AudioMatrixMixerControl::layoutPanel_,
         On(u"SizeChanged", &xui::FrameworkElement::SizeChanged, &AudioMatrixMixerControl::onSizeChanged)},
        {8, &AudioMatrixMixerControl::muteButton_,
         On(u"Click", &xui::ButtonBase::Click, &AudioMatrixMixerControl::onMuteClick)},
        {9, &AudioMatrixMixerControl::slider_,
         On(u"ValueChanged", &xui::RangeBase::ValueChanged, &AudioMatrixMixerControl::onValueChanged)},
        {10, &AudioMatrixMixerControl::valueText_},
        {11, &AudioMatrixMixerControl::textElement_},
        {12, &AudioMatrixMixerControl::statusesPanel_},
    });
    return table;
}

std::vector<XamlPlainMember> AudioMatrixMixerControl::XamlPlainMembers() {
    return {
        PlainMember(u"Value", &AudioMatrixMixerControl::Value, &AudioMatrixMixerControl::Value),
        PlainMember(u"Step", &AudioMatrixMixerControl::Step, &AudioMatrixMixerControl::Step),
        PlainMember(u"Mute", &AudioMatrixMixerControl::Mute, &AudioMatrixMixerControl::Mute),
        PlainMember(u"Min", &AudioMatrixMixerControl::Min, &AudioMatrixMixerControl::Min),
        PlainMember(u"Max", &AudioMatrixMixerControl::Max, &AudioMatrixMixerControl::Max),
    };
}

namespace {
// Touching TextProperty at static start-up registers it before the first control is made.
[[maybe_unused]] const auto& registeredText = AudioMatrixMixerControl::TextProperty();
}  // namespace

AudioMatrixMixerControl::AudioMatrixMixerControl() { InitializeComponent(); }

// ---------------------------------------------------------------------------
// Properties

bool AudioMatrixMixerControl::Mute() const { return muteButton_ && muteButton_->IsChecked().value_or(false); }

// Sets the checked state and the glyph together, so the button never shows a glyph for the other
// state; with no button this does nothing, and the getter then reads false.
void AudioMatrixMixerControl::Mute(bool value) {
    if (!muteButton_) return;
    muteButton_->IsChecked(value);
    muteButton_->Content(xui::box_value(muteGlyph(value)));
}

// Only the shown text changes here; the slider and any report are left to the caller.
void AudioMatrixMixerControl::refreshValueText(double value) {
    if (valueText_) valueText_->Text(shortestText(value));
}

// ---------------------------------------------------------------------------
// The window's operations

void AudioMatrixMixerControl::update(const protocol::system_tray::Control::AudioMatrixMixer& message) {
    // Min and Max are written before Value, so the value is taken against the message's range
    // rather than the previous one.
    applyWithCallbacksOff([&] {
        Text(messageText(message.text()));
        const auto& range = message.mixer().range();
        Min(static_cast<double>(range.minimum()));
        Max(static_cast<double>(range.maximum()));
        Step(static_cast<double>(range.step()));
        Value(static_cast<double>(range.value()));
        Mute(message.mute().value());
    });
}

// Only the mute button is handled here; the base class takes care of the rest of the row.
void AudioMatrixMixerControl::setEnabled(bool enabled) {
    if (muteButton_) muteButton_->IsEnabled(enabled);
    SliderRowControl::setEnabled(enabled);
}

// The defaults serve any alignment other than CENTER and RIGHT: a 1-unit left gap before the mute
// button and a 20-unit right gap after the value text.
void AudioMatrixMixerControl::setAlignment(protocol::system_tray::Control::Alignment alignment) {
    using protocol::system_tray::Control;
    xui::Thickness muteMargin{1, 0, 0, 0};
    xui::Thickness valueMargin{1, 0, 20, 0};
    // Compared as plain integers: a value outside the enumeration is legal on
    // the wire and takes the default margins.
    switch (static_cast<int>(alignment)) {
        case Control::CENTER:
            valueMargin = {1, 0, 0, 0};
            break;
        // RIGHT moves the 20-unit gap to the left of the mute button, so the row's spacing sits on
        // the opposite side.
        case Control::RIGHT:
            muteMargin = {20, 0, 0, 0};
            valueMargin = {1, 0, 0, 0};
            break;
        default:
            break;
    }
    if (muteButton_) muteButton_->Margin(muteMargin);
    if (valueText_) valueText_->Margin(valueMargin);
    SliderRowControl::setAlignment(alignment);
}

// Until a callback is stored, onMuteClick returns early and mute changes are neither shown on the
// glyph nor reported.
void AudioMatrixMixerControl::setMuteChangedCallback(std::function<void(bool)> callback) {
    muteChanged_.set(std::move(callback));
}

// ---------------------------------------------------------------------------
// Handlers

void AudioMatrixMixerControl::onValueChanged(const std::shared_ptr<xui::Object>&,
                                             const xui::RangeBaseValueChangedEventArgs& args) {
    // An unchanged value returns before any text refresh or report, so a write of the same value
    // stays silent.
    if (args.NewValue() == args.OldValue()) return;  // a NaN on either side is a change
    const double value = args.NewValue();
    refreshValueText(value);
    reportValue(value);
}

void AudioMatrixMixerControl::onMuteClick(const std::shared_ptr<xui::Object>&, const xui::RoutedEventArgs&) {
    // The button has toggled itself already. Until the window has set the
    // control up, its glyph is left alone and nothing is reported.
    if (!muteButton_ || muteChanged_.empty() || !callbacksEnabled()) return;
    const bool muted = muteButton_->IsChecked().value_or(false);
    muteButton_->Content(xui::box_value(muteGlyph(muted)));
    // true is passed because the checks above already required callbacks to be enabled.
    muteChanged_.deliver(true, muted);
}

void AudioMatrixMixerControl::onSizeChanged(const std::shared_ptr<xui::Object>&, const xui::SizeChangedEventArgs&) {
    // Without the layout panel there is no width to share, so the parts keep their current widths.
    if (!layoutPanel_) return;
    // A line narrower than the margins leaves the three no width at all.
    const double available =
        std::max(0.0, layoutPanel_->ActualWidth() - horizontalMargins(valueText_.get()) -
                          horizontalMargins(slider_.get()) - horizontalMargins(muteButton_.get()));
    // Example: a 300-wide panel with the default margins (mute 1, value 21) and slider margins of
    // zero leaves 278, giving widths of 41.7, 208.5 and 27.8.
    if (muteButton_) muteButton_->Width(available * kMuteShare);
    if (slider_) slider_->Width(available * kSliderShare);
    if (valueText_) valueText_->Width(available * kValueTextShare);
}

}  // namespace quor::system_tray
