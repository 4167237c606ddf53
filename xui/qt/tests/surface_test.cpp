// Windows of the layer on Qt widgets (offscreen platform): the flags of the
// tray's window, positions in physical pixels, the painted flyout checked at
// a few points in light and dark (and saved for people to look at), a drag on
// the slider and keys going through the layer's routed input, activation,
// the close request, and a repaint that touches only what changed.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "support/qt_session.h"
#include "support/sample_flyout.h"
#include "support/screens.h"
#include "surface.h"
#include "xui/theme.h"
#include "xui/window.h"

namespace xui::qt {
namespace {

using testing::Near;
using testing::QtSession;
using testing::SampleFlyout;
using testing::SaveScreen;

QColor Q(Color c) { return QColor(c.R, c.G, c.B, c.A); }

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationTheme(ApplicationTheme::Light);
        window = std::make_shared<Window>();
        window->Title(u"Quor");
        auto appWindow = window->AppWindow();
        auto presenter = std::static_pointer_cast<OverlappedPresenter>(appWindow->Presenter());
        presenter->SetBorderAndTitleBar(false, false);
        presenter->IsResizable(false);
        presenter->IsAlwaysOnTop(true);
        appWindow->IsShownInSwitchers(false);
        flyout = testing::MakeSampleFlyout(3);
        window->Content(flyout.root);
        appWindow->MoveAndResize(RectInt32{400, 60, 350, 520});
        window->Activate();
        QtSession::Settle();
    }
    void TearDown() override {
        if (!window->IsClosed()) window->Close();
        SetApplicationTheme(ApplicationTheme::Light);
    }

