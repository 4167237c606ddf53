#include "quor/system_tray/window_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quor::system_tray {

namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

// A screen that reports an absurd DPI or size must not make the conversion
// undefined.
std::int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

namespace {

std::int32_t Saturate(std::int64_t value) { return static_cast<std::int32_t>(std::clamp(value, kInt32Min, kInt32Max)); }

std::int32_t Minus(std::int32_t a, std::int32_t b) {
    return Saturate(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

}  // namespace

float ScaleForDpi(std::uint32_t dpi) {
    if (dpi == 0) return 1.0f;
    return static_cast<float>(dpi) / kBaseDpi;
}

xui::PointInt32 PositionAgainstPanel(const xui::EdgeRect& panel, std::int32_t width, std::int32_t height) {
    const auto [left, top, right, bottom] = panel;
    if (left == 0 && top != 0 && right != 0 && bottom != 0) {  // along the bottom edge
        return {Minus(right, width), Minus(top, height)};
    }
    if (left == 0 && top == 0 && right != 0 && bottom != 0 && right > bottom) {  // along the top edge
        return {Minus(right, width), bottom};
    }
    if (left != 0 && top == 0 && right != 0 && bottom != 0) {  // along the right edge
        return {Minus(left, width), Minus(bottom, height)};
    }
    if (left == 0 && top == 0 && right != 0 && bottom != 0 && bottom > right) {  // along the left edge
        return {right, Minus(bottom, height)};
    }
    return {0, 0};
}

PlacementAction ComputePlacement(WindowPlacement& placement, std::int32_t requestedWidth, std::int32_t requestedHeight,
                                 xui::IShell& shell, xui::PointInt32 currentPosition, xui::SizeInt32 currentSize) {
    bool changed = false;
    float scale = 1.0f;

    // A hide (0 x 0) neither measures the screen nor forgets the last scale.
    if (requestedWidth > 0 && requestedHeight > 0) {
        scale = ScaleForDpi(shell.dpi());
        // A scale that is not a number never equals anything: it counts as a
        // change, as any unordered comparison does.
        if (!(scale == placement.dpiScale)) {
            changed = true;
            placement.dpiScale = scale;
        }
    }

    // The requested width only decides whether the DPI is read: the window
    // has a fixed width.
    const std::int32_t width = TruncateToInt32(static_cast<float>(kWindowWidth) * scale);
    const std::int32_t heightCap = shell.fullScreenSize().Height / 2;
    // Compared before the conversion, so that content of any height (or a
    // huge scale) is capped rather than overflowing.
    const float scaledHeight = static_cast<float>(requestedHeight) * scale;
    const std::int32_t height =
        scaledHeight >= static_cast<float>(heightCap) ? heightCap : TruncateToInt32(scaledHeight);

    // Without a panel to place against, the window stays where it was, at
    // the size it had.
    if (const auto panel = shell.panelRect()) {
        const xui::PointInt32 corner = PositionAgainstPanel(*panel, width, height);
        placement.desired = {corner.X, corner.Y, width, height};
    }

    const xui::RectInt32& desired = placement.desired;
    if (currentPosition.X != desired.X || currentPosition.Y != desired.Y || currentSize.Width != desired.Width ||
        currentSize.Height != desired.Height) {
        changed = true;
    }

    if (!changed) return PlacementAction::None;
    return desired.Height > 1 ? PlacementAction::MoveAndResize : PlacementAction::Hide;
}

xui::Thickness FallbackImageMargin(const xui::RectInt32& desired, xui::PointInt32 pictureOrigin) {
    // In doubles: the differences of two 32-bit values need 33 bits.
    return {static_cast<double>(pictureOrigin.X) - static_cast<double>(desired.X),
            static_cast<double>(pictureOrigin.Y) - static_cast<double>(desired.Y), 0.0, 0.0};
}

xui::RectInt32 BackdropArea(const xui::RectInt32& window, xui::IShell& shell) {
    const auto panel = shell.panelRect();
    const std::int32_t cap = shell.fullScreenSize().Height / 2;
    if (!panel || window.Width <= 0 || window.Height <= 0 || cap <= window.Height) return window;
    // A window put elsewhere (a panel that moved, a window manager's own
    // idea) grows nobody knows where.
    const xui::PointInt32 here = PositionAgainstPanel(*panel, window.Width, window.Height);
    if (here.X != window.X || here.Y != window.Y) return window;
    const xui::PointInt32 tallest = PositionAgainstPanel(*panel, window.Width, cap);
    const std::int64_t top = std::min<std::int64_t>(window.Y, tallest.Y);
    const std::int64_t bottom = std::max<std::int64_t>(static_cast<std::int64_t>(window.Y) + window.Height,
                                                       static_cast<std::int64_t>(tallest.Y) + cap);
    return {window.X, Saturate(top), window.Width, Saturate(bottom - top)};
}

xui::Size ContentMeasureSize(xui::IShell& shell) {
    const xui::SizeInt32 screen = shell.fullScreenSize();
    return {static_cast<float>(screen.Width) / 2.0f, static_cast<float>(screen.Height) / 2.0f};
}

bool IsOwnProcessInForeground(xui::IShell& shell) {
    const std::uint32_t foreground = shell.foregroundProcessId();
    if (foreground == 0) return false;
    return foreground == shell.currentProcessId();
}

}  // namespace quor::system_tray
