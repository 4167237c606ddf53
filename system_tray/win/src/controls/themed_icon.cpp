/*
 * Builds app-package image URIs with an optional _dark suffix. ThemedIcon remembers a light and a
 * dark location and applies the one matching a theme to a bitmap icon.
 */
#include "quor/system_tray/controls/themed_icon.h"

namespace quor::system_tray {

xui::hstring themedImageUri(std::u16string_view name, bool dark) {
    xui::hstring uri = u"ms-appx:///";
    uri += name;
    if (dark) uri += u"_dark";
    uri += u".png";
    return uri;
}

const xui::hstring& ThemedIcon::pick(const xui::hstring& light, const xui::hstring& dark, xui::ElementTheme theme) {
    static const xui::hstring none;
    switch (theme) {
        case xui::ElementTheme::Light:
            return light;
        case xui::ElementTheme::Dark:
            return dark;
        // Any other theme value picks the empty text, which refresh turns into a null image
        // source.
        default:
            return none;
    }
}

void ThemedIcon::set(const std::shared_ptr<xui::BitmapIcon>& icon, xui::hstring light, xui::hstring dark,
                     xui::ElementTheme theme) {
    light_ = std::move(light);
    dark_ = std::move(dark);
    set_ = true;
    refresh(icon, theme);
}

void ThemedIcon::refresh(const std::shared_ptr<xui::BitmapIcon>& icon, xui::ElementTheme theme) const {
    if (!set_ || !icon) return;
    const xui::hstring& location = pick(light_, dark_, theme);
    auto source = location.empty() ? nullptr : std::make_shared<xui::Uri>(location);
    if (icon->UriSource() != source) icon->UriSource(source);
}

}  // namespace quor::system_tray
