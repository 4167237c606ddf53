#pragma once

// Where a control's title sits in its row. Every control that shows a
// tray-schema control and has `setAlignment` maps the message's alignment
// through this one table, so all of them agree on what an unknown value means.

#include "quor/protocol/system_tray.pb.h"
#include "xui/element.h"

namespace quor::system_tray {

// DEFAULT_ALIGNMENT and LEFT give Left, CENTER gives Center, RIGHT gives
// Right; any other value (a newer agent's, or garbage on the wire) gives Left.
xui::HorizontalAlignment horizontalAlignmentFor(protocol::system_tray::Control::Alignment alignment) noexcept;

}  // namespace quor::system_tray
