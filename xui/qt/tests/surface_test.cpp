// Windows of the layer on Qt widgets (offscreen platform): the flags of the
// tray's window, positions in physical pixels, the painted flyout checked at
// a few points in light and dark (and saved for people to look at), a drag on
// the slider and keys going through the layer's routed input, activation,
// the close request, and a repaint that touches only what changed.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "support/log_capture.h"
#include "support/qt_session.h"
#include "support/sample_flyout.h"
#include "support/screens.h"
#include "surface.h"
#include "xui/image.h"
#include "xui/media.h"
#include "xui/theme.h"
#include "xui/window.h"

namespace xui::qt {
namespace {

using testing::Near;
using testing::QtSession;
using testing::SampleFlyout;
using testing::SaveScreen;

QColor Q(Color c) { return QColor(c.R, c.G, c.B, c.A); }

// `top` painted over the opaque `bottom`.
QColor Over(Color top, Color bottom) {
    const double a = top.A / 255.0;
    auto mix = [a](int t, int b) { return static_cast<int>(std::lround(t * a + b * (1 - a))); };
    return QColor(mix(top.R, bottom.R), mix(top.G, bottom.G), mix(top.B, bottom.B));
}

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

// A window that stays hidden gets its native window a moment after it is
// made, while the program is idle; its first show then only maps it.
TEST(SurfacePreparation, AHiddenWindowGetsItsNativeWindowAfterAMoment) {
    QtSession session;
    auto window = std::make_shared<Window>();
    auto& widget = static_cast<QtSurface*>(window->Surface())->widget();
    EXPECT_FALSE(widget.testAttribute(Qt::WA_WState_Created));
    EXPECT_TRUE(QtSession::RunUntil([&] { return widget.testAttribute(Qt::WA_WState_Created); }));
    EXPECT_FALSE(widget.isVisible());
    window->Close();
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

TEST_F(SurfaceTest, ButtonsShowTheirRestingHoverPressedAndDisabledStates) {
    const ThemePalette& palette = Palette(ElementTheme::Light);
    auto fillOf = [&](const UIElement& button) {
        const QImage image = Grab();
        return image.pixelColor(PointOf(button, 0.06, 0.5));
    };
    const Color surface = palette.WindowBackground;
    EXPECT_TRUE(Near(fillOf(*flyout.open), Over(palette.ControlFill, surface), 6));
    EXPECT_TRUE(Near(fillOf(*flyout.pair), Over(palette.ControlFillDisabled, surface), 6));
    QTest::mouseMove(&widget(), PointOf(*flyout.open, 0.5, 0.5));
    QtSession::Settle();
    EXPECT_TRUE(flyout.open->IsPointerOver());
    EXPECT_TRUE(Near(fillOf(*flyout.open), Over(palette.ControlFillHover, surface), 6));
    QTest::mousePress(&widget(), Qt::LeftButton, Qt::NoModifier, PointOf(*flyout.open, 0.5, 0.5));
    QtSession::Settle();
    EXPECT_TRUE(flyout.open->IsPressed());
    const QImage pressed = Grab();
    SaveScreen(pressed, "flyout-button-pressed");
    EXPECT_TRUE(Near(pressed.pixelColor(PointOf(*flyout.open, 0.06, 0.5)), Over(palette.ControlFillPressed, surface), 6));
    int clicks = 0;
    flyout.open->Click([&](auto&&, auto&&) { ++clicks; });
    QTest::mouseRelease(&widget(), Qt::LeftButton, Qt::NoModifier, PointOf(*flyout.open, 0.5, 0.5));
    QtSession::Settle();
    EXPECT_EQ(clicks, 1);
    // The pointer leaves the window: no button stays hovered.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget(), &leave);
    QtSession::Settle();
    EXPECT_FALSE(flyout.open->IsPointerOver());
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
    // The handlers stay subscribed until TearDown closes the window, after
    // this body has returned: what they record lives as long as they do.
    const auto recordedStates = std::make_shared<std::vector<WindowActivationState>>();
    const auto recordedCloses = std::make_shared<int>(0);
    std::vector<WindowActivationState>& states = *recordedStates;
    const int& closes = *recordedCloses;
    window->Activated([recordedStates](auto&&, const WindowActivatedEventArgs& args) {
        recordedStates->push_back(args.WindowActivationState());
    });
    window->Closed([recordedCloses](auto&&, const WindowEventArgs& args) {
        ++*recordedCloses;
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

// A window manager may move the window away and then to where the window
// asked for it (taking it in, then honouring the request): both moves are
// news to the window; its own move is not told back to it.
TEST_F(SurfaceTest, TheDesktopsMovesAreToldEvenBackToWhereTheWindowAskedForIt) {
    int changes = 0;
    SetWindowChangeObserver([&changes](Window&) { ++changes; });
    struct Restore {
        ~Restore() { SetWindowChangeObserver(nullptr); }
    } restore;
    const auto movedBy = [&](const auto& move) {
        QtSession::Settle();
        changes = 0;
        move();
        QtSession::Settle();
        return changes > 0;
    };

    EXPECT_TRUE(movedBy([&] { widget().move(0, 0); }));
    EXPECT_EQ(surface().bounds(), (RectInt32{0, 0, 350, 520}));
    EXPECT_TRUE(movedBy([&] { widget().move(400, 60); })) << "the move back to the asked place was not told";
    EXPECT_EQ(surface().bounds(), (RectInt32{400, 60, 350, 520}));
    // Told once is enough: the same place again is no news.
    EXPECT_FALSE(movedBy([&] { widget().move(400, 60); }));
    // After the window's own move, a move by the desktop is news again.
    window->AppWindow()->MoveAndResize(RectInt32{500, 100, 350, 520});
    QtSession::Settle();
    EXPECT_EQ(surface().bounds(), (RectInt32{500, 100, 350, 520}));
    EXPECT_TRUE(movedBy([&] { widget().move(400, 60); }));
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

namespace xui::qt {
namespace {

// A window of images: a PNG from the application folder, a bitmap from
// memory, and a location with no file, painted a few times.
TEST(SurfaceImages, ImagesShowAndAMissingOneShowsNothingAndIsLoggedOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string previous = AppFolder();
    SetAppFolder(dir.path().toStdString());
    QImage png(48, 48, QImage::Format_ARGB32);
    png.fill(QColor(200, 40, 160));
    ASSERT_TRUE(png.save(dir.filePath("battery_50.png")));
    QImage bmp(16, 8, QImage::Format_RGB888);
    bmp.fill(QColor(30, 160, 90));
    QByteArray bmpBytes;
    {
        QBuffer buffer(&bmpBytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(bmp.save(&buffer, "BMP"));
    }

    testing::LogCapture log;
    {
        QtSession session;
        auto window = std::make_shared<Window>();
        auto panel = std::make_shared<StackPanel>();
        panel->Orientation(Orientation::Horizontal);
        panel->Spacing(10);
        panel->Padding(Thickness{10, 10, 10, 10});
        auto image = [&](std::shared_ptr<ImageSource> source) {
            auto element = std::make_shared<Image>();
            element->Width(24);
            element->Height(24);
            element->Stretch(Stretch::Fill);
            element->Source(std::move(source));
            panel->Children().Append(element);
            return element;
        };
        auto fromFile = image(std::make_shared<BitmapImage>(std::make_shared<Uri>(u"ms-appx:///battery_50.png")));
        auto fromBytes = std::make_shared<BitmapImage>();
        fromBytes->SetSource(std::vector<std::uint8_t>(bmpBytes.begin(), bmpBytes.end()));
        auto fromMemory = image(fromBytes);
        auto missing = image(std::make_shared<BitmapImage>(std::make_shared<Uri>(u"ms-appx:///nothing_here.png")));
        window->Content(panel);
        window->AppWindow()->MoveAndResize(RectInt32{0, 0, 120, 44});
        window->Activate();
        QtSession::Settle();
        auto& widget = static_cast<QtSurface*>(window->Surface())->widget();
        QImage shot;
        for (int i = 0; i < 3; ++i) {
            widget.update();
            QtSession::Settle();
            shot = widget.grab().toImage();
        }
        SaveScreen(shot, "images");
        auto centre = [&](const UIElement& e) {
            const Rect r = e.BoundsInRoot();
            return shot.pixelColor(static_cast<int>(r.X + r.Width / 2), static_cast<int>(r.Y + r.Height / 2));
        };
        EXPECT_TRUE(Near(centre(*fromFile), QColor(200, 40, 160), 4));
        EXPECT_TRUE(Near(centre(*fromMemory), QColor(30, 160, 90), 4));
        EXPECT_TRUE(Near(centre(*missing), Q(Palette(ElementTheme::Light).WindowBackground), 4));
        window->Close();
    }
    SetAppFolder(previous);
    EXPECT_EQ(log.count("Cannot load image"), 1u);
}

TEST(SurfaceImages, WheelNotchesReachTheLayer) {
    QtSession session;
    auto window = std::make_shared<Window>();
    auto panel = std::make_shared<StackPanel>();
    panel->Background(std::make_shared<SolidColorBrush>(Color{255, 255, 255, 255}));
    std::vector<std::int32_t> deltas;
    panel->PointerWheelChanged([&](auto&&, const PointerRoutedEventArgs& args) {
        deltas.push_back(args.GetCurrentPoint(nullptr).Properties().MouseWheelDelta());
    });
    window->Content(panel);
    window->AppWindow()->MoveAndResize(RectInt32{0, 0, 100, 100});
    window->Activate();
    QtSession::Settle();
    auto& widget = static_cast<QtSurface*>(window->Surface())->widget();
    for (int delta : {120, -240, 0}) {
        QWheelEvent wheel(QPointF(50, 50), widget.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&widget, &wheel);
    }
    QtSession::Settle();
    EXPECT_EQ(deltas, (std::vector<std::int32_t>{120, -240}));
    window->Close();
}

}  // namespace
}  // namespace xui::qt
