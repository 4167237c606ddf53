/*
 * Shows a status badge with a type icon, a text and a wrapping tooltip. The integer Type
 * dependency property picks the icon, and both its change callback and theme changes redraw
 * through UpdateIcon. update writes Type, then sets the text and tooltip directly on the elements
 * rather than through properties.
 */
#include "quor/system_tray/controls/icon_status.h"

#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/status_badge.h"
#include "utils/string.h"

namespace quor::system_tray {

namespace {

// Maps 0, 1 and 2 to the info, warning and error images; any other type yields an empty name.
std::u16string_view imageNameOf(std::int32_t type) {
    switch (type) {
        case 0: return u"status_info";
        case 1: return u"status_warning";
        case 2: return u"status_error";
        default: return {};
    }
}

}  // namespace

const xui::DependencyPropertyPtr& IconStatus::TypeProperty() {
    static const auto property =
        declareProperty<IconStatus, std::int32_t>(u"Type", u"IconStatus", 0, &IconStatus::onTypeChanged);
    return property;
}

namespace {
// Registered at start-up, before the first badge is made.
[[maybe_unused]] const auto& registeredType = IconStatus::TypeProperty();
}  // namespace

IconStatus::IconStatus() {
    InitializeComponent();
    // Type's default is 0, so drawing type 0 here matches the property before any write.
    UpdateIcon(0);
    SubscribeWeak(*this, &xui::FrameworkElement::ActualThemeChanged, &IconStatus::onThemeChanged);
}

std::int32_t IconStatus::Type() const { return propertyValue<std::int32_t>(*this, TypeProperty()); }

void IconStatus::Type(std::int32_t value) { SetValue(TypeProperty(), xui::box_value(value)); }

void IconStatus::update(const protocol::system_tray::Status::Icon& message) {
    Type(static_cast<std::int32_t>(message.icon_type()));
    if (text_) text_->Text(utils::string::utf8ToUtf16(message.text()));

    // Each update builds a new TextBlock and ToolTip and replaces the tooltip on root_, so nothing
    // from the previous message's tooltip remains.
    auto content = std::make_shared<xui::TextBlock>();
    content->TextWrapping(xui::TextWrapping::WrapWholeWords);
    content->Text(utils::string::utf8ToUtf16(message.tooltip_text()));
    auto tip = std::make_shared<xui::ToolTip>();
    // An empty tooltip text gives a tooltip that never opens.
    tip->IsEnabled(!message.tooltip_text().empty());
    tip->Content(content);
    if (root_) xui::ToolTipService::SetToolTip(root_, tip);
}

void IconStatus::UpdateIcon(std::int32_t type) {
    if (image_) image_->UriSource(badgeImage(imageNameOf(type), ActualTheme() == xui::ElementTheme::Dark));
}

// Returns null when there is no root, or when the attached tooltip is not a ToolTip.
std::shared_ptr<xui::ToolTip> IconStatus::toolTip() const {
    if (!root_) return nullptr;
    return std::dynamic_pointer_cast<xui::ToolTip>(xui::ToolTipService::GetToolTip(root_));
}

void IconStatus::onTypeChanged(const std::int32_t& type) { UpdateIcon(type); }

void IconStatus::onThemeChanged(const std::shared_ptr<xui::FrameworkElement>&, const std::shared_ptr<xui::Object>&) {
    UpdateIcon(Type());
}

}  // namespace quor::system_tray
