#pragma once

// What the seven status badges (battery, connection, report rate, FKC, icon,
// text, analog conflict) share.
//
// A badge is a component like every control (conventions.h) whose state
// lives in dependency properties: a change of a property runs the badge's
// rendering step, and the badges with images run it again when their
// ActualTheme changes. A badge sets no size or margin of its own: its desired
// size is exactly its root element's, and a control's statuses block wraps
// it into a Viewbox (statuses.h).
//
//   Size ConnectionStatus::MeasureOverride(Size available) { return measureBadgeRoot(root_, available); }
//   text_->Text(configuredText(StringKey::CONNECTION_USB));
//   icon_->UriSource(badgeImage(u"connection_usb", ActualTheme() == xui::ElementTheme::Dark));
//
// UI thread only.

#include <memory>
#include <string_view>

#include "quor/localisation/localized_strings.h"
#include "xui/element.h"
#include "xui/geometry.h"
#include "xui/media.h"

namespace quor::system_tray {

// The text of `key` in the language the tray configuration holds now ("en"
// while there is no configuration), as UTF-16. A language the table lacks
// gives the English text; a key without text, an empty one.
xui::hstring configuredText(StringKey key);

// The badges' measure rule: measures `root` with `available` and returns its
// desired size; no root (a markup that failed to load) measures as nothing.
xui::Size measureBadgeRoot(const std::shared_ptr<xui::UIElement>& root, xui::Size available);

// A new URI of "ms-appx:///<name>.png", or of "<name>_dark.png" when
// `darkVariant`; an empty name gives no URI (no image shows).
std::shared_ptr<xui::Uri> badgeImage(std::u16string_view name, bool darkVariant);

}  // namespace quor::system_tray
