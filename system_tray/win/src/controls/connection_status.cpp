/*
 * Shows a connection badge whose image and text follow an integer ConnectionType dependency
 * property. A lookup table maps each known type to an image name and a string key. Any type not in
 * the table clears both the image and the text. The property's change callback and theme changes
 * both redraw through UpdateConnection, since the image also depends on the theme.
 */
#include "quor/system_tray/controls/connection_status.h"

#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/status_badge.h"

namespace quor::system_tray {

namespace {

// One row of the lookup: the type value to match, the image base name and the key for the shown
// text.
struct ConnectionLook {
    std::int32_t type;
    std::u16string_view image;
    StringKey text;
};

// WIRELESS is the maker's own wireless link, so it shares STRIDELINK's image;
// BLE shares Bluetooth's.
constexpr ConnectionLook kLooks[] = {
    {3, u"connection_usb", StringKey::CONNECTION_USB},
    {4, u"connection_stridelink", StringKey::CONNECTION_WIRELESS},
    {5, u"connection_stridelink", StringKey::CONNECTION_STRIDELINK},
    {6, u"connection_bluetooth", StringKey::CONNECTION_BLUETOOTH},
    {7, u"connection_bluetooth", StringKey::CONNECTION_BLE},
};

// Walks the table in order and returns the first match, or null for any type that is not listed,
// including the default 0.
const ConnectionLook* lookOf(std::int32_t type) {
    for (const auto& look : kLooks) {
        if (look.type == type) return &look;
    }
    return nullptr;
}

}  // namespace

// With the default of 0 no look matches, so a new badge starts with no image and empty text until
// a type is set.
const xui::DependencyPropertyPtr& ConnectionStatus::ConnectionTypeProperty() {
    static const auto property = declareProperty<ConnectionStatus, std::int32_t>(
        u"ConnectionType", u"ConnectionStatus", 0, &ConnectionStatus::onConnectionTypeChanged);
    return property;
}

namespace {
// Registered at start-up, before the first badge is made.
[[maybe_unused]] const auto& registeredConnectionType = ConnectionStatus::ConnectionTypeProperty();
[[maybe_unused]] const auto& registeredTextVisible = ConnectionStatus::TextVisibleProperty();
}  // namespace

// Drawing explicitly after InitializeComponent shows the default state without waiting for a
// property write.
ConnectionStatus::ConnectionStatus() {
    InitializeComponent();
    UpdateConnection(ConnectionType());
    SubscribeWeak(*this, &xui::FrameworkElement::ActualThemeChanged, &ConnectionStatus::onThemeChanged);
}

std::int32_t ConnectionStatus::ConnectionType() const { return propertyValue<std::int32_t>(*this, ConnectionTypeProperty()); }

void ConnectionStatus::ConnectionType(std::int32_t value) { SetValue(ConnectionTypeProperty(), xui::box_value(value)); }

// The enum is stored as a plain integer, so values outside kLooks still reach the property and
// blank the badge.
void ConnectionStatus::update(const protocol::system_tray::Status::Connection& message) {
    ConnectionType(static_cast<std::int32_t>(message.connection_type()));
}

void ConnectionStatus::UpdateConnection(std::int32_t connectionType) {
    const ConnectionLook* look = lookOf(connectionType);
    // A null source clears the image, so an unknown type does not leave the previous type's image
    // on screen.
    if (image_) image_->UriSource(look ? badgeImage(look->image, ActualTheme() == xui::ElementTheme::Dark) : nullptr);
    if (text_) text_->Text(look ? configuredText(look->text) : xui::hstring());
}

void ConnectionStatus::onConnectionTypeChanged(const std::int32_t& connectionType) { UpdateConnection(connectionType); }

void ConnectionStatus::onThemeChanged(const std::shared_ptr<xui::FrameworkElement>&, const std::shared_ptr<xui::Object>&) {
    UpdateConnection(ConnectionType());
}

}  // namespace quor::system_tray
