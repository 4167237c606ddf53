/*
 * Shows an on/off badge driven by a boolean FKCEnable dependency property. Its change callback and
 * theme changes both redraw through UpdateState, which picks an on or off image for the theme and
 * ON or OFF text. update only writes the property, so drawing always follows the callback.
 */
#include "quor/system_tray/controls/fkc_status.h"

#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/status_badge.h"

namespace quor::system_tray {

const xui::DependencyPropertyPtr& FKCStatus::FKCEnableProperty() {
    static const auto property =
        declareProperty<FKCStatus, bool>(u"FKCEnable", u"FKCStatus", false, &FKCStatus::onFKCEnableChanged);
    return property;
}

namespace {
// Registered at start-up, before the first badge is made.
[[maybe_unused]] const auto& registeredFKCEnable = FKCStatus::FKCEnableProperty();
[[maybe_unused]] const auto& registeredTextVisible = FKCStatus::TextVisibleProperty();
}  // namespace

// Draws the default off state explicitly after the parts are bound, then follows the theme through
// a weak subscription.
FKCStatus::FKCStatus() {
    InitializeComponent();
    UpdateState(FKCEnable());
    SubscribeWeak(*this, &xui::FrameworkElement::ActualThemeChanged, &FKCStatus::onThemeChanged);
}

bool FKCStatus::FKCEnable() const { return propertyValue<bool>(*this, FKCEnableProperty()); }

void FKCStatus::FKCEnable(bool value) { SetValue(FKCEnableProperty(), xui::box_value(value)); }

void FKCStatus::update(const protocol::system_tray::Status::FKC& message) { FKCEnable(message.fkc_enabled()); }

void FKCStatus::UpdateState(bool enabled) {
    // The dark image variant is used only when the actual theme is Dark.
    if (image_) image_->UriSource(badgeImage(enabled ? u"fkc_on" : u"fkc_off", ActualTheme() == xui::ElementTheme::Dark));
    if (text_) text_->Text(configuredText(enabled ? StringKey::ON : StringKey::OFF));
}

void FKCStatus::onFKCEnableChanged(const bool& enabled) { UpdateState(enabled); }

void FKCStatus::onThemeChanged(const std::shared_ptr<xui::FrameworkElement>&, const std::shared_ptr<xui::Object>&) {
    UpdateState(FKCEnable());
}

}  // namespace quor::system_tray
