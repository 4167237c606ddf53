#pragma once

// Where the tray window goes: next to the panel that holds the notification
// area, 350 device-independent pixels wide and as tall as its content (at
// most half the screen), scaled by the screen's DPI.
//
//   WindowPlacement placement;                     // the window's stored scale and rectangle
//   auto action = ComputePlacement(placement, width, height, shell,
//                                  appWindow->Position(), appWindow->Size());
//   if (action == PlacementAction::MoveAndResize) appWindow->MoveAndResize(placement.desired);
//
// Everything here is arithmetic over the shell's answers; the window applies
// the result (and logs it). UI thread only, like the window.

#include <cstdint>

#include "xui/backend.h"
#include "xui/geometry.h"

namespace quor::system_tray {

// The window's width in device-independent pixels; the content only sets its
// height.
inline constexpr std::int32_t kWindowWidth = 350;

// The DPI that counts as scale 1.
inline constexpr float kBaseDpi = 96.0f;

// What the window remembers between placements.
struct WindowPlacement {
    // The screen's DPI divided by 96, as last measured.
    float dpiScale = 1.0f;
    // The placement last computed, in physical pixels (all 0 before the first).
    xui::RectInt32 desired{};
};

enum class PlacementAction {
    // Nothing changed: leave the window alone (and log nothing).
    None,
    // Move and resize the window to the desired rectangle.
    MoveAndResize,
    // The desired height is 1 pixel or less: hide the window.
    Hide,
};

// Scale for a DPI reading; a reading of 0 (the shell could not tell) keeps 1.
float ScaleForDpi(std::uint32_t dpi);

// The window's top-left corner against a panel given by its edges, for a
// window of `width` x `height`: the first matching row of
//   bottom: left = 0, top != 0, right != 0, bottom != 0            -> (right - width, top - height)
//   top:    left = 0, top = 0, right != 0, bottom != 0, right > bottom -> (right - width, bottom)
//   right:  left != 0, top = 0, right != 0, bottom != 0            -> (left - width, bottom - height)
//   left:   left = 0, top = 0, right != 0, bottom != 0, bottom > right -> (right, bottom - height)
// and (0, 0) when none matches.
xui::PointInt32 PositionAgainstPanel(const xui::EdgeRect& panel, std::int32_t width, std::int32_t height);

// Computes the window's placement for content of `requestedWidth` x
// `requestedHeight` device-independent pixels and stores it in `placement`.
//
// Only when both requested values are above 0 is the screen's DPI read (a
// change of scale is a change); otherwise the stored scale stays and this
// call works at scale 1. The width is 350 x scale, the height the requested
// height x scale capped at half the screen's available height. Without a
// panel the stored rectangle is kept as it was. The result says what to do
// with the window, which is now at `currentPosition` with `currentSize`:
// nothing when neither the scale nor the rectangle differs from it.
PlacementAction ComputePlacement(WindowPlacement& placement, std::int32_t requestedWidth, std::int32_t requestedHeight,
                                 xui::IShell& shell, xui::PointInt32 currentPosition, xui::SizeInt32 currentSize);

// The margin that lines the picture of the desktop behind the window up with
// the desktop, for a picture whose top-left corner shows the desktop at
// `pictureOrigin`: (origin.X - X, origin.Y - Y, 0, 0) of the window's
// rectangle; (-X, -Y, 0, 0) for a picture of the desktop from its origin.
xui::Thickness FallbackImageMargin(const xui::RectInt32& desired, xui::PointInt32 pictureOrigin = {});

// The screen area whose picture the window shows behind its content while
// it is at `window`: its rectangle and, when it sits where the panel puts a
// window of its size, the room above or below it that a taller view grows it
// into while it is shown (up to the height cap). The picture is taken once
// per show, so that a view opened while shown still lines up with it.
xui::RectInt32 BackdropArea(const xui::RectInt32& window, xui::IShell& shell);

// A layout length as a whole number of pixels: truncated toward zero,
// saturated at the 32-bit limits; not-a-number gives 0.
std::int32_t TruncateToInt32(double value);

// The size the content is measured against: half the screen's available
// area, in each direction.
xui::Size ContentMeasureSize(xui::IShell& shell);

// Whether the window in the foreground belongs to this process; false when
// the shell cannot tell which process that is.
bool IsOwnProcessInForeground(xui::IShell& shell);

}  // namespace quor::system_tray
