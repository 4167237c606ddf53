#pragma once

// ColoredButtonControl: an entry of the main view's navigation block, a text
// and a theme-dependent icon on a tinted row. Its colours come from its
// markup alone.

#include <functional>
#include <memory>
#include <string_view>

#include "quor/system_tray/controls/callbacks.h"
#include "quor/system_tray/controls/themed_icon.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/controls.h"
#include "xui/image.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

class ColoredButtonControl final : public XamlComponent<ColoredButtonControl, xui::UserControl>, public CallbackFlag {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.ColoredButtonControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/ColoredButtonControl.xaml";
    static const ConnectionTable<ColoredButtonControl>& Connections();

    ColoredButtonControl();

    // `Text`, registered as "Label", default "default label".
    static const xui::DependencyPropertyPtr& TextProperty();
    xui::hstring Text() const;
    void Text(const xui::hstring& value);

    // The window's operations. The callback starts as one that does nothing.
    void setCallback(std::function<void()> callback);
    // The flag, and whether the button takes pointer input at all.
    void setCallbackEnabled(bool enabled) override;
    void setIcon(const xui::hstring& light, const xui::hstring& dark);
    void setIconVisible(bool visible);

    // Named elements.
    std::shared_ptr<xui::Button> button() const { return button_; }
    std::shared_ptr<xui::StackPanel> contentPanel() const { return contentPanel_; }
    std::shared_ptr<xui::StackPanel> entryPanel() const { return entryPanel_; }
    std::shared_ptr<xui::StackPanel> textPanel() const { return textPanel_; }
    std::shared_ptr<xui::StackPanel> textFrame() const { return textFrame_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return textElement_; }
    std::shared_ptr<xui::BitmapIcon> icon() const { return icon_; }
    // Bound but never given a source by this program.
    std::shared_ptr<xui::ImageIcon> picture() const { return picture_; }

    const ThemedIcon& iconPair() const noexcept { return iconPair_; }

private:
    void onClick(const std::shared_ptr<xui::Object>& sender, const xui::RoutedEventArgs& args);
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);
    void onTextChanged(const xui::hstring& text);

    ControlCallback<> callback_{[] {}};
    ThemedIcon iconPair_;

    std::shared_ptr<xui::Button> button_;
    std::shared_ptr<xui::StackPanel> contentPanel_;
    std::shared_ptr<xui::StackPanel> entryPanel_;
    std::shared_ptr<xui::StackPanel> textPanel_;
    std::shared_ptr<xui::StackPanel> textFrame_;
    std::shared_ptr<xui::TextBlock> textElement_;
    std::shared_ptr<xui::BitmapIcon> icon_;
    std::shared_ptr<xui::ImageIcon> picture_;
};

}  // namespace quor::system_tray
