#pragma once

// AudioMatrixMixerControl: one channel of a mixer, a title, a mute button, a
// slider with its value as text, and a block of status badges. It shows a
// Control.AudioMatrixMixer and reports two things under two ids: the values
// the user drags to (value callback) and the user's mute clicks with the new
// mute state (mute callback). One callbacks-enabled flag gates both.
//
// The mute button shows one character: U+E74F (a muted speaker) while
// checked, U+E767 (a speaker) while not.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/slider_row_control.h"

namespace quor::system_tray {

class AudioMatrixMixerControl final : public SliderRowControl<AudioMatrixMixerControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.AudioMatrixMixerControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/AudioMatrixMixerControl.xaml";
    static const ConnectionTable<AudioMatrixMixerControl>& Connections();
    static std::vector<XamlPlainMember> XamlPlainMembers();

    static constexpr char16_t kMutedGlyph = u'\uE74F';
    static constexpr char16_t kUnmutedGlyph = u'\uE767';
    // The mute button's content for a mute state.
    static xui::hstring muteGlyph(bool muted) { return xui::hstring(1, muted ? kMutedGlyph : kUnmutedGlyph); }

    AudioMatrixMixerControl();

    // Plain properties over the slider (SliderRowControl) and the mute
    // button. Min, Max and Step refresh the value text from the slider's
    // value; Value (written only when it differs from the slider's) from the
    // value given.
    using SliderRowControl::Max;
    using SliderRowControl::Min;
    using SliderRowControl::Step;
    // The mute button's IsChecked, and its glyph.
    bool Mute() const;
    void Mute(bool value);

    // The window's operations.
    // With callbacks off: Text, then Min, Max, Step and Value from the
    // mixer's range, then Mute from the mute's value.
    void update(const protocol::system_tray::Control::AudioMatrixMixer& message);
    // The mute button, then the slider.
    void setEnabled(bool enabled);
    // The margins of the mute button and the value text, then the title's
    // alignment: CENTER (1,0,0,0) and (1,0,0,0); RIGHT (20,0,0,0) and
    // (1,0,0,0); anything else (1,0,0,0) and (1,0,20,0).
    void setAlignment(protocol::system_tray::Control::Alignment alignment);
    void setMuteChangedCallback(std::function<void(bool)> callback);

    // Named elements of its own.
    std::shared_ptr<xui::ToggleButton> muteButton() const { return muteButton_; }
    std::shared_ptr<xui::TextBlock> valueText() const { return valueText_; }

private:
    friend SliderRowControl;
    void valueWritten(double value) { refreshValueText(value); }
    void rangeChanged() { refreshValueText(slider_->Value()); }

    void onValueChanged(const std::shared_ptr<xui::Object>& sender, const xui::RangeBaseValueChangedEventArgs& args);
    void onSizeChanged(const std::shared_ptr<xui::Object>& sender, const xui::SizeChangedEventArgs& args);
    void onMuteClick(const std::shared_ptr<xui::Object>& sender, const xui::RoutedEventArgs& args);
    void refreshValueText(double value);

    ControlCallback<bool> muteChanged_;

    std::shared_ptr<xui::ToggleButton> muteButton_;
    std::shared_ptr<xui::TextBlock> valueText_;
};

}  // namespace quor::system_tray
