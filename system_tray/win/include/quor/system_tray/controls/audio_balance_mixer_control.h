#pragma once

// AudioBalanceMixerControl: a title, a slider between two named sources with
// their names under its ends, and a block of status badges. It shows a
// Control.AudioBalanceMixer (range, step and value from its message) and
// reports the values the user drags to, always within 0 and 100 whatever the
// range: a user value below 0 is set back to 0, one above 100 to 100, and the
// corrected value is reported twice (once from the correction, once from the
// change itself).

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

class AudioBalanceMixerControl final : public XamlComponent<AudioBalanceMixerControl, xui::UserControl>,
                                       public CallbackFlag {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.AudioBalanceMixerControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/AudioBalanceMixerControl.xaml";
    static const ConnectionTable<AudioBalanceMixerControl>& Connections();
    static std::vector<XamlPlainMember> XamlPlainMembers();

    // The bounds of every reported value; they do not follow Min and Max.
    static constexpr double kLowerBound = 0.0;
    static constexpr double kUpperBound = 100.0;

    AudioBalanceMixerControl();

    // Plain properties over the slider. A value that is not a finite number
    // is refused with a log line and changes nothing.
    double Min() const;
    void Min(double value);
    double Max() const;
    void Max(double value);
    // StepFrequency and SmallChange; a step below 0 counts as 0.
    double Step() const;
    void Step(double value);
    // Writes the slider only when the value differs from the one it holds.
    double Value() const;
    void Value(double value);

    // Texts, registered as "Text", "LeftSource" and "RightSource", default
    // empty: the title and the two source names.
    static const xui::DependencyPropertyPtr& TextProperty();
    static const xui::DependencyPropertyPtr& LeftSourceProperty();
    static const xui::DependencyPropertyPtr& RightSourceProperty();
    xui::hstring Text() const;
    void Text(const xui::hstring& value);
    xui::hstring LeftSource() const;
    void LeftSource(const xui::hstring& value);
    xui::hstring RightSource() const;
    void RightSource(const xui::hstring& value);

    // The window's operations.
    // With callbacks off: Text, LeftSource, RightSource, then Min, Max, Step
    // and Value from the message's range.
    void update(const protocol::system_tray::Control::AudioBalanceMixer& message);
    void setEnabled(bool enabled);
    void setAlignment(protocol::system_tray::Control::Alignment alignment);
    void setValueChangedCallback(std::function<void(double)> callback);
    void clearStatuses();
    // Wraps the badge (no top gap) and appends it to the statuses panel.
    void addStatus(const std::shared_ptr<xui::UIElement>& status);

    // Named elements.
    std::shared_ptr<xui::Grid> rootGrid() const { return rootGrid_; }
    std::shared_ptr<xui::StackPanel> contentPanel() const { return contentPanel_; }
    std::shared_ptr<xui::StackPanel> mixerColumn() const { return mixerColumn_; }
    std::shared_ptr<xui::StackPanel> mixerFrame() const { return mixerFrame_; }
    std::shared_ptr<xui::StackPanel> mixerRow() const { return mixerRow_; }
    std::shared_ptr<xui::Slider> slider() const { return slider_; }
    std::shared_ptr<xui::StackPanel> layoutPanel() const { return layoutPanel_; }
    std::shared_ptr<xui::TextBlock> leftSourceText() const { return leftSource_; }
    std::shared_ptr<xui::TextBlock> rightSourceText() const { return rightSource_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return textElement_; }
    std::shared_ptr<xui::StackPanel> statusesPanel() const { return statusesPanel_; }

private:
    void onValueChanged(const std::shared_ptr<xui::Object>& sender, const xui::RangeBaseValueChangedEventArgs& args);
    void onSizeChanged(const std::shared_ptr<xui::Object>& sender, const xui::SizeChangedEventArgs& args);
    void onTextChanged(const xui::hstring& text);
    void onLeftSourceChanged(const xui::hstring& text);
    void onRightSourceChanged(const xui::hstring& text);

    ControlCallback<double> valueChanged_;

    std::shared_ptr<xui::Grid> rootGrid_;
    std::shared_ptr<xui::StackPanel> contentPanel_;
    std::shared_ptr<xui::StackPanel> mixerColumn_;
    std::shared_ptr<xui::StackPanel> mixerFrame_;
    std::shared_ptr<xui::StackPanel> mixerRow_;
    std::shared_ptr<xui::Slider> slider_;
    std::shared_ptr<xui::StackPanel> layoutPanel_;
    std::shared_ptr<xui::TextBlock> leftSource_;
    std::shared_ptr<xui::TextBlock> rightSource_;
    std::shared_ptr<xui::TextBlock> textElement_;
    std::shared_ptr<xui::StackPanel> statusesPanel_;
};

}  // namespace quor::system_tray
