/*
 * A user control that shows a title text beside a toggle switch, with a panel of status badges in
 * the same layout. Its named parts are bound through the connection table, and the switch's
 * Toggled event is routed to onToggled, which hands the switch state to the stored callback. Agent
 * messages arrive through update, which sets the text, the value and the on/off labels while
 * callbacks are off. Status badges are added and cleared separately, and each such change forces a
 * new measure pass in which fitStatusLine arranges them for the available width.
 */
#include "quor/system_tray/controls/toggle_control.h"

#include "quor/system_tray/controls/alignment.h"
#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/statuses.h"

namespace quor::system_tray {

namespace {

// Builds a new block on every call, so the on label and the off label never share one element.
std::shared_ptr<xui::TextBlock> textBlockOf(const std::string& utf8) {
    auto block = std::make_shared<xui::TextBlock>();
    block->Text(messageText(utf8));
    return block;
}

}  // namespace

const ConnectionTable<ToggleControl>& ToggleControl::Connections() {
    // Built once on first use; each id maps to a member pointer, and only id 8 also subscribes an
    // event handler.
    static const ConnectionTable<ToggleControl> table{
        {2, &ToggleControl::rootGrid_},
        {3, &ToggleControl::contentPanel_},
        {4, &ToggleControl::rowPanel_},
        {5, &ToggleControl::titleColumn_},
        {6, &ToggleControl::titleRow_},
        {7, &ToggleControl::alignmentPanel_},
        {8, &ToggleControl::toggleSwitch_, On(u"Toggled", &xui::ToggleSwitch::Toggled, &ToggleControl::onToggled)},
        {9, &ToggleControl::textElement_},
        {10, &ToggleControl::statusesPanel_},
    };
    return table;
}

std::vector<XamlPlainMember> ToggleControl::XamlPlainMembers() {
    return {PlainMember(u"Value", &ToggleControl::Value, &ToggleControl::Value)};
}

const xui::DependencyPropertyPtr& ToggleControl::TextProperty() {
    // Registered once with an empty default, and a change runs onTextChanged with the new text.
    static const auto property =
        declareProperty<ToggleControl, xui::hstring>(u"Text", u"ToggleControl", u"", &ToggleControl::onTextChanged);
    return property;
}

namespace {
// Calling it during static initialization declares the property before any control is constructed.
[[maybe_unused]] const auto& registeredProperties = ToggleControl::TextProperty();
}  // namespace

ToggleControl::ToggleControl() { InitializeComponent(); }

xui::hstring ToggleControl::Text() const { return propertyValue<xui::hstring>(*this, TextProperty()); }

void ToggleControl::Text(const xui::hstring& value) { SetValue(TextProperty(), xui::box_value(value)); }

void ToggleControl::onTextChanged(const xui::hstring& text) {
    if (textElement_) textElement_->Text(text);
}

// Reports false while the switch is not connected.
bool ToggleControl::Value() const { return toggleSwitch_ && toggleSwitch_->IsOn(); }

void ToggleControl::Value(bool value) {
    // Skips the write when the switch already shows the requested value.
    if (toggleSwitch_ && toggleSwitch_->IsOn() != value) toggleSwitch_->IsOn(value);
}

void ToggleControl::update(const protocol::system_tray::Control::Toggle& message) {
    // Value changes made in here still raise Toggled, and onToggled then passes callbacksEnabled()
    // to deliver, which is the flag this wrapper switches off.
    applyWithCallbacksOff([&] {
        Text(messageText(message.text()));
        Value(message.value());
        if (toggleSwitch_) {
            toggleSwitch_->OnContent(textBlockOf(message.on_text()));
            toggleSwitch_->OffContent(textBlockOf(message.off_text()));
        }
    });
}

void ToggleControl::setEnabled(bool enabled) {
    if (toggleSwitch_) toggleSwitch_->IsEnabled(enabled);
}

void ToggleControl::setAlignment(protocol::system_tray::Control::Alignment alignment) {
    if (alignmentPanel_) alignmentPanel_->HorizontalAlignment(horizontalAlignmentFor(alignment));
}

void ToggleControl::setCallback(std::function<void(bool)> callback) { callback_.set(std::move(callback)); }

void ToggleControl::clearStatuses() {
    if (statusesPanel_) clearStatusBlock(*statusesPanel_);
    InvalidateMeasure();  // the block may go back side by side
}

void ToggleControl::addStatus(const std::shared_ptr<xui::UIElement>& status) {
    if (statusesPanel_) appendStatus(*statusesPanel_, status, 0.0);
    // The control decides whether the badges still fit side by side; a block
    // whose width is already at its limit would not tell it.
    InvalidateMeasure();
}

void ToggleControl::onToggled(const std::shared_ptr<xui::Object>&, const xui::RoutedEventArgs&) {
    if (toggleSwitch_) callback_.deliver(callbacksEnabled(), toggleSwitch_->IsOn());
}

xui::Size ToggleControl::MeasureOverride(xui::Size availableSize) {
    // The badges are arranged for this width before the base measure runs, so the size it returns
    // reflects that arrangement.
    if (statusesPanel_) fitStatusLine(*statusesPanel_, *this, availableSize.Width);
    return xui::UserControl::MeasureOverride(availableSize);
}

}  // namespace quor::system_tray
