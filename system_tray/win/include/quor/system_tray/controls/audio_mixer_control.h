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
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/callbacks.h"
#include "quor/system_tray/controls/connection_status.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/controls.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

class AudioMixerControl final : public XamlComponent<AudioMixerControl, xui::UserControl>, public CallbackFlag {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.AudioMixerControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/AudioMixerControl.xaml";
    static const ConnectionTable<AudioMixerControl>& Connections();
    static std::vector<XamlPlainMember> XamlPlainMembers();

    // Loads the markup, then fixes the badges: Bluetooth at the left end,
    // the device's wireless link at the right, images without text.
    AudioMixerControl();

    // `Value`: the slider's value. Writes the slider only when the value
    // differs from the one it holds, then shows the shares of the value the
    // slider took. A value that is not a finite number is refused with a log
    // line and changes nothing.
    double Value() const;
    void Value(double value);

    // `Text`, registered as "Text", default empty: the title.
    static const xui::DependencyPropertyPtr& TextProperty();
    xui::hstring Text() const;
    void Text(const xui::hstring& value);

    // The window's operations.
    // With callbacks off: Text, then Value.
    void update(const protocol::system_tray::Control::AudioMixer& message);
    void setEnabled(bool enabled);
    void setAlignment(protocol::system_tray::Control::Alignment alignment);
    void setValueChangedCallback(std::function<void(double)> callback);
    void clearStatuses();
    // Wraps the badge (no top gap) and appends it to the statuses panel.
    void addStatus(const std::shared_ptr<xui::UIElement>& status);

    // The two shares of `value` on the slider's current range, as shown:
    // {falling, rising}.
    struct Shares {
        std::int32_t falling;
        std::int32_t rising;
    };
    Shares sharesOf(double value) const;

    // Named elements.
    std::shared_ptr<xui::Grid> rootGrid() const { return rootGrid_; }
    std::shared_ptr<xui::StackPanel> contentPanel() const { return contentPanel_; }
    std::shared_ptr<xui::StackPanel> mixerColumn() const { return mixerColumn_; }
    std::shared_ptr<xui::StackPanel> mixerFrame() const { return mixerFrame_; }
    std::shared_ptr<xui::StackPanel> mixerRow() const { return mixerRow_; }
    std::shared_ptr<xui::StackPanel> layoutPanel() const { return layoutPanel_; }
    std::shared_ptr<xui::Slider> slider() const { return slider_; }
    std::shared_ptr<ConnectionStatus> linkBadge() const { return linkBadge_; }
    std::shared_ptr<xui::TextBlock> risingShare() const { return risingShare_; }
    std::shared_ptr<ConnectionStatus> bluetoothBadge() const { return bluetoothBadge_; }
    std::shared_ptr<xui::TextBlock> fallingShare() const { return fallingShare_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return textElement_; }
    std::shared_ptr<xui::StackPanel> statusesPanel() const { return statusesPanel_; }

private:
    void onValueChanged(const std::shared_ptr<xui::Object>& sender, const xui::RangeBaseValueChangedEventArgs& args);
    void onSizeChanged(const std::shared_ptr<xui::Object>& sender, const xui::SizeChangedEventArgs& args);
    void onTextChanged(const xui::hstring& text);
    void refreshShares(double value);

    ControlCallback<double> valueChanged_;

    std::shared_ptr<xui::Grid> rootGrid_;
    std::shared_ptr<xui::StackPanel> contentPanel_;
    std::shared_ptr<xui::StackPanel> mixerColumn_;
    std::shared_ptr<xui::StackPanel> mixerFrame_;
    std::shared_ptr<xui::StackPanel> mixerRow_;
    std::shared_ptr<xui::StackPanel> layoutPanel_;
    std::shared_ptr<xui::Slider> slider_;
    std::shared_ptr<ConnectionStatus> linkBadge_;
    std::shared_ptr<xui::TextBlock> risingShare_;
    std::shared_ptr<ConnectionStatus> bluetoothBadge_;
    std::shared_ptr<xui::TextBlock> fallingShare_;
    std::shared_ptr<xui::TextBlock> textElement_;
    std::shared_ptr<xui::StackPanel> statusesPanel_;
};

}  // namespace quor::system_tray
