// The shell services: the panel strip from a screen's whole and available
// areas, the fallback for a screen of no size, and on the offscreen screen
// (800 x 600, no panel, no X11) the sizes, the DPI, the foreground process
// and a capture of an area in the bitmap's bottom-up BGR layout.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <unistd.h>

#include <array>

#include "shell.h"
#include "support/qt_session.h"

namespace xui::qt {
namespace {

using testing::QtSession;

TEST(QtShellPanel, TheStripLiesOnTheEdgeWhereTheAvailableAreaEnds) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        QRect available;
        EdgeRect expected;
    } cases[] = {
        {"bottom", QRect(0, 0, 1920, 1032), {0, 1032, 1920, 1080}},
        {"top", QRect(0, 48, 1920, 1032), {0, 0, 1920, 48}},
        {"left", QRect(48, 0, 1872, 1080), {0, 0, 48, 1080}},
        {"right", QRect(0, 0, 1872, 1080), {1872, 0, 1920, 1080}},
        // A dock on the left and a thicker panel at the bottom: the panel.
        {"two edges", QRect(30, 0, 1890, 1040), {0, 1040, 1920, 1080}},
        // No panel (Xvfb, a bare window manager): a strip of no height along
        // the bottom, so the window still goes to the bottom right corner.
        {"none", screen, {0, 1080, 1920, 1080}},
        {"no available area", QRect(), {0, 1080, 1920, 1080}},
    };
    for (const Case& c : cases) EXPECT_EQ(PanelStrip(screen, c.available), c.expected) << c.name;
    // A second screen right of the first keeps desktop coordinates.
    EXPECT_EQ(PanelStrip(QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984)),
              (EdgeRect{1920, 984, 3200, 1024}));
}

TEST(QtShellPanel, AScreenOfNoSizeIsPlacedByThePrimaryScreen) {
    const ScreenAreas primary{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
    const ScreenAreas empty{QRect(0, 0, 0, 0), QRect()};
    const ScreenAreas own{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1000)};
    const QRect desktop(0, 0, 3200, 1080);

    EXPECT_EQ(PickScreenAreas(own, primary, desktop).available, own.available);
    EXPECT_EQ(PickScreenAreas(empty, primary, desktop).available, primary.available);
    EXPECT_EQ(PickScreenAreas(empty, primary, desktop).geometry, primary.geometry);
    // A screen without an available area counts as all available.
    EXPECT_EQ(PickScreenAreas({QRect(0, 0, 800, 600), QRect()}, primary, desktop).available, QRect(0, 0, 800, 600));
    // Nothing has a size: the desktop's.
    EXPECT_EQ(PickScreenAreas(empty, empty, desktop).geometry, desktop);
}

// Qt grabs a screen in logical pixels and scales them to native ones by
// rounding; the plan's logical rectangle must cover the physical area however
// that rounding falls, and its offset must find the area's first pixel.
TEST(QtShellCapture, TheGrabCoversThePhysicalAreaAtAnyRatio) {
    struct Case {
        QRect area;
        QRect screen;
        double ratio;
    } cases[] = {
        {QRect(1570, 632, 350, 400), QRect(0, 0, 1920, 1080), 1.0},
        {QRect(2355, 947, 525, 601), QRect(0, 0, 2880, 1620), 1.5},
        {QRect(2355, 737, 525, 811), QRect(0, 0, 2880, 1620), 1.5},
        {QRect(1921, 1, 437, 503), QRect(1920, 0, 2400, 1350), 1.25},
        {QRect(3000, 1000, 701, 1033), QRect(1920, 0, 3840, 2160), 2.0},
        {QRect(1, 1, 1, 1), QRect(0, 0, 800, 600), 1.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        const GrabPlan plan = PlanGrab(c.area, c.screen, c.ratio);
        // What Qt does with the logical rectangle.
        const QPoint nativeOrigin(qRound(plan.logical.x() * c.ratio), qRound(plan.logical.y() * c.ratio));
        const QSize nativeSize(qRound(plan.logical.width() * c.ratio), qRound(plan.logical.height() * c.ratio));
        EXPECT_EQ(c.screen.topLeft() + nativeOrigin + plan.offset, c.area.topLeft());
        EXPECT_GE(plan.offset.x(), 0);
        EXPECT_GE(plan.offset.y(), 0);
        EXPECT_LE(plan.offset.x() + c.area.width(), nativeSize.width());
        EXPECT_LE(plan.offset.y() + c.area.height(), nativeSize.height());
    }
}

TEST(QtShellPanel, PhysicalPixelsScaleAroundTheScreensOrigin) {
    // A screen at (1920, 0) with a ratio of 1.5 (144 DPI): the 350 wide
    // window is 525 physical pixels wide, and its place keeps the origin.
    const QPoint origin(1920, 0);
    EXPECT_EQ(ScaleAround(QRect(1920, 0, 350, 400), origin, 1.5), QRect(1920, 0, 525, 600));
    EXPECT_EQ(ScaleAround(QRect(2020, 100, 350, 401), origin, 1.5), QRect(2070, 150, 525, 602));
    EXPECT_EQ(ScaleAround(QRect(2070, 150, 525, 602), origin, 1 / 1.5), QRect(2020, 100, 350, 401));
    EXPECT_EQ(ScaleAround(QRect(10, 20, 30, 40), QPoint(0, 0), 2.0), QRect(20, 40, 60, 80));
    EXPECT_EQ(ScaleAround(QRect(10, 20, 30, 40), QPoint(0, 0), 1.0), QRect(10, 20, 30, 40));
}

TEST(QtShellPanel, PhysicalAndLogicalPixelsConvertAroundTheScreenOrigin) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect logical(100, 50, 350, 400);
    const QRect physical = ToPhysical(*screen, logical);
    EXPECT_EQ(ToLogical(*screen, physical), logical);
    EXPECT_EQ(ScreenAtPhysical(physical.topLeft()), screen);
    // A point on no screen: the primary screen.
    EXPECT_EQ(ScreenAtPhysical(QPoint(-100000, -100000)), screen);
}

