// A flyout taller than its window on the Qt backend (offscreen platform), in
// both themes: real wheel events (notches, and a touchpad's pixels) scroll it,
// the thin bar at the right edge is painted over it and widens under a real
// pointer; the pictures are saved for people to look at (the bar also
// enlarged).

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <string>

#include "support/qt_session.h"
#include "support/sample_flyout.h"
#include "support/screens.h"
#include "surface.h"
#include "xui/scrolling.h"
#include "xui/theme.h"
#include "xui/window.h"

namespace xui::qt {
namespace {

using testing::Near;
using testing::QtSession;
using testing::SaveScreen;

QColor Q(Color c) { return QColor(c.R, c.G, c.B, c.A); }

constexpr int kWidth = 350;
constexpr int kHeight = 400;

class ScrollPaintTest : public ::testing::TestWithParam<ApplicationTheme> {
protected:
    void SetUp() override {
        SetApplicationTheme(GetParam());
        window = std::make_shared<Window>();
        flyout = testing::MakeSampleFlyout(8);
        scroller = std::make_shared<ScrollViewer>();
        scroller->Content(flyout.root);
        window->Content(scroller);
        window->AppWindow()->MoveAndResize(RectInt32{400, 60, kWidth, kHeight});
        window->Activate();
        QtSession::Settle();
    }
    void TearDown() override {
        if (!window->IsClosed()) window->Close();
        SetApplicationTheme(ApplicationTheme::Light);
    }

    SurfaceWidget& widget() { return static_cast<QtSurface*>(window->Surface())->widget(); }
    std::string name(const std::string& what) const {
        return std::string("scroll-") + (GetParam() == ApplicationTheme::Dark ? "dark-" : "light-") + what;
    }
    QImage shot() {
        for (int i = 0; i < 3; ++i) {
            widget().update();
            QtSession::Settle();
        }
        return widget().grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    void wheel(QPoint pixels, QPoint angle) {
        const QPointF at(kWidth / 2.0, kHeight / 2.0);
        QWheelEvent event(at, widget().mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&widget(), &event);
        QtSession::Settle();
    }
    // The right edge, enlarged four times, beside the picture.
    void saveBar(const QImage& image, const std::string& what) {
        SaveScreen(image.copy(kWidth - 40, 0, 40, kHeight).scaled(160, 4 * kHeight), name(what));
    }

    QtSession session;
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollViewer> scroller;
    testing::SampleFlyout flyout;
};

TEST_P(ScrollPaintTest, TheWheelScrollsAndTheBarIsPaintedAtTheRightEdge) {
    const ElementTheme theme = GetParam() == ApplicationTheme::Dark ? ElementTheme::Dark : ElementTheme::Light;
    const QColor background = Q(Palette(theme).WindowBackground);
    ASSERT_GT(scroller->ScrollableHeight(), 100) << "the flyout fits: nothing to scroll";
    const QImage top = shot();
    SaveScreen(top, name("top"));
    saveBar(top, "top-bar");

    // At rest: a thin thumb against the right edge, the room left of it
    // (the flyout's padding) untouched.
    const Rect thumb = scroller->VerticalScrollBar()->ThumbRect();
    const Rect strip = scroller->VerticalScrollBar()->BoundsInRoot();
    const int middle = static_cast<int>(thumb.Y + thumb.Height / 2);
    const int thumbX = static_cast<int>(strip.X + thumb.X + thumb.Width / 2);
    EXPECT_GE(thumbX, kWidth - 4);
    EXPECT_FALSE(Near(top.pixelColor(thumbX, middle), background, 30)) << "no thumb at the right edge";
    EXPECT_TRUE(Near(top.pixelColor(kWidth - 8, middle), background, 4));

    // Two notches down: the flyout moved up by two notches' pixels.
    const double titleTop = flyout.title->BoundsInRoot().Y;
    wheel(QPoint(), QPoint(0, -240));
    EXPECT_DOUBLE_EQ(scroller->VerticalOffset(), 2 * ScrollViewer::kWheelNotchPixels);
    EXPECT_DOUBLE_EQ(flyout.title->BoundsInRoot().Y, titleTop - 2 * ScrollViewer::kWheelNotchPixels);
    // A touchpad's 30 pixels up scroll 30 pixels.
    wheel(QPoint(0, 30), QPoint());
    EXPECT_DOUBLE_EQ(scroller->VerticalOffset(), 2 * ScrollViewer::kWheelNotchPixels - 30);
    const QImage scrolled = shot();
    SaveScreen(scrolled, name("scrolled"));
    EXPECT_NE(scrolled, top);

    // A real pointer on the strip: the bar widens over the padding.
    QTest::mouseMove(&widget(), QPoint(kWidth / 2, kHeight / 2));
    QtSession::Settle();
    QTest::mouseMove(&widget(), QPoint(kWidth - 2, kHeight / 2));
    ASSERT_TRUE(QtSession::RunUntil([&] { return scroller->VerticalScrollBar()->ActualWidth() == ScrollBar::kHoverWidth; }));
    const QImage hovered = shot();
    SaveScreen(hovered, name("bar-hovered"));
    saveBar(hovered, "bar-hovered-bar");
    const Rect wide = scroller->VerticalScrollBar()->ThumbRect();
    const Rect wideStrip = scroller->VerticalScrollBar()->BoundsInRoot();
    const int wideMiddle = static_cast<int>(wide.Y + wide.Height / 2);
    EXPECT_FALSE(Near(hovered.pixelColor(static_cast<int>(wideStrip.X + wide.X + 1), wideMiddle), background, 30))
        << "the thumb is not wider under the pointer";

    // Scrolled to the end, the last row shows whole above the window's edge.
    scroller->ChangeView(std::nullopt, scroller->ScrollableHeight(), std::nullopt);
    QTest::mouseMove(&widget(), QPoint(kWidth / 2, kHeight / 2));
    QtSession::Settle();
    const QImage end = shot();
    SaveScreen(end, name("end"));
    EXPECT_LE(flyout.open->BoundsInRoot().Bottom(), kHeight);
}

INSTANTIATE_TEST_SUITE_P(Themes, ScrollPaintTest, ::testing::Values(ApplicationTheme::Light, ApplicationTheme::Dark),
                         [](const auto& info) { return info.param == ApplicationTheme::Dark ? "Dark" : "Light"; });

}  // namespace
}  // namespace xui::qt
