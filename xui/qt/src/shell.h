#pragma once

// The desktop as the window's placement code sees it, from Qt's screens and,
// on X11, from the window manager's properties.

#include <QPointer>
#include <QRect>
#include <QScreen>

#include <chrono>
#include <optional>

#include "log_once.h"
#include "xui/backend.h"

namespace xui::qt {

// Conversions between Qt's logical pixels and the desktop's physical pixels
// on a screen: the screen's origin is the same in both, distances scale by
// its device-pixel ratio.
QRect ToPhysical(const QScreen& screen, const QRect& logical);
// `rect` with its distances from `origin` scaled by `factor`, its edges
// rounded to whole pixels.
QRect ScaleAround(const QRect& rect, QPoint origin, double factor);
QRect ToLogical(const QScreen& screen, const QRect& physical);
// The screen whose physical area holds `point`, else the primary screen
// (nullptr when there is no screen at all).
QScreen* ScreenAtPhysical(QPoint point);

// How a physical area of a screen is grabbed through Qt, which takes
// logical coordinates relative to the screen and scales them to native
// pixels by rounding: the logical rectangle to grab, which covers the area
// whatever the rounding, and where the area starts in the grabbed image.
// `area` lies on the screen whose physical rectangle is `screen`; `ratio` is
// the screen's device-pixel ratio.
struct GrabPlan {
    QRect logical;
    QPoint offset;
};
GrabPlan PlanGrab(const QRect& area, const QRect& screen, double ratio);

// The panel strip of a screen from its whole and its available area (both
// physical): the full-width or full-height strip on the edge where they
// differ (the widest one when several do), as (left, top, right, bottom);
// with no difference a strip of no height along the bottom edge, so that the
// window still goes to the bottom right corner.
EdgeRect PanelStrip(const QRect& geometry, const QRect& available);

// Whole and available area of a screen (physical pixels).
struct ScreenAreas {
    QRect geometry;
    QRect available;
};
// The areas the window is placed by: the screen's own; for a screen of no
// size (an X server without outputs) the primary screen's; else the whole
// desktop's. An empty available area stands for the whole area.
ScreenAreas PickScreenAreas(ScreenAreas screen, ScreenAreas primary, QRect desktop);

class QtShell final : public IShell {
public:
    SizeInt32 fullScreenSize() override;
    std::uint32_t dpi() override;
    std::optional<EdgeRect> panelRect() override;
    std::uint32_t foregroundProcessId() override;
    std::uint32_t currentProcessId() override;
    ScreenImage captureArea(const RectInt32& area, std::int32_t block = 1) override;

    // The screen the window goes on: the one under the pointer, else the
    // primary one.
    QScreen* currentScreen();
    // Its whole and available areas in physical pixels (PickScreenAreas).
    ScreenAreas areas();

    // The pid of the X11 window in front (_NET_ACTIVE_WINDOW, else the input
    // focus), when the platform is X11 and one can be read.
    static std::optional<std::uint32_t> X11ForegroundProcess();

private:
    // How long the screen under the pointer is taken as known.
    static constexpr std::chrono::milliseconds kPointerScreenLife{250};

    LogOnce logged_;
    QPointer<QScreen> pointerScreen_;
    std::chrono::steady_clock::time_point pointerScreenAt_;
};

}  // namespace xui::qt

namespace xui::qt {
// Whether a compositing manager runs on the X11 screen (so windows may be
// see-through); nothing when the platform is not X11.
std::optional<bool> X11CompositorRunning();
}  // namespace xui::qt
