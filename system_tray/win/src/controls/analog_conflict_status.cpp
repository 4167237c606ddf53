/*
 * Shows a badge only while the HasConflict dependency property is true. A protocol message sets
 * that property, its change callback shows or collapses the root element, and a theme change
 * applies the visibility again. Measuring is left to the shared badge-root helper.
 */
#include "quor/system_tray/controls/analog_conflict_status.h"

#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/status_badge.h"

namespace quor::system_tray {

const ConnectionTable<AnalogConflictStatus>& AnalogConflictStatus::Connections() {
    // Connection id 2 from the markup binds the root element whose visibility is switched.
    static const ConnectionTable<AnalogConflictStatus> table{
        {2, &AnalogConflictStatus::root_},
    };
    return table;
}

const xui::DependencyPropertyPtr& AnalogConflictStatus::HasConflictProperty() {
    // Declared with a default of false, so a new badge starts hidden, with onHasConflictChanged as
    // the change callback.
    static const auto property = declareProperty<AnalogConflictStatus, bool>(
        u"HasConflict", u"AnalogConflictStatus", false, &AnalogConflictStatus::onHasConflictChanged);
    return property;
}

namespace {
// Registered at start-up, before the first badge is made.
[[maybe_unused]] const auto& registeredHasConflict = AnalogConflictStatus::HasConflictProperty();
}  // namespace

AnalogConflictStatus::AnalogConflictStatus() {
    // InitializeComponent has to run first so that root_ is connected before UpdateConflict reads
    // it.
    InitializeComponent();
    UpdateConflict();
    SubscribeWeak(*this, &xui::FrameworkElement::ActualThemeChanged, &AnalogConflictStatus::onThemeChanged);
}

bool AnalogConflictStatus::HasConflict() const { return propertyValue<bool>(*this, HasConflictProperty()); }

void AnalogConflictStatus::HasConflict(bool value) { SetValue(HasConflictProperty(), xui::box_value(value)); }

void AnalogConflictStatus::update(const protocol::system_tray::Status::AnalogConflict& message) {
    // Any non-empty text counts as a conflict; an empty text clears it and hides the badge.
    HasConflict(!message.text().empty());
}

void AnalogConflictStatus::UpdateConflict() {
    // A badge that says "no conflict" would still read as a warning: it only
    // shows while there is one.
    if (root_) root_->Visibility(HasConflict() ? xui::Visibility::Visible : xui::Visibility::Collapsed);
}

xui::Size AnalogConflictStatus::MeasureOverride(xui::Size availableSize) {
    // measureBadgeRoot is given root_ and the available size and decides the size from them.
    return measureBadgeRoot(root_, availableSize);
}

void AnalogConflictStatus::onHasConflictChanged(const bool&) { UpdateConflict(); }

void AnalogConflictStatus::onThemeChanged(const std::shared_ptr<xui::FrameworkElement>&,
                                          const std::shared_ptr<xui::Object>&) {
    UpdateConflict();
}

}  // namespace quor::system_tray
