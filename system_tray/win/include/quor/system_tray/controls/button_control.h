#pragma once

// ButtonControl: a clickable row with a text, an icon (the chevron of a
// device button) and a block of status badges that wraps into rows. It shows
// a Control.Button, every device button of the main view and every list
// button.

#include <functional>
#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/callbacks.h"
#include "quor/system_tray/controls/themed_icon.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/controls.h"
#include "xui/image.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

class ButtonControl final : public XamlComponent<ButtonControl, xui::UserControl>, public CallbackFlag {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.ButtonControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/ButtonControl.xaml";
    static const ConnectionTable<ButtonControl>& Connections();

    ButtonControl();

    // `Text`, registered as "Label", default "default label": what the text
    // element shows.
    static const xui::DependencyPropertyPtr& TextProperty();
    xui::hstring Text() const;
    void Text(const xui::hstring& value);

    // The window's operations.
    // Text = the message's text, with callbacks off; leaves them on and the
    // button hit-test visible.
    void update(const protocol::system_tray::Control::Button& message);
    void setEnabled(bool enabled);
    void setAlignment(protocol::system_tray::Control::Alignment alignment);
    void setCallback(std::function<void()> callback);
    // The flag, and whether the button takes pointer input at all.
    void setCallbackEnabled(bool enabled) override;
    void clearStatuses();
    // Wraps the badge and appends it to the last row, or to a new row when
    // the row would reach 350 wide.
    void addStatus(const std::shared_ptr<xui::UIElement>& status);
    // Stores the pair and shows the image of the control's theme; the pair
    // is picked again on every theme change.
    void setIcon(const xui::hstring& light, const xui::hstring& dark);
    void setIconVisible(bool visible);

    // Named elements (empty before the markup is loaded).
    std::shared_ptr<xui::Button> button() const { return button_; }
    std::shared_ptr<xui::StackPanel> statusesColumn() const { return statusesColumn_; }
    std::shared_ptr<xui::StackPanel> statusesPanel() const { return statusesPanel_; }
    std::shared_ptr<xui::StackPanel> iconPanel() const { return iconPanel_; }
    std::shared_ptr<xui::BitmapIcon> icon() const { return icon_; }
    std::shared_ptr<xui::StackPanel> titlePanel() const { return titlePanel_; }
    std::shared_ptr<xui::StackPanel> alignmentPanel() const { return alignmentPanel_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return textElement_; }
    // Bound but never given a source by this program.
    std::shared_ptr<xui::BitmapIcon> secondIcon() const { return secondIcon_; }

    // The stored icon pair (empty until setIcon).
    const ThemedIcon& iconPair() const noexcept { return iconPair_; }

private:
    void onClick(const std::shared_ptr<xui::Object>& sender, const xui::RoutedEventArgs& args);
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);
    void onTextChanged(const xui::hstring& text);

    ControlCallback<> callback_;
    ThemedIcon iconPair_;

    std::shared_ptr<xui::Button> button_;
    std::shared_ptr<xui::StackPanel> statusesColumn_;
    std::shared_ptr<xui::StackPanel> statusesPanel_;
    std::shared_ptr<xui::StackPanel> iconPanel_;
    std::shared_ptr<xui::BitmapIcon> icon_;
    std::shared_ptr<xui::StackPanel> titlePanel_;
    std::shared_ptr<xui::StackPanel> alignmentPanel_;
    std::shared_ptr<xui::TextBlock> textElement_;
    std::shared_ptr<xui::BitmapIcon> secondIcon_;
};

}  // namespace quor::system_tray
