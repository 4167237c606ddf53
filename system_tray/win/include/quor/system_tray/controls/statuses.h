#pragma once

// The statuses block: the panel of a control that shows the status badges of
// its tray-schema control. The window rebuilds it on every update of the
// control: clearStatuses, then addStatus for each badge in order, usually
// with the very same badge elements as before.
//
// Each badge is wrapped into a Viewbox that scales it down (never up) to at
// most 15 px high, with a 15 px gap after it (and, in ButtonControl and
// LabelControl, 10 px above it). LabelControl and ToggleControl append the
// wrappers to the panel itself, side by side while they fit and one under
// the other when they do not (fitStatusLine); ButtonControl puts them into
// horizontal rows that wrap before 350 px.
//
//   void LabelControl::clearStatuses() { clearStatusBlock(*statusesPanel()); }
//   void LabelControl::addStatus(const std::shared_ptr<xui::UIElement>& status) {
//       appendStatus(*statusesPanel(), status, kStatusTopMargin);
//   }
//
// UI thread only. Platform errors (a badge that still has another parent)
// reach the caller; nothing here logs.

#include <memory>

#include "xui/element.h"
#include "xui/panels.h"

namespace quor::system_tray {

// What a badge is scaled into, and the gaps around it.
inline constexpr double kStatusMaxHeight = 15.0;
inline constexpr double kStatusRightMargin = 15.0;
// The top gap of badges in ButtonControl and LabelControl (ToggleControl: 0).
inline constexpr double kStatusTopMargin = 10.0;
// ButtonControl starts a new row when a row would reach this width.
inline constexpr float kStatusRowLimit = 350.0f;

// The wrapper of one badge: a Viewbox with Stretch Uniform, StretchDirection
// DownOnly, MaxHeight 15, the badge as its child and the margin
// (0, topMargin, 15, 0).
std::shared_ptr<xui::Viewbox> wrapStatus(const std::shared_ptr<xui::UIElement>& status, double topMargin);

// Removes every child of the block (rows or wrappers), and takes every badge
// out of the wrapper that held it, so the same badges can be added again
// right away.
void clearStatusBlock(xui::StackPanel& block);

// Wraps `status` and appends the wrapper to the block. An empty `status`
// adds nothing.
void appendStatus(xui::StackPanel& block, const std::shared_ptr<xui::UIElement>& status, double topMargin);

// Wraps `status` and appends the wrapper to the block's last row (its last
// child when that is a StackPanel), or to a new horizontal row when there is
// no row or when the row's desired width plus the wrapper's (both measured
// without limits, margins included, added in single precision) is `rowLimit`
// or more. A badge that alone is that wide still gets a row of its own. An
// empty `status` adds nothing.
void appendStatusInRows(xui::StackPanel& block, const std::shared_ptr<xui::UIElement>& status, double topMargin,
                        float rowLimit = kStatusRowLimit);

// Lays a one-line block (LabelControl, ToggleControl) out for the width its
// control is measured with: side by side while the wrappers (measured without
// limits, margins included) fit into that width less the margins and
// paddings between the control and the block, else one under the other, so
// that many badges never run past the window's edge. `control` is the
// control that holds the block; an unbounded width keeps the line.
void fitStatusLine(xui::StackPanel& block, const xui::UIElement& control, double controlWidth);

}  // namespace quor::system_tray
