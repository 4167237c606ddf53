#pragma once

// ConnectionStatus: the badge of how a device is connected, an image and a
// short localised text ("USB", "WIRELESS", ...). It shows a
// Status.Connection; AudioMixerControl also carries two in its markup and
// drives them through their properties.

#include <cstdint>
#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/icon_text_badge.h"

namespace quor::system_tray {

class ConnectionStatus final : public HideableTextBadge<ConnectionStatus, false> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.ConnectionStatus";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/ConnectionStatus.xaml";

    // Loads the markup, renders connection type 0 (no image, no text) and
    // follows its own theme from then on.
    ConnectionStatus();

    // `ConnectionType`, Int32, default 0: a value of the device model's
    // DisplayConnection. A change renders the badge again.
    static const xui::DependencyPropertyPtr& ConnectionTypeProperty();
    std::int32_t ConnectionType() const;
    void ConnectionType(std::int32_t value);

    // `TextVisible` (HideableTextBadge), default false: until it is
    // assigned, the text shows as the markup has it; assigning false to a
    // fresh badge hides it.

    // ConnectionType = the message's connection type, as its number.
    void update(const protocol::system_tray::Status::Connection& message);

    // Shows the image and the text of `connectionType`: USB (3), WIRELESS
    // (4), STRIDELINK (5), BLUETOOTH (6) and BLE (7) have an image of the
    // badge's theme and a text in the configured language; any other value
    // shows no image and an empty text.
    void UpdateConnection(std::int32_t connectionType);

private:
    void onConnectionTypeChanged(const std::int32_t& connectionType);
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);
};

}  // namespace quor::system_tray
