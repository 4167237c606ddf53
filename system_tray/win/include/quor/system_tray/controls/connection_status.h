#pragma once

// ConnectionStatus: the badge of how a device is connected, an image and a
// short localised text ("USB", "WIRELESS", ...). It shows a
// Status.Connection; AudioMixerControl also carries two in its markup and
// drives them through their properties.

#include <cstdint>
#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/image.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

class ConnectionStatus final : public XamlComponent<ConnectionStatus, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.ConnectionStatus";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/ConnectionStatus.xaml";
    static const ConnectionTable<ConnectionStatus>& Connections();

    // Loads the markup, renders connection type 0 (no image, no text) and
    // follows its own theme from then on.
    ConnectionStatus();

    // `ConnectionType`, Int32, default 0: a value of the device model's
    // DisplayConnection. A change renders the badge again.
    static const xui::DependencyPropertyPtr& ConnectionTypeProperty();
    std::int32_t ConnectionType() const;
    void ConnectionType(std::int32_t value);

    // `TextVisible`, Boolean, default false: whether the text shows (Visible
    // or Collapsed); the image always does. Every assignment takes effect,
    // also one that repeats the value held, so assigning false to a fresh
    // badge hides its text.
    static const xui::DependencyPropertyPtr& TextVisibleProperty();
    bool TextVisible() const;
    void TextVisible(bool value);

    // ConnectionType = the message's connection type, as its number.
    void update(const protocol::system_tray::Status::Connection& message);

    // Shows the image and the text of `connectionType`: USB (3), WIRELESS
    // (4), STRIDELINK (5), BLUETOOTH (6) and BLE (7) have an image of the
    // badge's theme and a text in the configured language; any other value
    // shows no image and an empty text.
    void UpdateConnection(std::int32_t connectionType);

    // Named elements.
    std::shared_ptr<xui::StackPanel> root() const { return root_; }
    std::shared_ptr<xui::BitmapIcon> image() const { return image_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return text_; }

protected:
    // The badge's desired size is its root element's.
    xui::Size MeasureOverride(xui::Size availableSize) override;
    void ValidatePropertyValue(const xui::DependencyProperty& property, const std::shared_ptr<xui::Object>& value) override;

private:
    void onConnectionTypeChanged(const std::int32_t& connectionType);
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);

    std::shared_ptr<xui::StackPanel> root_;
    std::shared_ptr<xui::BitmapIcon> image_;
    std::shared_ptr<xui::TextBlock> text_;
};

}  // namespace quor::system_tray
