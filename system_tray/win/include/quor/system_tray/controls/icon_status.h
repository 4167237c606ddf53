#pragma once

// IconStatus: a severity image (information, warning, error), a text and a
// tooltip on the whole badge. It shows a Status.Icon.

#include <cstdint>
#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/icon_text_badge.h"
#include "xui/tooltip.h"

namespace quor::system_tray {

class IconStatus final : public IconTextBadge<IconStatus> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.IconStatus";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/IconStatus.xaml";

    // Loads the markup, shows the information image and follows its own
    // theme from then on.
    IconStatus();

    // `Type`, Int32, default 0: the Status.Icon.Type shown (0 Info, 1
    // Warning, 2 Error). Not projected: only the badge itself sets it. A
    // change shows the image again.
    static const xui::DependencyPropertyPtr& TypeProperty();
    std::int32_t Type() const;
    void Type(std::int32_t value);

    // In order: Type = icon_type; the text = text; a fresh tooltip of
    // tooltip_text (wrapped at whole words, enabled only when not empty)
    // attached to the root, replacing the previous one.
    void update(const protocol::system_tray::Status::Icon& message);

    // The image of `type` for the badge's theme; a type other than 0, 1 and
    // 2 shows no image. The text is left alone.
    void UpdateIcon(std::int32_t type);

    // The tooltip the last update attached (nullptr before the first).
    std::shared_ptr<xui::ToolTip> toolTip() const;

private:
    void onTypeChanged(const std::int32_t& type);
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);
};

}  // namespace quor::system_tray
