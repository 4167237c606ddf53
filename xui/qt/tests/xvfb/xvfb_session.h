#pragma once

// What the Xvfb tests share: the test desktop and the installed backend.

#include "qt_backend.h"
#include "support/desktop_session.h"

namespace xui::qt::testing {

DesktopSession& Desktop();
QtBackend& Backend();

}  // namespace xui::qt::testing
