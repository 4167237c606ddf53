#pragma once

// BatteryStatus: the badge of a device's charge, an optional label, an image
// of the level (or of charging) and the level in percent. It shows a
// Status.Battery.
//
// Its images follow the opposite rule to the other badges': the image
// without "_dark" is the one shown on a dark theme.

#include <cstdint>
#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/image.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

class BatteryStatus final : public XamlComponent<BatteryStatus, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.BatteryStatus";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/BatteryStatus.xaml";
    static const ConnectionTable<BatteryStatus>& Connections();

    // Loads the markup, renders level 0 not charging and follows its own
    // theme from then on.
    BatteryStatus();

    // `Value`, Double, default 0: the charge in percent. A change renders
    // the badge again.
    static const xui::DependencyPropertyPtr& ValueProperty();
    double Value() const;
    void Value(double value);

    // `IsCharging`, Boolean, default false. A change renders the badge again.
    static const xui::DependencyPropertyPtr& IsChargingProperty();
    bool IsCharging() const;
    void IsCharging(bool value);

    // `Label`, String, default "": the text before the image, collapsed
    // while empty.
    static const xui::DependencyPropertyPtr& LabelProperty();
    xui::hstring Label() const;
    void Label(const xui::hstring& value);

    // Value = percentage, then IsCharging = is_charging, then Label = label;
    // only what differs from the badge's values renders anything.
    void update(const protocol::system_tray::Status::Battery& message);

    // The image (charging, else the level's step: 0 up to 24, 25, 50, 75,
    // 100 from 100 up) of the badge's theme, and the level text "<n>%", n
    // the level truncated toward zero (99.9 shows 99%).
    void UpdateLevel(double level, bool charging);

    // The whole percent a level shows: truncated toward zero, NaN as 0, and
    // held to the 32-bit range.
    static std::int32_t wholePercent(double level);
    // The image name of a level ("battery_50", "battery_charging").
    static std::u16string_view imageName(std::int32_t percent, bool charging);

    // Named elements.
    std::shared_ptr<xui::StackPanel> root() const { return root_; }
    std::shared_ptr<xui::TextBlock> labelElement() const { return label_; }
    std::shared_ptr<xui::BitmapIcon> image() const { return image_; }
    std::shared_ptr<xui::TextBlock> levelElement() const { return level_; }

protected:
    // The badge's desired size is its root element's.
    xui::Size MeasureOverride(xui::Size availableSize) override;

private:
    void onLevelChanged(const double& level);
    void onChargingChanged(const bool& charging);
    void onLabelChanged(const xui::hstring& label);
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);

    std::shared_ptr<xui::StackPanel> root_;
    std::shared_ptr<xui::TextBlock> label_;
    std::shared_ptr<xui::BitmapIcon> image_;
    std::shared_ptr<xui::TextBlock> level_;
};

}  // namespace quor::system_tray
