#pragma once

// AudioMixerControl: a title, a slider that balances the device's own
// wireless link against Bluetooth, each end with its connection badge and
// its share in percent, and a block of status badges. It shows a
// Control.AudioMixer and reports the values the user drags to. The slider's
// range is its markup's (0 to 100).
//
// The shares of a value x, with mid the middle of the slider's range:
// falling (Bluetooth) = (mid - (x - mid)) / mid * 100, rising (the link) =
// (mid + (x - mid)) / mid * 100, each cut toward zero to a whole number and
// held at 100 at most; at the middle both sources have 100 %. A range whose
// middle is 0 has no shares: both show 0 %.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/connection_status.h"
#include "quor/system_tray/controls/slider_row_control.h"

namespace quor::system_tray {

class AudioMixerControl final : public SliderRowControl<AudioMixerControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.AudioMixerControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/AudioMixerControl.xaml";
    static const ConnectionTable<AudioMixerControl>& Connections();
    static std::vector<XamlPlainMember> XamlPlainMembers();

    // Loads the markup, then fixes the badges: Bluetooth at the left end,
    // the device's wireless link at the right, images without text.
    AudioMixerControl();

    // `Value` and `Text` (SliderRowControl): a value written to the slider
    // shows the shares of the value the slider took.

    // The window's operations.
    // With callbacks off: Text, then Value.
    void update(const protocol::system_tray::Control::AudioMixer& message);

    // The two shares of `value` on the slider's current range, as shown:
    // {falling, rising}.
    struct Shares {
        std::int32_t falling;
        std::int32_t rising;
    };
    Shares sharesOf(double value) const;

    // Named elements of its own.
    std::shared_ptr<ConnectionStatus> linkBadge() const { return linkBadge_; }
    std::shared_ptr<xui::TextBlock> risingShare() const { return risingShare_; }
    std::shared_ptr<ConnectionStatus> bluetoothBadge() const { return bluetoothBadge_; }
    std::shared_ptr<xui::TextBlock> fallingShare() const { return fallingShare_; }

private:
    friend SliderRowControl;
    void valueWritten(double value);

    void onValueChanged(const std::shared_ptr<xui::Object>& sender, const xui::RangeBaseValueChangedEventArgs& args);
    void onSizeChanged(const std::shared_ptr<xui::Object>& sender, const xui::SizeChangedEventArgs& args);
    void refreshShares(double value);

    std::shared_ptr<ConnectionStatus> linkBadge_;
    std::shared_ptr<xui::TextBlock> risingShare_;
    std::shared_ptr<ConnectionStatus> bluetoothBadge_;
    std::shared_ptr<xui::TextBlock> fallingShare_;
};

}  // namespace quor::system_tray
