/*
 * Shows one text line with a block of status badges beside it. The Label dependency property holds
 * the text, and onLabelChanged copies each new value into the connected text element. Every added
 * or cleared badge invalidates measure, so that MeasureOverride runs fitStatusLine and switches
 * the badge panel between horizontal and vertical before the base measure.
 */
#include "quor/system_tray/controls/label_control.h"

#include "quor/system_tray/controls/alignment.h"
#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/statuses.h"

namespace quor::system_tray {

// Maps connection ids to the member fields that hold the markup's named elements; any of these may
// stay null, so every use below checks it first.
const ConnectionTable<LabelControl>& LabelControl::Connections() {
    static const ConnectionTable<LabelControl> table{
        {2, &LabelControl::rootGrid_},
        {3, &LabelControl::badgePanel_},
        {4, &LabelControl::statusesColumn_},
        {5, &LabelControl::statusesPanel_},
        {6, &LabelControl::titlePanel_},
        {7, &LabelControl::alignmentPanel_},
        {8, &LabelControl::textElement_},
    };
    return table;
}

// Created once, on first call, with its default text and onLabelChanged as change handler; the
// anonymous-namespace reference below makes that first call during static initialisation.
const xui::DependencyPropertyPtr& LabelControl::LabelProperty() {
    static const auto property = declareProperty<LabelControl, xui::hstring>(u"Label", u"LabelControl", u"default label",
                                                                            &LabelControl::onLabelChanged);
    return property;
}

namespace {
[[maybe_unused]] const auto& registeredProperties = LabelControl::LabelProperty();
}  // namespace

LabelControl::LabelControl() { InitializeComponent(); }

xui::hstring LabelControl::Label() const { return propertyValue<xui::hstring>(*this, LabelProperty()); }

void LabelControl::Label(const xui::hstring& value) { SetValue(LabelProperty(), xui::box_value(value)); }

void LabelControl::onLabelChanged(const xui::hstring& text) {
    if (textElement_) textElement_->Text(text);
}

// The text goes through messageText, which caps its length and shows invalid UTF-8 as an empty
// text, before it becomes the Label.
void LabelControl::update(const protocol::system_tray::Control::Label& message) {
    Label(messageText(message.text()));
}

void LabelControl::setAlignment(protocol::system_tray::Control::Alignment alignment) {
    if (alignmentPanel_) alignmentPanel_->HorizontalAlignment(horizontalAlignmentFor(alignment));
}

void LabelControl::clearStatuses() {
    if (statusesPanel_) clearStatusBlock(*statusesPanel_);
    InvalidateMeasure();  // the block may go back side by side
}

void LabelControl::addStatus(const std::shared_ptr<xui::UIElement>& status) {
    if (statusesPanel_) appendStatus(*statusesPanel_, status, kStatusTopMargin);
    // The control decides whether the badges still fit side by side; a block
    // whose width is already at its limit would not tell it.
    InvalidateMeasure();
}

xui::Size LabelControl::MeasureOverride(xui::Size availableSize) {
    if (statusesPanel_) fitStatusLine(*statusesPanel_, *this, availableSize.Width);
    return xui::UserControl::MeasureOverride(availableSize);
}

}  // namespace quor::system_tray
