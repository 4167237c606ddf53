/*
 * Declares the back button of a sub view: a Button holding a BitmapIcon whose image follows the
 * control's theme through a light/dark ThemedIcon pair, with clicks going to one callback the
 * window installs. The window calls setIcon and setCallback after construction; with no
 * callbacks-enabled flag, a click reaches whatever callback is stored at that moment.
 */
#pragma once

// IconButtonControl: a clickable icon alone, the back button of a sub view.
// It has no callbacks-enabled flag: a stored callback runs on every click.

#include <functional>
#include <memory>
#include <string_view>

#include "quor/system_tray/controls/callbacks.h"
#include "quor/system_tray/controls/themed_icon.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/controls.h"
#include "xui/image.h"

namespace quor::system_tray {

class IconButtonControl final : public XamlComponent<IconButtonControl, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.IconButtonControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/IconButtonControl.xaml";
    static const ConnectionTable<IconButtonControl>& Connections();

    IconButtonControl();

    // Replaces the stored callback; an empty function clears it.
    void setCallback(std::function<void()> callback);
    void setIcon(const xui::hstring& light, const xui::hstring& dark);

    std::shared_ptr<xui::Button> button() const { return button_; }
    std::shared_ptr<xui::BitmapIcon> icon() const { return icon_; }

    const ThemedIcon& iconPair() const noexcept { return iconPair_; }

private:
    void onClick(const std::shared_ptr<xui::Object>& sender, const xui::RoutedEventArgs& args);
    // Picks the image of the pair again when ActualTheme changes.
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);

    // Default-constructed and so empty: clicks before setCallback report nothing, because deliver
    // returns false without a stored function.
    ControlCallback<> callback_;
    ThemedIcon iconPair_;

    std::shared_ptr<xui::Button> button_;
    std::shared_ptr<xui::BitmapIcon> icon_;
};

}  // namespace quor::system_tray