TEST(QtShell, AnswersForTheOffscreenScreen) {
    QtSession session;
    IShell& shell = *session->shell();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_FALSE(screen.isEmpty());
    EXPECT_EQ(shell.fullScreenSize(), (SizeInt32{screen.width(), screen.height()}));
    EXPECT_EQ(shell.dpi(), 96u);
    const auto panel = shell.panelRect();
    ASSERT_TRUE(panel);
    EXPECT_EQ(*panel, (EdgeRect{0, screen.height(), screen.width(), screen.height()}));
    EXPECT_EQ(shell.currentProcessId(), static_cast<std::uint32_t>(::getpid()));
}

TEST(QtShell, WithoutX11TheForegroundIsOurselvesOnlyWhileWeAreActive) {
    QtSession session;
    IShell& shell = *session->shell();
    QWidget widget;
    widget.resize(50, 50);
    widget.show();
    widget.activateWindow();
    EXPECT_TRUE(QtSession::RunUntil([&] { return shell.foregroundProcessId() == static_cast<std::uint32_t>(::getpid()); }));
    widget.hide();
    EXPECT_TRUE(QtSession::RunUntil([&] { return shell.foregroundProcessId() == 0u; }));
}

// A window that is all one colour.
class Solid : public QWidget {
public:
    explicit Solid(QColor color) : color_(color) { setWindowFlags(Qt::FramelessWindowHint); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

TEST(QtShell, CapturesAnAreaAsBottomUpBgrRows) {
    QtSession session;
    Solid red(QColor(250, 20, 10));
    red.setGeometry(100, 200, 40, 30);
    red.show();
    QtSession::Settle();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The area from (90, 195): the red window's corner at (10, 5) in it.
    const ScreenImage capture = session->shell()->captureArea({90, 195, 60, 50});
    ASSERT_FALSE(capture.empty());
    ASSERT_EQ(capture.width, 60);
    ASSERT_EQ(capture.height, 50);
    const std::size_t stride = ScreenImage::strideFor(capture.width);
    ASSERT_EQ(capture.pixels.size(), stride * static_cast<std::size_t>(capture.height));
    auto pixel = [&](const ScreenImage& image, int x, int y) {
        const std::size_t row = static_cast<std::size_t>(image.height - 1 - y);
        const std::uint8_t* p = &image.pixels[row * ScreenImage::strideFor(image.width) + static_cast<std::size_t>(x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> redBgr{10, 20, 250};
    EXPECT_EQ(pixel(capture, 10, 5), redBgr);
    EXPECT_EQ(pixel(capture, 49, 34), redBgr);
    EXPECT_NE(pixel(capture, 9, 5), redBgr);
    EXPECT_NE(pixel(capture, 10, 4), redBgr);
    EXPECT_NE(pixel(capture, 50, 34), redBgr);
    EXPECT_NE(pixel(capture, 49, 35), redBgr);

    // An area over the screen's edge: what lies beyond it is black.
    const ScreenImage edge = session->shell()->captureArea({screen.width() - 10, 0, 20, 10});
    ASSERT_EQ(edge.width, 20);
    EXPECT_EQ(pixel(edge, 15, 5), (std::array<int, 3>{0, 0, 0}));
    EXPECT_TRUE(session->shell()->captureArea({-100, -100, 50, 50}).empty());
    EXPECT_TRUE(session->shell()->captureArea({0, 0, 0, 10}).empty());
}

}  // namespace
}  // namespace xui::qt