    QtSurface& surface() { return *static_cast<QtSurface*>(window->Surface()); }
    SurfaceWidget& widget() { return surface().widget(); }
    QImage Grab() {
        QtSession::Settle();
        return widget().grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
    QPoint PointOf(const UIElement& element, double fx, double fy) {
        const Rect r = element.BoundsInRoot();
        return QPoint(static_cast<int>(r.X + fx * r.Width), static_cast<int>(r.Y + fy * r.Height));
    }
    QPoint AlongTrack(double fraction) {
        const Rect bounds = flyout.volume->BoundsInRoot();
        const Rect track = flyout.volume->TrackRect();
        return QPoint(static_cast<int>(bounds.X + track.X + fraction * track.Width), static_cast<int>(bounds.Y + track.Y));
    }

    QtSession session;
    std::shared_ptr<Window> window;
    SampleFlyout flyout;
};

TEST_F(SurfaceTest, TheTraysWindowIsAFramelessToolWindowOnTopAtItsPhysicalPlace) {
    const Qt::WindowFlags flags = widget().windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(widget().roundedCorners());
    EXPECT_TRUE(widget().isVisible());
    EXPECT_EQ(widget().windowTitle(), QStringLiteral("Quor"));
    // Offscreen pixels are physical ones (ratio 1).
    EXPECT_EQ(widget().geometry(), QRect(400, 60, 350, 520));
    EXPECT_EQ(surface().bounds(), (RectInt32{400, 60, 350, 520}));
    EXPECT_EQ(window->AppWindow()->Size(), (SizeInt32{350, 520}));
    EXPECT_DOUBLE_EQ(window->RasterizationScale(), 1.0);
    // Not resizable: the size is fixed at what the window asked for.
    EXPECT_EQ(widget().minimumSize(), QSize(350, 520));
    EXPECT_EQ(widget().maximumSize(), QSize(350, 520));
    window->AppWindow()->MoveAndResize(RectInt32{500, 100, 350, 300});
    QtSession::Settle();
    EXPECT_EQ(widget().geometry(), QRect(500, 100, 350, 300));

    window->AppWindow()->Hide();
    EXPECT_FALSE(widget().isVisible());
    window->AppWindow()->Show(false);
    EXPECT_TRUE(widget().isVisible());
}

TEST_F(SurfaceTest, PaintsTheFlyoutWhereTheLayerPlacedItInLightAndDark) {
    for (ApplicationTheme theme : {ApplicationTheme::Light, ApplicationTheme::Dark}) {
        SetApplicationTheme(theme);
        const QImage image = Grab();
        const bool dark = theme == ApplicationTheme::Dark;
        SaveScreen(image, dark ? "flyout-dark" : "flyout-light");
        const ThemePalette& palette = Palette(dark ? ElementTheme::Dark : ElementTheme::Light);
        ASSERT_EQ(image.size(), QSize(350, 520));

        // Rounded window corners: outside them nothing is painted.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(349, 519).alpha(), 0);
        // The window's surface between the rows.
        EXPECT_TRUE(Near(image.pixelColor(175, 3), Q(palette.WindowBackground)));

        // The title: text-coloured pixels inside its box, none right of its text.
        const Rect title = flyout.title->BoundsInRoot();
        int ink = 0;
        for (int y = static_cast<int>(title.Y); y < static_cast<int>(title.Bottom()); ++y) {
            for (int x = static_cast<int>(title.X); x < static_cast<int>(title.X + 45); ++x) {
                if (Near(image.pixelColor(x, y), Q(palette.TextPrimary), 60)) ++ink;
            }
        }
        EXPECT_GT(ink, 20) << (dark ? "dark" : "light");

        // The slider: the accent colour left of the thumb (value 65), the rail
        // colour right of it, on the track's line.
        const QPoint filled = AlongTrack(0.3);
        const QPoint rail = AlongTrack(0.9);
        EXPECT_TRUE(Near(image.pixelColor(filled), Q(palette.Accent), 30)) << image.pixelColor(filled).name().toStdString();
        EXPECT_FALSE(Near(image.pixelColor(rail), Q(palette.Accent), 30));
        // The switch that is on is accent coloured too.
        const Rect sw = flyout.sidetone->BoundsInRoot();
        const Rect track = flyout.sidetone->TrackRect();
        const QPoint onTrack(static_cast<int>(sw.X + track.X + 6), static_cast<int>(sw.Y + track.Y + track.Height / 2));
        EXPECT_TRUE(Near(image.pixelColor(onTrack), Q(palette.Accent), 30));
    }
}

TEST_F(SurfaceTest, ADragOnTheSliderChangesItsValueThroughTheLayer) {
    std::vector<double> values;
    flyout.volume->ValueChanged(
        [&](auto&&, const RangeBaseValueChangedEventArgs& args) { values.push_back(args.NewValue()); });
    QTest::mousePress(&widget(), Qt::LeftButton, Qt::NoModifier, AlongTrack(0.25));
    QtSession::Settle();
    EXPECT_TRUE(flyout.volume->IsDragging());
    EXPECT_NEAR(flyout.volume->Value(), 25, 2);
    for (double f : {0.4, 0.6, 0.8}) {
        QMouseEvent move(QEvent::MouseMove, AlongTrack(f), widget().mapToGlobal(AlongTrack(f)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget(), &move);
    }
    QTest::mouseRelease(&widget(), Qt::LeftButton, Qt::NoModifier, AlongTrack(0.8));
    QtSession::Settle();
    EXPECT_FALSE(flyout.volume->IsDragging());
    EXPECT_NEAR(flyout.volume->Value(), 80, 2);
    ASSERT_GE(values.size(), 4u);
    EXPECT_NEAR(values.front(), 25, 2);
    const QImage after = Grab();
    SaveScreen(after, "flyout-after-drag");
    const ThemePalette& palette = Palette(ElementTheme::Light);
    EXPECT_TRUE(Near(after.pixelColor(AlongTrack(0.72)), Q(palette.Accent), 30));
}

TEST_F(SurfaceTest, KeysAndTheBackButtonReachTheRoutedEvents) {
    std::vector<VirtualKey> keys;
    flyout.root->KeyDown([&](auto&&, const KeyRoutedEventArgs& args) { keys.push_back(args.Key()); });
    std::vector<bool> backPresses;
    flyout.root->PointerPressed([&](auto&&, const PointerRoutedEventArgs& args) {
        backPresses.push_back(args.GetCurrentPoint(nullptr).Properties().IsXButton1Pressed());
    });
    QTest::keyClick(&widget(), Qt::Key_Escape);
    QTest::keyClick(&widget(), Qt::Key_Back);
    QTest::keyClick(&widget(), Qt::Key_A);
    QTest::keyClick(&widget(), Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(&widget(), Qt::Key_LaunchMedia);  // no number: not delivered
    QtSession::Settle();
    // Alt comes as a key of its own first, as on the platform.
    EXPECT_EQ(keys, (std::vector<VirtualKey>{VirtualKey::Escape, VirtualKey::GoBack, VirtualKey::A, VirtualKey::Menu,
                                             VirtualKey::F4}));

    // The mouse's back button, on an empty part of the window.
    QTest::mousePress(&widget(), Qt::BackButton, Qt::NoModifier, QPoint(175, 3));
    QTest::mouseRelease(&widget(), Qt::BackButton, Qt::NoModifier, QPoint(175, 3));
    QtSession::Settle();
    EXPECT_EQ(backPresses, (std::vector<bool>{true}));
}

TEST_F(SurfaceTest, ActivationAndCloseRequestsReachTheWindow) {
    std::vector<WindowActivationState> states;
    window->Activated([&](auto&&, const WindowActivatedEventArgs& args) { states.push_back(args.WindowActivationState()); });
    int closes = 0;
    window->Closed([&](auto&&, const WindowEventArgs& args) {
        ++closes;
        args.Handled(true);  // the tray's window hides instead of closing
    });

    QWidget other;
    other.setGeometry(10, 10, 50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QtSession::RunUntil([&] { return !states.empty(); }));
    EXPECT_EQ(states.back(), WindowActivationState::Deactivated);
    window->Activate();
    ASSERT_TRUE(QtSession::RunUntil([&] { return states.back() == WindowActivationState::CodeActivated; }));

    widget().close();
    QtSession::Settle();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window->IsClosed());
    EXPECT_TRUE(widget().isVisible());
}

TEST_F(SurfaceTest, AChangedSliderRepaintsOnlyItsOwnArea) {
    ASSERT_TRUE(QtSession::RunUntil([&] { return widget().paintCount() > 0; }));
    QtSession::Settle();
    const std::uint64_t before = widget().paintCount();
    flyout.volume->Value(20);
    ASSERT_TRUE(QtSession::RunUntil([&] { return widget().paintCount() > before; }));
    const QRect painted = widget().lastPaintedRegion().boundingRect();
    const Rect slider = flyout.volume->BoundsInRoot();
    const QRect allowed = QRectF(slider.X, slider.Y, slider.Width, slider.Height).toAlignedRect().adjusted(-2, -2, 2, 2);
    EXPECT_TRUE(allowed.contains(painted)) << painted.x() << "," << painted.y() << " " << painted.width() << "x"
                                           << painted.height();
    EXPECT_LT(painted.width() * painted.height(), 350 * 520 / 8);
}

}  // namespace
}  // namespace xui::qt
