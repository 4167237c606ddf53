#include "quor/system_tray/controls/status_badge.h"

#include <string>

#include "quor/system_tray/configuration.h"
#include "quor/system_tray/controls/themed_icon.h"
#include "utils/string.h"

namespace quor::system_tray {

xui::hstring configuredText(StringKey key) {
    // Read at every rendering: a tray description may have changed the
    // language since the badge was made.
    const configuration* config = configuration::instance();
    const std::string language = config != nullptr ? config->get_language() : configuration::default_language;
    return utils::string::utf8ToUtf16(getLocalizedString(key, language));
}

xui::Size measureBadgeRoot(const std::shared_ptr<xui::UIElement>& root, xui::Size available) {
    if (!root) return xui::Size{0, 0};
    root->Measure(available);
    return root->DesiredSize();
}

std::shared_ptr<xui::Uri> badgeImage(std::u16string_view name, bool darkVariant) {
    if (name.empty()) return nullptr;
    return std::make_shared<xui::Uri>(themedImageUri(name, darkVariant));
}

}  // namespace quor::system_tray
