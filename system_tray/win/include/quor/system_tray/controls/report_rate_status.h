#pragma once

// ReportRateStatus: the badge of a device's polling rate, an image and the
// rate ("125Hz", "1kHz", "1.5kHz"). It shows a Status.ReportRate.

#include <cstdint>
#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/icon_text_badge.h"

namespace quor::system_tray {

class ReportRateStatus final : public HideableTextBadge<ReportRateStatus, true> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.ReportRateStatus";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/ReportRateStatus.xaml";

    // Loads the markup (which shows no image and no text until the first
    // rate that is not 0) and follows its own theme from then on: a theme
    // change renders the rate again, or with a rate of 0 only gives the image
    // shown the new theme's variant.
    ReportRateStatus();

    // `ReportRate`, Int32, default 0: a rate in Hz. A change renders the
    // badge again.
    static const xui::DependencyPropertyPtr& ReportRateProperty();
    std::int32_t ReportRate() const;
    void ReportRate(std::int32_t value);

    // `TextVisible` (HideableTextBadge), default true.

    // ReportRate = the message's report_rate taken as a signed 32-bit value
    // (4294967295 arrives as -1).
    void update(const protocol::system_tray::Status::ReportRate& message);

    // A rate of 0 changes nothing. Otherwise the report-rate image of the
    // badge's theme and the rate: from 1000 up in kHz, the shortest decimal
    // of rate / 1000 ("1kHz", "1.5kHz", "1.234kHz"), below 1000 in Hz
    // ("125Hz", "-1Hz").
    void UpdateRate(std::int32_t rate);

    // The text UpdateRate shows for `rate` (not 0).
    static xui::hstring rateText(std::int32_t rate);

private:
    void onReportRateChanged(const std::int32_t& rate);
    void onThemeChanged(const std::shared_ptr<xui::FrameworkElement>& sender, const std::shared_ptr<xui::Object>& args);
};

}  // namespace quor::system_tray
