#pragma once

// ListItem: one clickable row of a list control's view. It shows an entry
// through a ListItemRender, a selection mark, and hands the entry's value to
// its callback when clicked.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/controls/callbacks.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/controls.h"
#include "xui/panels.h"
#include "xui/shapes.h"

namespace quor::system_tray {

class ListItemRender;

class ListItem final : public XamlComponent<ListItem, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.ListItem";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/ListItem.xaml";
    static const ConnectionTable<ListItem>& Connections();

    ListItem();

    // Stores the entry's value, empties the content panel and appends a new
    // ListItemRender of the entry to it: every call replaces the render.
    void setEntry(const protocol::system_tray::Control::List::Entry& entry);
    // The selection mark's Opacity: 1 when selected, 0 otherwise (hidden,
    // still taking its place).
    void setSelected(bool selected);
    // Replaces the callback a click hands the entry's value (UTF-8) to. There
    // is no callbacks-enabled flag: every click reaches a stored callback.
    void setCallback(std::function<void(std::string)> callback);

    // The value setEntry stored (empty before).
    const std::string& value() const noexcept { return value_; }
    // The render the last setEntry made (nullptr before).
    std::shared_ptr<ListItemRender> render() const;

    // Named elements.
    std::shared_ptr<xui::Button> button() const { return button_; }
    std::shared_ptr<xui::StackPanel> rowPanel() const { return rowPanel_; }
    std::shared_ptr<xui::StackPanel> textColumn() const { return textColumn_; }
    std::shared_ptr<xui::StackPanel> contentPanel() const { return contentPanel_; }
    std::shared_ptr<xui::StackPanel> markColumn() const { return markColumn_; }
    std::shared_ptr<xui::StackPanel> markPanel() const { return markPanel_; }
    std::shared_ptr<xui::Shape> selectionMark() const { return selectionMark_; }

private:
    void onClick(const std::shared_ptr<xui::Object>& sender, const xui::RoutedEventArgs& args);

    ControlCallback<std::string> callback_;
    std::string value_;

    std::shared_ptr<xui::Button> button_;
    std::shared_ptr<xui::StackPanel> rowPanel_;
    std::shared_ptr<xui::StackPanel> textColumn_;
    std::shared_ptr<xui::StackPanel> contentPanel_;
    std::shared_ptr<xui::StackPanel> markColumn_;
    std::shared_ptr<xui::StackPanel> markPanel_;
    std::shared_ptr<xui::Shape> selectionMark_;
};

}  // namespace quor::system_tray
