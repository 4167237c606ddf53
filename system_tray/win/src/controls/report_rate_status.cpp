#include "quor/system_tray/controls/report_rate_status.h"

#include "quor/system_tray/controls/number_text.h"
#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/status_badge.h"

namespace quor::system_tray {

const xui::DependencyPropertyPtr& ReportRateStatus::ReportRateProperty() {
    static const auto property = declareProperty<ReportRateStatus, std::int32_t>(
        u"ReportRate", u"ReportRateStatus", 0, &ReportRateStatus::onReportRateChanged);
    return property;
}

namespace {
// Registered at start-up, before the first badge is made.
[[maybe_unused]] const auto& registeredReportRate = ReportRateStatus::ReportRateProperty();
[[maybe_unused]] const auto& registeredTextVisible = ReportRateStatus::TextVisibleProperty();
}  // namespace

ReportRateStatus::ReportRateStatus() {
    InitializeComponent();
    UpdateRate(ReportRate());
    SubscribeWeak(*this, &xui::FrameworkElement::ActualThemeChanged, &ReportRateStatus::onThemeChanged);
}

std::int32_t ReportRateStatus::ReportRate() const { return propertyValue<std::int32_t>(*this, ReportRateProperty()); }

void ReportRateStatus::ReportRate(std::int32_t value) { SetValue(ReportRateProperty(), xui::box_value(value)); }

void ReportRateStatus::update(const protocol::system_tray::Status::ReportRate& message) {
    ReportRate(static_cast<std::int32_t>(message.report_rate()));
}

xui::hstring ReportRateStatus::rateText(std::int32_t rate) {
    if (rate >= 1000) return shortestText(static_cast<double>(rate) / 1000.0) + u"kHz";
    return integerText(rate) + u"Hz";
}

void ReportRateStatus::UpdateRate(std::int32_t rate) {
    // 0 means the agent does not know the rate yet: keep what is shown.
    if (rate == 0) return;
    if (image_) image_->UriSource(badgeImage(u"report_rate", ActualTheme() == xui::ElementTheme::Dark));
    if (text_) text_->Text(rateText(rate));
}

void ReportRateStatus::onReportRateChanged(const std::int32_t& rate) { UpdateRate(rate); }

void ReportRateStatus::onThemeChanged(const std::shared_ptr<xui::FrameworkElement>&, const std::shared_ptr<xui::Object>&) {
    if (const std::int32_t rate = ReportRate(); rate != 0) {
        UpdateRate(rate);
        return;
    }
    // A zero rate keeps the rate shown before, but its image still takes the
    // new theme's variant: a dark glyph must not stay on a dark theme.
    if (image_ && image_->UriSource()) {
        image_->UriSource(badgeImage(u"report_rate", ActualTheme() == xui::ElementTheme::Dark));
    }
}

}  // namespace quor::system_tray
