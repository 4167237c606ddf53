#pragma once

// What the badges of an image and a text share (ConnectionStatus,
// ReportRateStatus, FKCStatus, IconStatus): the one connector of their three
// named elements (2 the root panel, 3 the image, 4 the text) and the badges'
// measure rule; and, for the three whose text can be hidden,
// `TextVisible`. What each badge shows, and when, stays in its own file.
//
// UI thread only.

#include <memory>
#include <string_view>

#include "quor/system_tray/controls/property.h"
#include "quor/system_tray/controls/status_badge.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/image.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

template <class Derived>
class IconTextBadge : public XamlComponent<Derived, xui::UserControl> {
public:
    static const ConnectionTable<Derived>& Connections() {
        static const ConnectionTable<Derived> table{
            {2, &IconTextBadge::root_},
            {3, &IconTextBadge::image_},
            {4, &IconTextBadge::text_},
        };
        return table;
    }

    // Named elements.
    std::shared_ptr<xui::StackPanel> root() const { return root_; }
    std::shared_ptr<xui::BitmapIcon> image() const { return image_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return text_; }

protected:
    IconTextBadge() = default;

    // The badge's desired size is its root element's.
    xui::Size MeasureOverride(xui::Size availableSize) override { return measureBadgeRoot(root_, availableSize); }

    std::shared_ptr<xui::StackPanel> root_;
    std::shared_ptr<xui::BitmapIcon> image_;
    std::shared_ptr<xui::TextBlock> text_;
};

// A badge whose text can be hidden.
template <class Derived, bool TextVisibleByDefault>
class HideableTextBadge : public IconTextBadge<Derived> {
public:
    // `TextVisible`, Boolean, default TextVisibleByDefault: whether the text
    // shows (Visible or Collapsed); the image always does. Every assignment
    // takes effect, also one that repeats the value held.
    static const xui::DependencyPropertyPtr& TextVisibleProperty() {
        // No change callback: every assignment is applied (ValidatePropertyValue).
        static const auto property = declareProperty<HideableTextBadge, bool>(
            u"TextVisible", componentShortName(Derived::kRuntimeClassName), TextVisibleByDefault, nullptr);
        return property;
    }
    bool TextVisible() const { return propertyValue<bool>(*this, TextVisibleProperty()); }
    void TextVisible(bool value) { this->SetValue(TextVisibleProperty(), xui::box_value(value)); }

protected:
    HideableTextBadge() = default;

    void ValidatePropertyValue(const xui::DependencyProperty& property,
                               const std::shared_ptr<xui::Object>& value) override {
        xui::UserControl::ValidatePropertyValue(property, value);
        // The layer calls change callbacks only for a new value; TextVisible
        // takes effect on every assignment (markup's included).
        if (&property == TextVisibleProperty().get() && this->text_) {
            this->text_->Visibility(xui::unbox_value<bool>(value) ? xui::Visibility::Visible
                                                                  : xui::Visibility::Collapsed);
        }
    }
};

}  // namespace quor::system_tray
