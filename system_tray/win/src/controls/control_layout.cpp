/*
 * Binds the root grid and the title, value, body and footer panels to fields through a fixed
 * table; the constructor only loads the component.
 */
#include "quor/system_tray/controls/control_layout.h"

namespace quor::system_tray {

const ConnectionTable<ControlLayout>& ControlLayout::Connections() {
    static const ConnectionTable<ControlLayout> table{
        {2, &ControlLayout::rootGrid_},    {3, &ControlLayout::titlePanel_},  {4, &ControlLayout::valuePanel_},
        {5, &ControlLayout::bodyPanel_},   {6, &ControlLayout::bodyContent_}, {7, &ControlLayout::footerPanel_},
    };
    return table;
}

ControlLayout::ControlLayout() { InitializeComponent(); }

}  // namespace quor::system_tray
