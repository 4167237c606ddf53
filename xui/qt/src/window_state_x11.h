#pragma once

// The states a top-level window asks the X11 window manager for beyond what
// Qt's window flags ask: whether taskbars and pagers leave it out.
//
// A window manager reads _NET_WM_STATE when the window is mapped and removes
// it when the window is withdrawn, so the states are set on the unmapped
// window before every map (Qt's own states, such as "above", are merged into
// the property it finds there when it maps the window).

#include <qwindowdefs.h>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace xui::qt {

// Adds (`skip`) or removes _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER in the _NET_WM_STATE of `widget`'s top-level
// native window, keeping the other states there; creates the native window
// when it has none yet. Does nothing unless the platform is X11 and the
// display is there. Call it while the window is unmapped.
void SetSkipTaskbarAndPager(QWidget& widget, bool skip);

// For a window on the screen: asks the window manager for whichever of
// SKIP_TASKBAR and SKIP_PAGER (`skip`) and ABOVE (`above`) its
// _NET_WM_STATE lacks, the way a mapped window asks (a message to the root
// window). A window hidden and shown again at once can lose what was set
// before the map: the manager withdraws it (dropping the property) after it
// was set again, then maps it without. Does nothing unless the platform is
// X11 and the display is there.
void AskForMissingStates(QWidget& widget, bool skip, bool above);

// The atom names in `window`'s _NET_WM_STATE (tests); nothing when the
// platform is not X11 or the property cannot be read.
std::optional<std::vector<std::string>> WindowStateNames(WId window);

}  // namespace xui::qt
