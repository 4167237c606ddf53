/*
 * A balance slider between two named sources, with a caption. A protocol message fills in the
 * text, both source names and the slider's range and value. The left and right source names are
 * dependency properties whose change callbacks copy the text into the matching text blocks. Slider
 * moves are clamped to kLowerBound..kUpperBound before the value is reported. Size changes of the
 * layout panel set the slider's width and each name's width.
 */
#include "quor/system_tray/controls/audio_balance_mixer_control.h"

#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/property.h"

namespace quor::system_tray {

namespace {

// Each source name takes 49 % of the line: the single-precision 0.49 widened
// to double (0.49000000953674316), so the two names leave a sliver free.
constexpr double kSourceShare = static_cast<double>(0.49f);

}  // namespace

const ConnectionTable<AudioBalanceMixerControl>& AudioBalanceMixerControl::Connections() {
    // Connection ids 7 to 12 bind the named parts from the markup; the slider and the layout panel
    // also get their event handlers, and the whole list goes through WithFrame.
    static const ConnectionTable<AudioBalanceMixerControl> table = WithFrame({
        {7, &AudioBalanceMixerControl::slider_,
         On(u"ValueChanged", &xui::RangeBase::ValueChanged, &AudioBalanceMixerControl::onValueChanged)},
        {8, &AudioBalanceMixerControl::layoutPanel_,
         On(u"SizeChanged", &xui::FrameworkElement::SizeChanged, &AudioBalanceMixerControl::onSizeChanged)},
        {9, &AudioBalanceMixerControl::leftSource_},
        {10, &AudioBalanceMixerControl::rightSource_},
        {11, &AudioBalanceMixerControl::textElement_},
        {12, &AudioBalanceMixerControl::statusesPanel_},
    });
    return table;
}

// Value, Step, Min and Max are exposed to markup as plain members through their getter and setter
// pairs.
std::vector<XamlPlainMember> AudioBalanceMixerControl::XamlPlainMembers() {
    return {
        PlainMember(u"Value", &AudioBalanceMixerControl::Value, &AudioBalanceMixerControl::Value),
        PlainMember(u"Step", &AudioBalanceMixerControl::Step, &AudioBalanceMixerControl::Step),
        PlainMember(u"Min", &AudioBalanceMixerControl::Min, &AudioBalanceMixerControl::Min),
        PlainMember(u"Max", &AudioBalanceMixerControl::Max, &AudioBalanceMixerControl::Max),
    };
}

const xui::DependencyPropertyPtr& AudioBalanceMixerControl::LeftSourceProperty() {
    static const auto property = declareProperty<AudioBalanceMixerControl, xui::hstring>(
        u"LeftSource", u"AudioBalanceMixerControl", u"", &AudioBalanceMixerControl::onLeftSourceChanged);
    return property;
}

const xui::DependencyPropertyPtr& AudioBalanceMixerControl::RightSourceProperty() {
    static const auto property = declareProperty<AudioBalanceMixerControl, xui::hstring>(
        u"RightSource", u"AudioBalanceMixerControl", u"", &AudioBalanceMixerControl::onRightSourceChanged);
    return property;
}

namespace {
// The text property is registered here along with the two source properties, so all three exist at
// start-up before the first control is made.
[[maybe_unused]] const auto& registeredText = AudioBalanceMixerControl::TextProperty();
[[maybe_unused]] const auto& registeredLeftSource = AudioBalanceMixerControl::LeftSourceProperty();
[[maybe_unused]] const auto& registeredRightSource = AudioBalanceMixerControl::RightSourceProperty();
}  // namespace

AudioBalanceMixerControl::AudioBalanceMixerControl() { InitializeComponent(); }

// ---------------------------------------------------------------------------
// Properties

xui::hstring AudioBalanceMixerControl::LeftSource() const {
    return propertyValue<xui::hstring>(*this, LeftSourceProperty());
}

void AudioBalanceMixerControl::LeftSource(const xui::hstring& value) {
    SetValue(LeftSourceProperty(), xui::box_value(value));
}

xui::hstring AudioBalanceMixerControl::RightSource() const {
    return propertyValue<xui::hstring>(*this, RightSourceProperty());
}

void AudioBalanceMixerControl::RightSource(const xui::hstring& value) {
    SetValue(RightSourceProperty(), xui::box_value(value));
}

void AudioBalanceMixerControl::onLeftSourceChanged(const xui::hstring& text) {
    // The callback can fire before the parts are connected, so a missing text block is skipped.
    if (leftSource_) leftSource_->Text(text);
}

void AudioBalanceMixerControl::onRightSourceChanged(const xui::hstring& text) {
    if (rightSource_) rightSource_->Text(text);
}

// ---------------------------------------------------------------------------
// The window's operations

void AudioBalanceMixerControl::update(const protocol::system_tray::Control::AudioBalanceMixer& message) {
    // The whole message is applied inside applyWithCallbacksOff.
    applyWithCallbacksOff([&] {
        Text(messageText(message.text()));
        LeftSource(messageText(message.left_source()));
        RightSource(messageText(message.right_source()));
        const auto& range = message.range();
        // Min and Max are written before Step and Value.
        Min(static_cast<double>(range.minimum()));
        Max(static_cast<double>(range.maximum()));
        Step(static_cast<double>(range.step()));
        Value(static_cast<double>(range.value()));
    });
}

// ---------------------------------------------------------------------------
// Handlers

void AudioBalanceMixerControl::onValueChanged(const std::shared_ptr<xui::Object>&,
                                              const xui::RangeBaseValueChangedEventArgs& args) {
    // NaN compares unequal even to itself, so a change to or from NaN still goes on below.
    if (args.NewValue() == args.OldValue()) return;  // a NaN on either side is a change
    double value = args.NewValue();
    // The correction is a clamp, so the change it raises needs none; where
    // the slider's range cannot hold the bound, the second write changes
    // nothing and raises nothing, so this never runs more than twice deep.
    if (value < kLowerBound) {
        value = kLowerBound;
        if (slider_) slider_->Value(value);
    } else if (value > kUpperBound) {
        value = kUpperBound;
        if (slider_) slider_->Value(value);
    }
    // The value reported is the clamped one, never the raw slider value.
    reportValue(value);
}

void AudioBalanceMixerControl::onSizeChanged(const std::shared_ptr<xui::Object>&, const xui::SizeChangedEventArgs&) {
    // Nothing is resized until the panel is connected, because every width is taken from it.
    if (!layoutPanel_) return;
    const double width = layoutPanel_->ActualWidth();
    if (slider_) slider_->Width(width);
    // Each name gets kSourceShare of the panel's width. For example, with a width of 200 each name
    // gets about 98.0000019, so the two together leave about 4 free.
    if (leftSource_) leftSource_->Width(width * kSourceShare);
    if (rightSource_) rightSource_->Width(width * kSourceShare);
}

}  // namespace quor::system_tray
