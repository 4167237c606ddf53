#pragma once

// TextStatus: a badge that is a text and nothing else. It shows a
// Status.Text, and on device buttons the on or off text of a toggle header.

#include <memory>
#include <string_view>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/xaml_component.h"
#include "xui/panels.h"
#include "xui/text.h"

namespace quor::system_tray {

class TextStatus final : public XamlComponent<TextStatus, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.TextStatus";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/TextStatus.xaml";
    static const ConnectionTable<TextStatus>& Connections();

    TextStatus();

    // The text element shows the message's text.
    void update(const protocol::system_tray::Status::Text& message);

    // Named elements.
    std::shared_ptr<xui::StackPanel> root() const { return root_; }
    std::shared_ptr<xui::TextBlock> textElement() const { return text_; }

protected:
    // The badge's desired size is its root element's.
    xui::Size MeasureOverride(xui::Size availableSize) override;

private:
    std::shared_ptr<xui::StackPanel> root_;
    std::shared_ptr<xui::TextBlock> text_;
};

}  // namespace quor::system_tray
