#pragma once

// Texts that arrive in the agent's messages, made ready to be shown. The
// agent is not trusted: a text that is not valid UTF-8 is shown empty, and a
// text longer than any row of the flyout could show is cut, each with a
// warning in the log, so that no message can stall the UI thread in text
// layout.
//
//   Text(messageText(message.text()));

#include <cstddef>
#include <string_view>

#include "xui/object.h"

namespace quor::system_tray {

// The most UTF-16 units of one text that a control shows.
inline constexpr std::size_t kMaxMessageTextLength = 1024;

// The UTF-16 text of `utf8`: empty when it is not valid UTF-8, cut to
// kMaxMessageTextLength units (never inside a surrogate pair) when longer.
xui::hstring messageText(std::string_view utf8);

}  // namespace quor::system_tray
