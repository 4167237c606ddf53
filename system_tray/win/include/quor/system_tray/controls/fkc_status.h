#pragma once

// FKCStatus: the badge of a device's FKC feature, an image and the localised
// "On" or "Off". It shows a Status.FKC; the caption "FKC" beside it belongs
// to the device view.

#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/icon_text_badge.h"

namespace quor::system_tray {

class FKCStatus final : public HideableTextBadge<FKCStatus, true> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.FKCStatus";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/FKCStatus.xaml";

    // Loads the markup, renders the disabled state and follows its own theme
    // from then on.
    FKCStatus();

    // `FKCEnable`, Boolean, default false. A change renders the badge again.
    static const xui::DependencyPropertyPtr& FKCEnableProperty();
    bool FKCEnable() const;
    void FKCEnable(bool value);

    // `TextVisible` (HideableTextBadge), default true.

    // FKCEnable = the message's fkc_enabled.
    void update(const protocol::system_tray::Status::FKC& message);

    // The fkc_on image and "On", or the fkc_off image and "Off": the image of
    // the badge's theme, the text in the configured language.
    void UpdateState(bool enabled);

private:
    void onFKCEnableChanged(const bool& enabled);
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);
};

}  // namespace quor::system_tray
