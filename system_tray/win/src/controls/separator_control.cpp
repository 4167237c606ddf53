/*
 * A separator control whose only connected element is a root grid; it does nothing beyond
 * initialisation.
 */
#include "quor/system_tray/controls/separator_control.h"

namespace quor::system_tray {

const ConnectionTable<SeparatorControl>& SeparatorControl::Connections() {
    static const ConnectionTable<SeparatorControl> table{
        {2, &SeparatorControl::rootGrid_},
    };
    return table;
}

SeparatorControl::SeparatorControl() { InitializeComponent(); }

}  // namespace quor::system_tray
