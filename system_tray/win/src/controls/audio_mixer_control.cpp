#include "quor/system_tray/controls/audio_mixer_control.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quor/protocol/devices.pb.h"
#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/number_text.h"
#include "quor/system_tray/controls/property.h"

namespace quor::system_tray {

namespace {

// The layout rule: the slider takes 69 % of its line, each share 15 %.
constexpr double kSliderShare = 0.69;
constexpr double kPercentShare = 0.15;

// A share as shown: cut toward zero to a 32-bit whole number (a share beyond
// that range, from a tiny middle or a far value, stays at its end; a NaN is
// 0), then at most 100.
std::int32_t shownPercent(double share) {
    constexpr double kLowest = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double kHighest = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    std::int32_t whole;
    if (std::isnan(share)) {
        whole = 0;
    } else if (share <= kLowest) {
        whole = std::numeric_limits<std::int32_t>::min();
    } else if (share >= kHighest) {
        whole = std::numeric_limits<std::int32_t>::max();
    } else {
        whole = static_cast<std::int32_t>(share);  // truncates toward zero
    }
    return std::min(whole, 100);
}

}  // namespace

const ConnectionTable<AudioMixerControl>& AudioMixerControl::Connections() {
    static const ConnectionTable<AudioMixerControl> table = WithFrame({
        {7, &AudioMixerControl::layoutPanel_,
         On(u"SizeChanged", &xui::FrameworkElement::SizeChanged, &AudioMixerControl::onSizeChanged)},
        {8, &AudioMixerControl::slider_,
         On(u"ValueChanged", &xui::RangeBase::ValueChanged, &AudioMixerControl::onValueChanged)},
        {9, &AudioMixerControl::linkBadge_},
        {10, &AudioMixerControl::risingShare_},
        {11, &AudioMixerControl::bluetoothBadge_},
        {12, &AudioMixerControl::fallingShare_},
        {13, &AudioMixerControl::textElement_},
        {14, &AudioMixerControl::statusesPanel_},
    });
    return table;
}

std::vector<XamlPlainMember> AudioMixerControl::XamlPlainMembers() {
    return {PlainMember(u"Value", &AudioMixerControl::Value, &AudioMixerControl::Value)};
}

namespace {
[[maybe_unused]] const auto& registeredText = AudioMixerControl::TextProperty();
}  // namespace

AudioMixerControl::AudioMixerControl() {
    InitializeComponent();
    using protocol::devices::Device;
    if (bluetoothBadge_) {
        bluetoothBadge_->ConnectionType(Device::BLUETOOTH);
        bluetoothBadge_->TextVisible(false);
    }
    if (linkBadge_) {
        linkBadge_->ConnectionType(Device::STRIDELINK);
        linkBadge_->TextVisible(false);
    }
}

// ---------------------------------------------------------------------------
// Properties

void AudioMixerControl::valueWritten(double) {
    // The shares of what the slider holds: a value beyond the range would
    // otherwise show shares of a position the slider cannot take.
    refreshShares(slider_->Value());
}

AudioMixerControl::Shares AudioMixerControl::sharesOf(double value) const {
    const double minimum = slider_ ? slider_->Minimum() : 0.0;
    const double maximum = slider_ ? slider_->Maximum() : 0.0;
    const double mid = minimum + (maximum - minimum) / 2;
    if (mid == 0.0 || !std::isfinite(mid)) return {0, 0};
    // Written as the shares are defined, so that the doubles round the same
    // way (29 on 0..100 gives a rising share of 57.99999999999999: 57 %).
    const double falling = (mid - (value - mid)) / mid * 100;
    const double rising = (mid + (value - mid)) / mid * 100;
    return {shownPercent(falling), shownPercent(rising)};
}

void AudioMixerControl::refreshShares(double value) {
    const Shares shares = sharesOf(value);
    if (fallingShare_) fallingShare_->Text(integerText(shares.falling) + u"%");
    if (risingShare_) risingShare_->Text(integerText(shares.rising) + u"%");
}

// ---------------------------------------------------------------------------
// The window's operations

void AudioMixerControl::update(const protocol::system_tray::Control::AudioMixer& message) {
    applyWithCallbacksOff([&] {
        Text(messageText(message.text()));
        Value(static_cast<double>(message.value()));
    });
}

// ---------------------------------------------------------------------------
// Handlers

void AudioMixerControl::onValueChanged(const std::shared_ptr<xui::Object>&,
                                       const xui::RangeBaseValueChangedEventArgs& args) {
    if (args.NewValue() == args.OldValue()) return;  // a NaN on either side is a change
    const double value = args.NewValue();
    refreshShares(value);
    reportValue(value);
}

void AudioMixerControl::onSizeChanged(const std::shared_ptr<xui::Object>&, const xui::SizeChangedEventArgs&) {
    if (!layoutPanel_) return;
    const double width = layoutPanel_->ActualWidth();
    if (slider_) slider_->Width(width * kSliderShare);
    if (risingShare_) risingShare_->Width(width * kPercentShare);
    if (fallingShare_) fallingShare_->Width(width * kPercentShare);
}

}  // namespace quor::system_tray
