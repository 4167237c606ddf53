#pragma once

// Light and dark images.
//
// Every image a control shows exists twice beside the executable,
// "ms-appx:///<name>.png" and "ms-appx:///<name>_dark.png", and a control
// picks one by its own ActualTheme. Controls that show such images subscribe
// to their own ActualThemeChanged after their markup is loaded and pick every
// image again in the handler:
//
//   ButtonControl::ButtonControl() {
//       InitializeComponent();
//       // The event belongs to this control, so `this` cannot outlive it.
//       ActualThemeChanged([this](auto&&, auto&&) { icon_.refresh(icon(), ActualTheme()); });
//   }
//   void ButtonControl::setIcon(const xui::hstring& light, const xui::hstring& dark) {
//       icon_.set(icon(), light, dark, ActualTheme());
//   }
//
// ThemedIcon serves the icons that setIcon sets (ButtonControl,
// ColoredButtonControl, IconButtonControl): Light takes the light location,
// Dark the dark one, any other theme no image. The status badges choose
// their files by rules of their own and build the locations with
// themedImageUri.

#include <memory>
#include <string_view>

#include "xui/image.h"
#include "xui/media.h"
#include "xui/theme.h"

namespace quor::system_tray {

// "ms-appx:///<name>.png", or "ms-appx:///<name>_dark.png" when `dark`.
xui::hstring themedImageUri(std::u16string_view name, bool dark);

// The light/dark location pair of one BitmapIcon.
class ThemedIcon {
public:
    // The location the theme picks: Light -> light, Dark -> dark, otherwise
    // none (empty).
    static const xui::hstring& pick(const xui::hstring& light, const xui::hstring& dark, xui::ElementTheme theme);

    // Stores the pair, then shows the location `theme` picks (refresh).
    void set(const std::shared_ptr<xui::BitmapIcon>& icon, xui::hstring light, xui::hstring dark,
             xui::ElementTheme theme);

    // Shows the location `theme` picks from the stored pair as the icon's
    // UriSource: a new URI object (so a change of theme always replaces the
    // source), or no source when the pick is empty. Does nothing while no
    // pair was ever set, so a theme change on a control without an icon
    // leaves the markup's icon alone. A location that is not an absolute
    // URI throws the layer's invalid-argument error and changes nothing.
    void refresh(const std::shared_ptr<xui::BitmapIcon>& icon, xui::ElementTheme theme) const;

    bool isSet() const noexcept { return set_; }
    const xui::hstring& light() const noexcept { return light_; }
    const xui::hstring& dark() const noexcept { return dark_; }

private:
    xui::hstring light_;
    xui::hstring dark_;
    bool set_ = false;
};

}  // namespace quor::system_tray
