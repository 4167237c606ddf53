// A tooltip on the Qt backend (offscreen platform): real pointer moves over
// an element with a tooltip open it after the layer's delay, the widget
// paints it over the flyout inside the window (saved for people to look at),
// and the pointer leaving the window takes it away again.

#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QTest>

#include "support/qt_session.h"
#include "support/sample_flyout.h"
#include "support/screens.h"
#include "surface.h"
#include "xui/media.h"
#include "xui/text.h"
#include "xui/theme.h"
#include "xui/tooltip.h"
#include "xui/window.h"

namespace xui::qt {
namespace {

using testing::Near;
using testing::QtSession;
using testing::SaveScreen;

QColor Q(Color c) { return QColor(c.R, c.G, c.B, c.A); }

class ToolTipPaintTest : public ::testing::TestWithParam<ApplicationTheme> {
protected:
    void SetUp() override {
        SetApplicationTheme(GetParam());
        window = std::make_shared<Window>();
        flyout = testing::MakeSampleFlyout(3);
        window->Content(flyout.root);
        window->AppWindow()->MoveAndResize(RectInt32{400, 60, 350, 520});
        window->Activate();
        QtSession::Settle();
    }
    void TearDown() override {
        if (!window->IsClosed()) window->Close();
        SetApplicationTheme(ApplicationTheme::Light);
    }

    SurfaceWidget& widget() { return static_cast<QtSurface*>(window->Surface())->widget(); }

    QtSession session;
    std::shared_ptr<Window> window;
    testing::SampleFlyout flyout;
};

TEST_P(ToolTipPaintTest, RestingOnAButtonShowsItsToolTipOverTheFlyout) {
    auto text = std::make_shared<TextBlock>();
    text->TextWrapping(TextWrapping::WrapWholeWords);
    text->Text(u"Opens the device's settings in the main application");
    auto tip = std::make_shared<ToolTip>();
    tip->Content(text);
    ToolTipService::SetToolTip(flyout.open, tip);

    const Rect button = flyout.open->BoundsInRoot();
    const QPoint over(static_cast<int>(button.X + button.Width / 2), static_cast<int>(button.Y + button.Height / 2));
    // From somewhere else: a move to where the pointer already is reaches
    // no one.
    QTest::mouseMove(&widget(), QPoint(2, 2));
    QtSession::Settle();
    QTest::mouseMove(&widget(), over);
    ASSERT_TRUE(QtSession::RunUntil([&] { return tip->IsOpen(); })) << "the tooltip opens while the pointer rests";
    ASSERT_TRUE(QtSession::RunUntil([&] { return widget().paintCount() > 0; }));
    QtSession::Settle();
    const QImage shot = widget().grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const bool dark = GetParam() == ApplicationTheme::Dark;
    SaveScreen(shot, dark ? "tooltip-dark" : "tooltip-light");

    const Rect bounds = window->OpenToolTipBounds();
    ASSERT_GT(bounds.Width, 0.0);
    EXPECT_GE(bounds.X, 0.0);
    EXPECT_LE(bounds.Right(), 350.0);
    EXPECT_GT(bounds.Y, over.y()) << "below the pointer: there is room";
    // The tooltip's own surface is painted where the layer placed it, with
    // text on it.
    const ElementTheme theme = dark ? ElementTheme::Dark : ElementTheme::Light;
    const QPoint corner(static_cast<int>(bounds.X + 3), static_cast<int>(bounds.Y + 3));
    EXPECT_TRUE(Near(shot.pixelColor(corner), Q(Palette(theme).LayerBackground), 8));
    int inked = 0;
    for (int y = static_cast<int>(bounds.Y + 4); y < static_cast<int>(bounds.Bottom() - 4); ++y) {
        for (int x = static_cast<int>(bounds.X + 6); x < static_cast<int>(bounds.Right() - 6); ++x) {
            if (!Near(shot.pixelColor(x, y), Q(Palette(theme).LayerBackground), 60)) ++inked;
        }
    }
    EXPECT_GT(inked, 40) << "the tooltip's text is drawn";

    // The pointer leaves the window: the tooltip goes and is painted over.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget(), &leave);
    QtSession::Settle();
    EXPECT_FALSE(tip->IsOpen());
    EXPECT_EQ(window->OpenToolTip(), nullptr);
    const QImage after = widget().grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(after.pixelColor(corner), shot.pixelColor(corner));
}

INSTANTIATE_TEST_SUITE_P(Themes, ToolTipPaintTest, ::testing::Values(ApplicationTheme::Light, ApplicationTheme::Dark),
                         [](const auto& info) { return info.param == ApplicationTheme::Dark ? "Dark" : "Light"; });

}  // namespace
}  // namespace xui::qt
