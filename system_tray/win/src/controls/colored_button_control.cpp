/*
 * Provides a colored button with a label and an optional themed icon, without statuses or
 * alignment. The label is a dependency property copied into textElement_ on change. A click passes
 * callbacksEnabled() to callback_. setCallbackEnabled also toggles hit-testing, and iconPair_
 * swaps the light and dark icons when the theme changes.
 */
#include "quor/system_tray/controls/colored_button_control.h"

#include "quor/system_tray/controls/property.h"

namespace quor::system_tray {

const ConnectionTable<ColoredButtonControl>& ColoredButtonControl::Connections() {
    static const ConnectionTable<ColoredButtonControl> table{
        {2, &ColoredButtonControl::button_, On(u"Click", &xui::ButtonBase::Click, &ColoredButtonControl::onClick)},
        {3, &ColoredButtonControl::contentPanel_},
        {4, &ColoredButtonControl::entryPanel_},
        {5, &ColoredButtonControl::textPanel_},
        {6, &ColoredButtonControl::textFrame_},
        {7, &ColoredButtonControl::textElement_},
        {8, &ColoredButtonControl::icon_},
        {9, &ColoredButtonControl::picture_},
    };
    return table;
}

// The property is registered as "Label" with "default label" as its default; its change callback
// keeps textElement_ in step with it.
const xui::DependencyPropertyPtr& ColoredButtonControl::TextProperty() {
    static const auto property = declareProperty<ColoredButtonControl, xui::hstring>(
        u"Label", u"ColoredButtonControl", u"default label", &ColoredButtonControl::onTextChanged, u"Text");
    return property;
}

namespace {
// Touching TextProperty at static start-up registers it before any instance is made.
[[maybe_unused]] const auto& registeredProperties = ColoredButtonControl::TextProperty();
}  // namespace

// The theme subscription is weak, so it does not keep the control alive.
ColoredButtonControl::ColoredButtonControl() {
    InitializeComponent();
    SubscribeWeak(*this, &xui::FrameworkElement::ActualThemeChanged, &ColoredButtonControl::onThemeChanged);
}

xui::hstring ColoredButtonControl::Text() const { return propertyValue<xui::hstring>(*this, TextProperty()); }

void ColoredButtonControl::Text(const xui::hstring& value) { SetValue(TextProperty(), xui::box_value(value)); }

void ColoredButtonControl::onTextChanged(const xui::hstring& text) {
    if (textElement_) textElement_->Text(text);
}

void ColoredButtonControl::setCallback(std::function<void()> callback) { callback_.set(std::move(callback)); }

// The flag gates delivery on click, and hit-testing keeps pointer clicks from reaching the button
// while it is off.
void ColoredButtonControl::setCallbackEnabled(bool enabled) {
    CallbackFlag::setCallbackEnabled(enabled);
    if (button_) button_->IsHitTestVisible(enabled);
}

// The icon is chosen by the current theme at set time and refreshed in onThemeChanged.
void ColoredButtonControl::setIcon(const xui::hstring& light, const xui::hstring& dark) {
    iconPair_.set(icon_, light, dark, ActualTheme());
}

void ColoredButtonControl::setIconVisible(bool visible) {
    if (icon_) icon_->Visibility(visible ? xui::Visibility::Visible : xui::Visibility::Collapsed);
}

void ColoredButtonControl::onClick(const std::shared_ptr<xui::Object>&, const xui::RoutedEventArgs&) {
    callback_.deliver(callbacksEnabled());
}

void ColoredButtonControl::onThemeChanged(const std::shared_ptr<xui::FrameworkElement>&,
                                          const std::shared_ptr<xui::Object>&) {
    iconPair_.refresh(icon_, ActualTheme());
}

}  // namespace quor::system_tray
