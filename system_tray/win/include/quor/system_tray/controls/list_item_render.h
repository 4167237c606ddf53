#pragma once

// ListItemRender: the picture of one entry of a list control, its text and,
// when the entry has a colour, a colour swatch before it. ListItem shows one;
// the list button shows one for the selected entry.

#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/panels.h"
#include "xui/shapes.h"
#include "xui/text.h"

namespace quor::system_tray {

class ListItemRender final : public XamlComponent<ListItemRender, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.ListItemRender";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/ListItemRender.xaml";
    static const ConnectionTable<ListItemRender>& Connections();

    ListItemRender();

    // `Text`, registered as "Label", default "default label": what the text
    // element shows.
    static const xui::DependencyPropertyPtr& TextProperty();
    xui::hstring Text() const;
    void Text(const xui::hstring& value);

    // Text = display_text, or value when display_text is empty. An empty
    // colour collapses the swatch; "#RRGGBB" (opaque) or "#RRGGBBAA" fills it
    // with a new brush of that colour and shows it. A colour of any other
    // form is logged and collapses the swatch: the entry still shows its
    // text, and nothing is thrown.
    void setEntry(const protocol::system_tray::Control::List::Entry& entry);

    // Named elements.
    std::shared_ptr<xui::StackPanel> root() const { return root_; }
    std::shared_ptr<xui::Shape> swatch() const { return swatch_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return text_; }

private:
    void onTextChanged(const xui::hstring& text);

    std::shared_ptr<xui::StackPanel> root_;
    std::shared_ptr<xui::Shape> swatch_;
    std::shared_ptr<xui::TextBlock> text_;
};

}  // namespace quor::system_tray
