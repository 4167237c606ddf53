#pragma once

// ControlLayout: a layout skeleton with no code of its own. Nothing in the
// program makes one; markup can create it by name through the type metadata.

#include <memory>
#include <string_view>

#include "quor/system_tray/xaml_component.h"
#include "xui/panels.h"

namespace quor::system_tray {

class ControlLayout final : public XamlComponent<ControlLayout, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.ControlLayout";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/ControlLayout.xaml";
    static const ConnectionTable<ControlLayout>& Connections();

    ControlLayout();

    // Named elements, bound at load and used by nothing.
    std::shared_ptr<xui::Grid> rootGrid() const { return rootGrid_; }
    std::shared_ptr<xui::StackPanel> titlePanel() const { return titlePanel_; }
    std::shared_ptr<xui::StackPanel> valuePanel() const { return valuePanel_; }
    std::shared_ptr<xui::StackPanel> bodyPanel() const { return bodyPanel_; }
    std::shared_ptr<xui::StackPanel> bodyContent() const { return bodyContent_; }
    std::shared_ptr<xui::StackPanel> footerPanel() const { return footerPanel_; }

private:
    std::shared_ptr<xui::Grid> rootGrid_;
    std::shared_ptr<xui::StackPanel> titlePanel_;
    std::shared_ptr<xui::StackPanel> valuePanel_;
    std::shared_ptr<xui::StackPanel> bodyPanel_;
    std::shared_ptr<xui::StackPanel> bodyContent_;
    std::shared_ptr<xui::StackPanel> footerPanel_;
};

}  // namespace quor::system_tray
