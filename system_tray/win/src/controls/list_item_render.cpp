/*
 * Draws one list entry as a text and an optional colour swatch. setEntry picks the text and sets
 * it through the Text dependency property, whose change handler copies it into the text element.
 * It then either collapses the swatch or fills it with the entry's parsed colour.
 */
#include "quor/system_tray/controls/list_item_render.h"

#include <exception>

#include "quor/system_tray/controls/property.h"
#include "quor/util/color.h"
#include "utils/log.h"
#include "utils/string.h"
#include "xui/media.h"

namespace quor::system_tray {

const ConnectionTable<ListItemRender>& ListItemRender::Connections() {
    static const ConnectionTable<ListItemRender> table{
        {2, &ListItemRender::root_},
        {3, &ListItemRender::swatch_},
        {4, &ListItemRender::text_},
    };
    return table;
}

// Created once, on first call, with onTextChanged as its change handler; the anonymous-namespace
// reference below makes that call during start-up.
const xui::DependencyPropertyPtr& ListItemRender::TextProperty() {
    static const auto property = declareProperty<ListItemRender, xui::hstring>(
        u"Label", u"ListItemRender", u"default label", &ListItemRender::onTextChanged, u"Text");
    return property;
}

namespace {
// Registered at start-up, before the first control is made.
[[maybe_unused]] const auto& registeredProperties = ListItemRender::TextProperty();
}  // namespace

ListItemRender::ListItemRender() { InitializeComponent(); }

xui::hstring ListItemRender::Text() const { return propertyValue<xui::hstring>(*this, TextProperty()); }

void ListItemRender::Text(const xui::hstring& value) { SetValue(TextProperty(), xui::box_value(value)); }

void ListItemRender::onTextChanged(const xui::hstring& text) {
    if (text_) text_->Text(text);
}

void ListItemRender::setEntry(const protocol::system_tray::Control::List::Entry& entry) {
    // The value stands in for a missing display text, never beside it.
    Text(utils::string::utf8ToUtf16(entry.display_text().empty() ? entry.value() : entry.display_text()));

    if (!swatch_) return;
    // An empty colour text means no swatch, and a colour text that fails to parse is handled the
    // same way, so the swatch is made visible only after a successful parse.
    if (entry.color().empty()) {
        swatch_->Visibility(xui::Visibility::Collapsed);
        return;
    }
    util::Color color;
    try {
        color = util::colorFromHex(entry.color());
    } catch (const std::exception& error) {
        // The agent's colour text is not logged: it may be anything, of any
        // length.
        QUOR_LOG_WARN("A list entry's colour is not \"#RRGGBB\" or \"#RRGGBBAA\" (%s, %zu bytes); it is shown without "
                      "a swatch",
                      error.what(), entry.color().size());
        swatch_->Visibility(xui::Visibility::Collapsed);
        return;
    }
    // FromArgb takes alpha first, so the parsed colour's channels are passed in alpha, red, green,
    // blue order.
    swatch_->Fill(std::make_shared<xui::SolidColorBrush>(
        xui::ColorHelper::FromArgb(color.alpha(), color.red(), color.green(), color.blue())));
    swatch_->Visibility(xui::Visibility::Visible);
}

}  // namespace quor::system_tray
