#include "quor/system_tray/controls/alignment.h"

namespace quor::system_tray {

xui::HorizontalAlignment horizontalAlignmentFor(protocol::system_tray::Control::Alignment alignment) noexcept {
    using protocol::system_tray::Control;
    // Compared as plain integers: a value outside the enumeration is legal
    // on the wire and must not reach a switch over the enumerators.
    switch (static_cast<int>(alignment)) {
        case Control::CENTER:
            return xui::HorizontalAlignment::Center;
        case Control::RIGHT:
            return xui::HorizontalAlignment::Right;
        case Control::DEFAULT_ALIGNMENT:
        case Control::LEFT:
        default:
            return xui::HorizontalAlignment::Left;
    }
}

}  // namespace quor::system_tray
