#pragma once

// AudioBalanceMixerControl: a title, a slider between two named sources with
// their names under its ends, and a block of status badges. It shows a
// Control.AudioBalanceMixer (range, step and value from its message) and
// reports the values the user drags to, always within 0 and 100 whatever the
// range: a user value below 0 is set back to 0, one above 100 to 100, and the
// corrected value is reported twice (once from the correction, once from the
// change itself).

#include <memory>
#include <string_view>
#include <vector>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/slider_row_control.h"

namespace quor::system_tray {

class AudioBalanceMixerControl final : public SliderRowControl<AudioBalanceMixerControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.AudioBalanceMixerControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/AudioBalanceMixerControl.xaml";
    static const ConnectionTable<AudioBalanceMixerControl>& Connections();
    static std::vector<XamlPlainMember> XamlPlainMembers();

    // The bounds of every reported value; they do not follow Min and Max.
    static constexpr double kLowerBound = 0.0;
    static constexpr double kUpperBound = 100.0;

    AudioBalanceMixerControl();

    // Plain properties over the slider (SliderRowControl, as is Value).
    using SliderRowControl::Max;
    using SliderRowControl::Min;
    using SliderRowControl::Step;

    // Texts, registered as "LeftSource" and "RightSource", default empty:
    // the two source names (the title is SliderRowControl's Text).
    static const xui::DependencyPropertyPtr& LeftSourceProperty();
    static const xui::DependencyPropertyPtr& RightSourceProperty();
    xui::hstring LeftSource() const;
    void LeftSource(const xui::hstring& value);
    xui::hstring RightSource() const;
    void RightSource(const xui::hstring& value);

    // The window's operations.
    // With callbacks off: Text, LeftSource, RightSource, then Min, Max, Step
    // and Value from the message's range.
    void update(const protocol::system_tray::Control::AudioBalanceMixer& message);

    // Named elements of its own.
    std::shared_ptr<xui::TextBlock> leftSourceText() const { return leftSource_; }
    std::shared_ptr<xui::TextBlock> rightSourceText() const { return rightSource_; }

private:
    void onValueChanged(const std::shared_ptr<xui::Object>& sender, const xui::RangeBaseValueChangedEventArgs& args);
    void onSizeChanged(const std::shared_ptr<xui::Object>& sender, const xui::SizeChangedEventArgs& args);
    void onLeftSourceChanged(const xui::hstring& text);
    void onRightSourceChanged(const xui::hstring& text);

    std::shared_ptr<xui::TextBlock> leftSource_;
    std::shared_ptr<xui::TextBlock> rightSource_;
};

}  // namespace quor::system_tray
