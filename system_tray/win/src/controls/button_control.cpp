/*
 * Provides a clickable button with a label, an optional themed icon and a panel of status rows.
 * The label is a dependency property whose change callback copies it into the text element. update
 * writes the text with callbacks off. A click is handed to callback_ together with the current
 * callbacksEnabled() flag. setCallbackEnabled both sets that flag and turns hit-testing on or off.
 * iconPair_ holds a light and a dark icon and swaps them when the theme changes.
 */
#include "quor/system_tray/controls/button_control.h"

#include "quor/system_tray/controls/alignment.h"
#include "quor/system_tray/controls/message_text.h"
#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/statuses.h"

namespace quor::system_tray {

// Built once and shared; only the button entry also subscribes a handler, to Click.
const ConnectionTable<ButtonControl>& ButtonControl::Connections() {
    static const ConnectionTable<ButtonControl> table{
        {2, &ButtonControl::button_, On(u"Click", &xui::ButtonBase::Click, &ButtonControl::onClick)},
        {3, &ButtonControl::statusesColumn_},
        {4, &ButtonControl::statusesPanel_},
        {5, &ButtonControl::iconPanel_},
        {6, &ButtonControl::icon_},
        {7, &ButtonControl::titlePanel_},
        {8, &ButtonControl::alignmentPanel_},
        {9, &ButtonControl::textElement_},
        {10, &ButtonControl::secondIcon_},
    };
    return table;
}

// The property defaults to "default label" until a message or a caller sets Text.
const xui::DependencyPropertyPtr& ButtonControl::TextProperty() {
    static const auto property = declareProperty<ButtonControl, xui::hstring>(u"Label", u"ButtonControl", u"default label",
                                                                             &ButtonControl::onTextChanged, u"Text");
    return property;
}

namespace {
// Registered at start-up, before the first control is made.
[[maybe_unused]] const auto& registeredProperties = ButtonControl::TextProperty();
}  // namespace

ButtonControl::ButtonControl() {
    InitializeComponent();
    SubscribeWeak(*this, &xui::FrameworkElement::ActualThemeChanged, &ButtonControl::onThemeChanged);
}

xui::hstring ButtonControl::Text() const { return propertyValue<xui::hstring>(*this, TextProperty()); }

void ButtonControl::Text(const xui::hstring& value) { SetValue(TextProperty(), xui::box_value(value)); }

void ButtonControl::onTextChanged(const xui::hstring& text) {
    if (textElement_) textElement_->Text(text);
}

// Only the text comes from the message; enabled state, alignment and statuses are set through the
// separate calls below.
void ButtonControl::update(const protocol::system_tray::Control::Button& message) {
    applyWithCallbacksOff([&] { Text(messageText(message.text())); });
}

void ButtonControl::setEnabled(bool enabled) {
    if (button_) button_->IsEnabled(enabled);
}

// Alignment moves only the alignment panel, leaving the button itself unchanged.
void ButtonControl::setAlignment(protocol::system_tray::Control::Alignment alignment) {
    if (alignmentPanel_) alignmentPanel_->HorizontalAlignment(horizontalAlignmentFor(alignment));
}

void ButtonControl::setCallback(std::function<void()> callback) { callback_.set(std::move(callback)); }

// Turning hit-testing off stops pointer clicks from reaching the button, and the flag is passed on
// every deliver, so both paths follow the same setting.
void ButtonControl::setCallbackEnabled(bool enabled) {
    CallbackFlag::setCallbackEnabled(enabled);
    if (button_) button_->IsHitTestVisible(enabled);
}

void ButtonControl::clearStatuses() {
    if (statusesPanel_) clearStatusBlock(*statusesPanel_);
}

// Each status is appended below the existing ones with kStatusTopMargin above it; clearStatuses
// empties the panel first when a fresh set is wanted.
void ButtonControl::addStatus(const std::shared_ptr<xui::UIElement>& status) {
    if (statusesPanel_) appendStatusInRows(*statusesPanel_, status, kStatusTopMargin);
}

// The icon shown is picked by the current theme; onThemeChanged calls refresh so the pair is
// swapped later without being set again.
void ButtonControl::setIcon(const xui::hstring& light, const xui::hstring& dark) {
    iconPair_.set(icon_, light, dark, ActualTheme());
}

void ButtonControl::setIconVisible(bool visible) {
    if (icon_) icon_->Visibility(visible ? xui::Visibility::Visible : xui::Visibility::Collapsed);
}

void ButtonControl::onClick(const std::shared_ptr<xui::Object>&, const xui::RoutedEventArgs&) {
    callback_.deliver(callbacksEnabled());
}

void ButtonControl::onThemeChanged(const std::shared_ptr<xui::FrameworkElement>&, const std::shared_ptr<xui::Object>&) {
    iconPair_.refresh(icon_, ActualTheme());
}

}  // namespace quor::system_tray
