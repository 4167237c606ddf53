#pragma once

// SeparatorControl: a divider between groups of rows, with no behaviour. It
// shows a Control.Separator and parts the window's views.

#include <memory>
#include <string_view>

#include "quor/system_tray/xaml_component.h"
#include "xui/panels.h"

namespace quor::system_tray {

class SeparatorControl final : public XamlComponent<SeparatorControl, xui::UserControl> {
public:
    static constexpr std::u16string_view kRuntimeClassName = u"quor_system_tray.SeparatorControl";
    static constexpr std::u16string_view kMarkup = u"ms-appx:///components/SeparatorControl.xaml";
    static const ConnectionTable<SeparatorControl>& Connections();

    SeparatorControl();

    std::shared_ptr<xui::Grid> rootGrid() const { return rootGrid_; }

private:
    std::shared_ptr<xui::Grid> rootGrid_;
};

}  // namespace quor::system_tray
