/*
 * Shows a battery badge made of an image, a percentage text and an optional label, driven by three
 * dependency properties: Value, IsCharging and Label. Writing Value or IsCharging triggers a
 * change callback that redraws through UpdateLevel, with the other property's current value. A
 * theme change also redraws, because the image depends on the theme. update copies a status
 * message into the three properties, so all drawing goes through those callbacks.
 */
#include "quor/system_tray/controls/battery_status.h"

#include <cmath>
#include <limits>

#include "quor/system_tray/controls/number_text.h"
#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/status_badge.h"
#include "utils/string.h"

namespace quor::system_tray {

// Built once and shared; each entry binds a named element of the badge to a field.
const ConnectionTable<BatteryStatus>& BatteryStatus::Connections() {
    static const ConnectionTable<BatteryStatus> table{
        {2, &BatteryStatus::root_},
        {3, &BatteryStatus::label_},
        {4, &BatteryStatus::image_},
        {5, &BatteryStatus::level_},
    };
    return table;
}

// The default of 0.0 matches the state that the constructor draws explicitly.
const xui::DependencyPropertyPtr& BatteryStatus::ValueProperty() {
    static const auto property =
        declareProperty<BatteryStatus, double>(u"Value", u"BatteryStatus", 0.0, &BatteryStatus::onLevelChanged);
    return property;
}

const xui::DependencyPropertyPtr& BatteryStatus::IsChargingProperty() {
    static const auto property =
        declareProperty<BatteryStatus, bool>(u"IsCharging", u"BatteryStatus", false, &BatteryStatus::onChargingChanged);
    return property;
}

const xui::DependencyPropertyPtr& BatteryStatus::LabelProperty() {
    static const auto property =
        declareProperty<BatteryStatus, xui::hstring>(u"Label", u"BatteryStatus", u"", &BatteryStatus::onLabelChanged);
    return property;
}

namespace {
// Registered at start-up, before the first badge is made.
[[maybe_unused]] const auto& registeredIsCharging = BatteryStatus::IsChargingProperty();
[[maybe_unused]] const auto& registeredLabel = BatteryStatus::LabelProperty();
[[maybe_unused]] const auto& registeredValue = BatteryStatus::ValueProperty();
}  // namespace

// UpdateLevel is called directly so the default state is drawn without waiting for a property
// write, and it runs after InitializeComponent so that image_ and level_ are already bound.
BatteryStatus::BatteryStatus() {
    InitializeComponent();
    UpdateLevel(Value(), IsCharging());
    SubscribeWeak(*this, &xui::FrameworkElement::ActualThemeChanged, &BatteryStatus::onThemeChanged);
}

double BatteryStatus::Value() const { return propertyValue<double>(*this, ValueProperty()); }

void BatteryStatus::Value(double value) { SetValue(ValueProperty(), xui::box_value(value)); }

bool BatteryStatus::IsCharging() const { return propertyValue<bool>(*this, IsChargingProperty()); }

void BatteryStatus::IsCharging(bool value) { SetValue(IsChargingProperty(), xui::box_value(value)); }

xui::hstring BatteryStatus::Label() const { return propertyValue<xui::hstring>(*this, LabelProperty()); }

void BatteryStatus::Label(const xui::hstring& value) { SetValue(LabelProperty(), xui::box_value(value)); }

// Each property write triggers its own change callback, so a single message can redraw the badge
// twice before the label is set.
void BatteryStatus::update(const protocol::system_tray::Status::Battery& message) {
    Value(static_cast<double>(message.percentage()));
    IsCharging(message.is_charging());
    Label(utils::string::utf8ToUtf16(message.label()));
}

// Cuts toward zero: 57.9 gives 57, -3.5 gives -3, 1e12 gives the 32-bit maximum and NaN gives 0.
std::int32_t BatteryStatus::wholePercent(double level) {
    // A level set directly on Value may be anything a double holds; converting
    // NaN or a value beyond the 32-bit range to an integer is undefined.
    if (std::isnan(level)) return 0;
    constexpr double lowest = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (level <= lowest) return std::numeric_limits<std::int32_t>::min();
    if (level >= highest) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(level);
}

// Charging overrides the level. Otherwise 24 gives battery_0, 25 gives battery_25, 99 gives
// battery_75, and 100 or more gives battery_100; negative levels fall into battery_0.
std::u16string_view BatteryStatus::imageName(std::int32_t percent, bool charging) {
    if (charging) return u"battery_charging";
    if (percent <= 24) return u"battery_0";
    if (percent <= 49) return u"battery_25";
    if (percent <= 74) return u"battery_50";
    if (percent <= 99) return u"battery_75";
    return u"battery_100";
}

void BatteryStatus::UpdateLevel(double level, bool charging) {
    const std::int32_t percent = wholePercent(level);
    // The opposite of the other badges: the files without "_dark" hold the
    // light glyphs that a dark theme needs.
    const bool darkVariant = ActualTheme() != xui::ElementTheme::Dark;
    if (image_) image_->UriSource(badgeImage(imageName(percent, charging), darkVariant));
    // The text shows the whole percent without clamping, so a Value of 150 reads "150%".
    if (level_) level_->Text(integerText(percent) + u"%");
}

xui::Size BatteryStatus::MeasureOverride(xui::Size availableSize) { return measureBadgeRoot(root_, availableSize); }

void BatteryStatus::onLevelChanged(const double& level) { UpdateLevel(level, IsCharging()); }

void BatteryStatus::onChargingChanged(const bool& charging) { UpdateLevel(Value(), charging); }

// An empty label collapses the element, so it takes no room in the badge.
void BatteryStatus::onLabelChanged(const xui::hstring& label) {
    if (!label_) return;
    label_->Text(label);
    label_->Visibility(label.empty() ? xui::Visibility::Collapsed : xui::Visibility::Visible);
}

// The theme is read inside UpdateLevel, so redrawing with the current properties is enough.
void BatteryStatus::onThemeChanged(const std::shared_ptr<xui::FrameworkElement>&, const std::shared_ptr<xui::Object>&) {
    UpdateLevel(Value(), IsCharging());
}

}  // namespace quor::system_tray
