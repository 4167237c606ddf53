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
#include "quor/system_tray/controls/callbacks.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/controls.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

class AudioMatrixMixerControl final : public XamlComponent<AudioMatrixMixerControl, xui::UserControl>,
                                      public CallbackFlag {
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

    // Plain properties over the slider and the mute button. Min, Max and
    // Step refresh the value text from the slider's value; Value (written
    // only when it differs from the slider's) from the value given. A number
    // that is not finite is refused with a log line and changes nothing.
    double Min() const;
    void Min(double value);
    double Max() const;
    void Max(double value);
    // StepFrequency and SmallChange; a step below 0 counts as 0.
    double Step() const;
    void Step(double value);
    double Value() const;
    void Value(double value);
    // The mute button's IsChecked, and its glyph.
    bool Mute() const;
    void Mute(bool value);

    // `Text`, registered as "Text", default empty: the title.
    static const xui::DependencyPropertyPtr& TextProperty();
    xui::hstring Text() const;
    void Text(const xui::hstring& value);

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
    void setValueChangedCallback(std::function<void(double)> callback);
    void setMuteChangedCallback(std::function<void(bool)> callback);
    void clearStatuses();
    // Wraps the badge (no top gap) and appends it to the statuses panel.
    void addStatus(const std::shared_ptr<xui::UIElement>& status);

    // Named elements.
    std::shared_ptr<xui::Grid> rootGrid() const { return rootGrid_; }
    std::shared_ptr<xui::StackPanel> contentPanel() const { return contentPanel_; }
    std::shared_ptr<xui::StackPanel> mixerColumn() const { return mixerColumn_; }
    std::shared_ptr<xui::StackPanel> mixerFrame() const { return mixerFrame_; }
    std::shared_ptr<xui::StackPanel> mixerRow() const { return mixerRow_; }
    std::shared_ptr<xui::StackPanel> layoutPanel() const { return layoutPanel_; }
    std::shared_ptr<xui::ToggleButton> muteButton() const { return muteButton_; }
    std::shared_ptr<xui::Slider> slider() const { return slider_; }
    std::shared_ptr<xui::TextBlock> valueText() const { return valueText_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return textElement_; }
    std::shared_ptr<xui::StackPanel> statusesPanel() const { return statusesPanel_; }

private:
    void onValueChanged(const std::shared_ptr<xui::Object>& sender, const xui::RangeBaseValueChangedEventArgs& args);
    void onSizeChanged(const std::shared_ptr<xui::Object>& sender, const xui::SizeChangedEventArgs& args);
    void onMuteClick(const std::shared_ptr<xui::Object>& sender, const xui::RoutedEventArgs& args);
    void onTextChanged(const xui::hstring& text);
    void refreshValueText(double value);

    ControlCallback<double> valueChanged_;
    ControlCallback<bool> muteChanged_;

    std::shared_ptr<xui::Grid> rootGrid_;
    std::shared_ptr<xui::StackPanel> contentPanel_;
    std::shared_ptr<xui::StackPanel> mixerColumn_;
    std::shared_ptr<xui::StackPanel> mixerFrame_;
    std::shared_ptr<xui::StackPanel> mixerRow_;
    std::shared_ptr<xui::StackPanel> layoutPanel_;
    std::shared_ptr<xui::ToggleButton> muteButton_;
    std::shared_ptr<xui::Slider> slider_;
    std::shared_ptr<xui::TextBlock> valueText_;
    std::shared_ptr<xui::TextBlock> textElement_;
    std::shared_ptr<xui::StackPanel> statusesPanel_;
};

}  // namespace quor::system_tray
