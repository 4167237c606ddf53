/*
 * Builds a button that shows only an icon. Its icon pair swaps between light and dark with the
 * theme, and a click goes to the stored callback.
 */
#include "quor/system_tray/controls/icon_button_control.h"

namespace quor::system_tray {

const ConnectionTable<IconButtonControl>& IconButtonControl::Connections() {
    static const ConnectionTable<IconButtonControl> table{
        {2, &IconButtonControl::button_, On(u"Click", &xui::ButtonBase::Click, &IconButtonControl::onClick)},
        {3, &IconButtonControl::icon_},
    };
    return table;
}

IconButtonControl::IconButtonControl() {
    InitializeComponent();
    SubscribeWeak(*this, &xui::FrameworkElement::ActualThemeChanged, &IconButtonControl::onThemeChanged);
}

void IconButtonControl::setCallback(std::function<void()> callback) { callback_.set(std::move(callback)); }

void IconButtonControl::setIcon(const xui::hstring& light, const xui::hstring& dark) {
    iconPair_.set(icon_, light, dark, ActualTheme());
}

// Unlike the other buttons, delivery here always passes true and does not consult any
// callbacks-enabled flag.
void IconButtonControl::onClick(const std::shared_ptr<xui::Object>&, const xui::RoutedEventArgs&) {
    callback_.deliver(true);
}

void IconButtonControl::onThemeChanged(const std::shared_ptr<xui::FrameworkElement>&, const std::shared_ptr<xui::Object>&) {
    iconPair_.refresh(icon_, ActualTheme());
}

}  // namespace quor::system_tray
