#pragma once

// ToggleControl: a text and an on/off switch with a block of status badges.
// It shows a Control.Toggle and reports the user's switching with the new
// state.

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

class ToggleControl final : public XamlComponent<ToggleControl, xui::UserControl>, public CallbackFlag {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.ToggleControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/ToggleControl.xaml";
    static const ConnectionTable<ToggleControl>& Connections();
    static std::vector<XamlPlainMember> XamlPlainMembers();

    ToggleControl();

    // `Text`, registered as "Text", default empty.
    static const xui::DependencyPropertyPtr& TextProperty();
    xui::hstring Text() const;
    void Text(const xui::hstring& value);

    // `Value`: the switch's IsOn. Setting the state it already has does
    // nothing; the other state flips the switch, which raises Toggled (and,
    // with callbacks on, reports the new state).
    bool Value() const;
    void Value(bool value);

    // The window's operations.
    // With callbacks off: Text, Value, then a new TextBlock of on_text as
    // OnContent and one of off_text as OffContent (on every update).
    void update(const protocol::system_tray::Control::Toggle& message);
    void setEnabled(bool enabled);
    void setAlignment(protocol::system_tray::Control::Alignment alignment);
    void setCallback(std::function<void(bool)> callback);
    void clearStatuses();
    // Wraps the badge (no top gap) and appends it to the statuses panel.
    void addStatus(const std::shared_ptr<xui::UIElement>& status);

    // Named elements.
    std::shared_ptr<xui::Grid> rootGrid() const { return rootGrid_; }
    std::shared_ptr<xui::StackPanel> contentPanel() const { return contentPanel_; }
    std::shared_ptr<xui::StackPanel> rowPanel() const { return rowPanel_; }
    std::shared_ptr<xui::StackPanel> titleColumn() const { return titleColumn_; }
    std::shared_ptr<xui::StackPanel> titleRow() const { return titleRow_; }
    std::shared_ptr<xui::StackPanel> alignmentPanel() const { return alignmentPanel_; }
    std::shared_ptr<xui::ToggleSwitch> toggleSwitch() const { return toggleSwitch_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return textElement_; }
    std::shared_ptr<xui::StackPanel> statusesPanel() const { return statusesPanel_; }

protected:
    // Puts the statuses block's badges one under the other when they do not
    // fit side by side into the control's width.
    xui::Size MeasureOverride(xui::Size availableSize) override;

private:
    void onToggled(const std::shared_ptr<xui::Object>& sender, const xui::RoutedEventArgs& args);
    void onTextChanged(const xui::hstring& text);

    ControlCallback<bool> callback_;

    std::shared_ptr<xui::Grid> rootGrid_;
    std::shared_ptr<xui::StackPanel> contentPanel_;
    std::shared_ptr<xui::StackPanel> rowPanel_;
    std::shared_ptr<xui::StackPanel> titleColumn_;
    std::shared_ptr<xui::StackPanel> titleRow_;
    std::shared_ptr<xui::StackPanel> alignmentPanel_;
    std::shared_ptr<xui::ToggleSwitch> toggleSwitch_;
    std::shared_ptr<xui::TextBlock> textElement_;
    std::shared_ptr<xui::StackPanel> statusesPanel_;
};

}  // namespace quor::system_tray
