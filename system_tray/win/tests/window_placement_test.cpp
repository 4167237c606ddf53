#include "quor/system_tray/window_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "placement_test_support.h"
#include "quor/system_tray/controls/view_presenter.h"
#include "xui/headless.h"

namespace xui {
inline std::ostream& operator<<(std::ostream& out, const RectInt32& r) {
    return out << "[X=" << r.X << ", Y=" << r.Y << ", Width=" << r.Width << ", Height=" << r.Height << "]";
}
}  // namespace xui

namespace {

using quor::system_tray::testing::info;
using quor::system_tray::testing::LogLine;
using quor::system_tray::testing::MainWindowFixture;
using quor::system_tray::ComputePlacement;
using quor::system_tray::FallbackImageMargin;
using quor::system_tray::IsOwnProcessInForeground;
using quor::system_tray::PlacementAction;
using quor::system_tray::PositionAgainstPanel;
using quor::system_tray::WindowPlacement;

// The panel along each edge of a 1920 x 1080 screen, 48 px thick.
constexpr xui::EdgeRect kBottomPanel{0, 1032, 1920, 1080};
constexpr xui::EdgeRect kTopPanel{0, 0, 1920, 48};
constexpr xui::EdgeRect kLeftPanel{0, 0, 48, 1080};
constexpr xui::EdgeRect kRightPanel{1872, 0, 1920, 1080};

struct GeometryCase {
    std::string name;
    xui::EdgeRect panel;
    std::uint32_t dpi;
    xui::SizeInt32 fullScreen;
    std::int32_t contentHeight;
    xui::RectInt32 expected;
};

std::ostream& operator<<(std::ostream& out, const GeometryCase& c) { return out << c.name; }

class PlacementGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

// A first placement of content 350 wide (the width only lets the DPI be read)
// against each kind of panel, on a window that is still at 0,0 0x0.
TEST_P(PlacementGeometryTest, PlacesTheWindowAgainstThePanel) {
    const GeometryCase& c = GetParam();
    xui::headless::FakeShell shell;
    shell.setPanelRect(c.panel);
    shell.setDpi(c.dpi);
    shell.setFullScreenSize(c.fullScreen);

    WindowPlacement placement;
    const PlacementAction action = ComputePlacement(placement, 350, c.contentHeight, shell, {0, 0}, {0, 0});

    EXPECT_EQ(action, PlacementAction::MoveAndResize);
    EXPECT_EQ(placement.desired, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, PlacementGeometryTest,
    ::testing::Values(
        GeometryCase{"bottom", kBottomPanel, 96, {1920, 1032}, 400, {1570, 632, 350, 400}},
        GeometryCase{"top", kTopPanel, 96, {1920, 1032}, 400, {1570, 48, 350, 400}},
        GeometryCase{"left", kLeftPanel, 96, {1872, 1080}, 400, {48, 680, 350, 400}},
        GeometryCase{"right", kRightPanel, 96, {1872, 1080}, 400, {1522, 680, 350, 400}},
        // A non-zero left and a non-zero top match no row: the top-left corner.
        GeometryCase{"no_matching_row", {100, 100, 1920, 1080}, 96, {1920, 1032}, 400, {0, 0, 350, 400}},
        // A square panel at the origin is neither wider nor taller: no row.
        GeometryCase{"square_at_origin", {0, 0, 48, 48}, 96, {1920, 1032}, 400, {0, 0, 350, 400}},
        // Taller than half the available height (1032 / 2 = 516): capped.
        GeometryCase{"height_cap", kBottomPanel, 96, {1920, 1032}, 900, {1570, 516, 350, 516}},
        GeometryCase{"height_cap_odd", kBottomPanel, 96, {1920, 1033}, 5000, {1570, 516, 350, 516}},
        // 144 DPI: scale 1.5, width 525, 401 * 1.5 = 601.5 -> 601, below the
        // cap of 1548 / 2 = 774.
        GeometryCase{"dpi_144", {0, 1548, 2880, 1620}, 144, {2880, 1548}, 401, {2355, 947, 525, 601}},
        // A DPI the shell cannot tell (0) keeps scale 1.
        GeometryCase{"dpi_unknown", kBottomPanel, 0, {1920, 1032}, 400, {1570, 632, 350, 400}},
        // 120 DPI: scale 1.25; 350 * 1.25 = 437.5 -> 437, 401 * 1.25 = 501.25 -> 501.
        GeometryCase{"dpi_120", kBottomPanel, 120, {1920, 1032}, 401, {1483, 531, 437, 501}}),
    [](const ::testing::TestParamInfo<GeometryCase>& p) { return p.param.name; });

TEST(PositionAgainstPanelTest, FirstMatchingRowWins) {
    // A panel at the origin that is wider than tall is a top panel even
    // though it also satisfies the left panel's zero edges.
    EXPECT_EQ(PositionAgainstPanel({0, 0, 1920, 48}, 350, 400), (xui::PointInt32{1570, 48}));
    EXPECT_EQ(PositionAgainstPanel({0, 0, 48, 1080}, 350, 400), (xui::PointInt32{48, 680}));
    // Degenerate panels with a zero right or bottom edge match nothing.
    EXPECT_EQ(PositionAgainstPanel({0, 1032, 0, 1080}, 350, 400), (xui::PointInt32{0, 0}));
    EXPECT_EQ(PositionAgainstPanel({0, 1032, 1920, 0}, 350, 400), (xui::PointInt32{0, 0}));
    EXPECT_EQ(PositionAgainstPanel({0, 0, 0, 0}, 350, 400), (xui::PointInt32{0, 0}));
    // Extreme edges saturate instead of wrapping round.
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(PositionAgainstPanel({0, kMin, 1920, 1080}, 350, 400), (xui::PointInt32{1570, kMin}));
}

TEST(ComputePlacementTest, UnchangedSecondCallAsksForNothing) {
    xui::headless::FakeShell shell;
    shell.setPanelRect(kBottomPanel);
    shell.setFullScreenSize({1920, 1032});
    WindowPlacement placement;
    ASSERT_EQ(ComputePlacement(placement, 350, 400, shell, {0, 0}, {0, 0}), PlacementAction::MoveAndResize);
    const xui::RectInt32 r = placement.desired;

    // The window now is where it was asked to be.
    EXPECT_EQ(ComputePlacement(placement, 350, 400, shell, {r.X, r.Y}, {r.Width, r.Height}), PlacementAction::None);
    // Moved by someone else: put back.
    EXPECT_EQ(ComputePlacement(placement, 350, 400, shell, {r.X + 1, r.Y}, {r.Width, r.Height}),
              PlacementAction::MoveAndResize);
    // Another content height moves it.
    EXPECT_EQ(ComputePlacement(placement, 350, 410, shell, {r.X, r.Y}, {r.Width, r.Height}),
              PlacementAction::MoveAndResize);
    EXPECT_EQ(placement.desired, (xui::RectInt32{1570, 622, 350, 410}));
}

TEST(ComputePlacementTest, DpiChangeIsAChangeEvenWhereTheRectangleAgrees) {
    xui::headless::FakeShell shell;
    shell.setPanelRect(kBottomPanel);
    shell.setFullScreenSize({1920, 1032});
    WindowPlacement placement;
    ComputePlacement(placement, 350, 400, shell, {0, 0}, {0, 0});
    ASSERT_FLOAT_EQ(placement.dpiScale, 1.0f);

    shell.setDpi(192);
    const PlacementAction action = ComputePlacement(placement, 350, 200, shell, {1570, 632}, {350, 400});
    EXPECT_EQ(action, PlacementAction::MoveAndResize);
    EXPECT_FLOAT_EQ(placement.dpiScale, 2.0f);
    EXPECT_EQ(placement.desired, (xui::RectInt32{1220, 632, 700, 400}));
}

TEST(ComputePlacementTest, HidingKeepsTheStoredScaleAndWorksAtScaleOne) {
    xui::headless::FakeShell shell;
    shell.setPanelRect(kBottomPanel);
    shell.setFullScreenSize({1920, 1032});
    shell.setDpi(144);
    WindowPlacement placement;
    ComputePlacement(placement, 350, 400, shell, {0, 0}, {0, 0});
    ASSERT_FLOAT_EQ(placement.dpiScale, 1.5f);
    const xui::RectInt32 shown = placement.desired;

    // The window's hide: 0 x 0 does not read the DPI.
    shell.setDpi(0);
    EXPECT_EQ(ComputePlacement(placement, 0, 0, shell, {shown.X, shown.Y}, {shown.Width, shown.Height}),
              PlacementAction::Hide);
    EXPECT_FLOAT_EQ(placement.dpiScale, 1.5f);
    EXPECT_EQ(placement.desired, (xui::RectInt32{1570, 1032, 350, 0}));
}

TEST(ComputePlacementTest, ContentOfHeightZeroOrOneOrBelowHides) {
    xui::headless::FakeShell shell;
    shell.setPanelRect(kBottomPanel);
    shell.setFullScreenSize({1920, 1032});
    for (std::int32_t height : {1, 0, -5, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(height);
        WindowPlacement placement;
        EXPECT_EQ(ComputePlacement(placement, 350, height, shell, {5, 5}, {350, 400}), PlacementAction::Hide);
        EXPECT_LE(placement.desired.Height, 1);
    }
    // Two pixels is a window.
    WindowPlacement placement;
    EXPECT_EQ(ComputePlacement(placement, 350, 2, shell, {0, 0}, {0, 0}), PlacementAction::MoveAndResize);
}

TEST(ComputePlacementTest, HugeContentOrDpiIsCappedWithoutOverflow) {
    xui::headless::FakeShell shell;
    shell.setPanelRect(kBottomPanel);
    shell.setFullScreenSize({1920, 1032});
    shell.setDpi(std::numeric_limits<std::uint32_t>::max());
    WindowPlacement placement;
    ComputePlacement(placement, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
                     shell, {0, 0}, {0, 0});
    EXPECT_EQ(placement.desired.Height, 516);
    EXPECT_EQ(placement.desired.Width, std::numeric_limits<std::int32_t>::max());
}

TEST(ComputePlacementTest, WithoutAPanelTheRectangleStaysAsItWas) {
    xui::headless::FakeShell shell;
    shell.setPanelRect(kBottomPanel);
    shell.setFullScreenSize({1920, 1032});
    WindowPlacement placement;
    ComputePlacement(placement, 350, 400, shell, {0, 0}, {0, 0});
    const xui::RectInt32 before = placement.desired;

    shell.setPanelRect(std::nullopt);
    // Neither the new height nor the new DPI reaches the rectangle...
    shell.setDpi(192);
    const PlacementAction action =
        ComputePlacement(placement, 350, 300, shell, {before.X, before.Y}, {before.Width, before.Height});
    EXPECT_EQ(placement.desired, before);
    // ...but the scale changed, so the window is set to the old rectangle again.
    EXPECT_EQ(action, PlacementAction::MoveAndResize);
    // A window somewhere else is put back to it.
    EXPECT_EQ(ComputePlacement(placement, 350, 300, shell, {0, 0}, {10, 10}), PlacementAction::MoveAndResize);
    EXPECT_EQ(placement.desired, before);
}

TEST(WindowPlacementHelpersTest, FallbackImageMarginAndForeground) {
    EXPECT_EQ(FallbackImageMargin({1570, 632, 350, 400}), (xui::Thickness{-1570, -632, 0, 0}));
    EXPECT_EQ(FallbackImageMargin({std::numeric_limits<std::int32_t>::min(), 0, 1, 1}).Left, 2147483648.0);

    xui::headless::FakeShell shell;
    shell.setCurrentProcessId(100);
    shell.setForegroundProcessId(100);
    EXPECT_TRUE(IsOwnProcessInForeground(shell));
    shell.setForegroundProcessId(200);
    EXPECT_FALSE(IsOwnProcessInForeground(shell));
    // No foreground process: not ours, even if this process's id were 0.
    shell.setForegroundProcessId(0);
    EXPECT_FALSE(IsOwnProcessInForeground(shell));
    shell.setCurrentProcessId(0);
    EXPECT_FALSE(IsOwnProcessInForeground(shell));
}

// ---------------------------------------------------------------------------
// The main window on the headless desktop

using PlacementWindowTest = MainWindowFixture;

TEST_F(PlacementWindowTest, ShownContentSitsAgainstTheBottomPanel) {
    makeWindow();
    log.clear();
    showWith(400);

    EXPECT_TRUE(surface().isVisible());
    EXPECT_EQ(surface().bounds(), (xui::RectInt32{1570, 632, 350, 400}));
    EXPECT_TRUE(log.contains(info("Set window size to [X=1570, Y=632, Width=350, Height=400]")));
    EXPECT_TRUE(log.contains(info("Set new content.")));
    EXPECT_TRUE(log.contains(info("Resizing window to content.")));
    // The capture behind the window starts where the window does.
    EXPECT_EQ(window->fallbackImage()->Margin(), (xui::Thickness{-1570, -632, 0, 0}));
}

TEST_F(PlacementWindowTest, At144DpiTheWindowIs525WideAnd601HighFor401) {
    shell().setDpi(144);
    shell().setFullScreenSize({2880, 1548});
    shell().setPanelRect(xui::EdgeRect{0, 1548, 2880, 1620});
    makeWindow();
    showWith(401);

    EXPECT_EQ(surface().bounds(), (xui::RectInt32{2355, 947, 525, 601}));
    // The margin is in the window's device-independent pixels.
    EXPECT_EQ(window->fallbackImage()->Margin(), (xui::Thickness{-2355 / 1.5, -947 / 1.5, 0, 0}));
}

TEST_F(PlacementWindowTest, TallContentIsCappedAtHalfTheScreen) {
    makeWindow();
    showWith(3000);
    EXPECT_EQ(surface().bounds(), (xui::RectInt32{1570, 516, 350, 516}));
}

TEST_F(PlacementWindowTest, ContentOfHeightOneOrZeroHidesButStaysShown) {
    makeWindow();
    for (double height : {1.0, 0.0}) {
        SCOPED_TRACE(height);
        showWith(400);
        ASSERT_TRUE(surface().isVisible());
        log.clear();

        window->setContent(contentOfHeight(height));
        EXPECT_TRUE(log.contains(info("Window hidden because size is too small.")));
        EXPECT_FALSE(surface().isVisible());
        EXPECT_TRUE(window->isShown());
        // Content that grows again puts the window back in place (shown
        // again by the next show).
        window->setContent(contentOfHeight(300));
        EXPECT_EQ(surface().bounds(), (xui::RectInt32{1570, 732, 350, 300}));
        session()->runUntilIdle();
    }
}

TEST_F(PlacementWindowTest, AnUnchangedSecondCallNeitherLogsNorMoves) {
    makeWindow();
    showWith(400);
    const std::size_t moves = surface().moveAndResizeCount();
    log.clear();

    window->setDesiredSize(350, 400);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(surface().moveAndResizeCount(), moves);

    // Neither does a content size change that comes back to the same size.
    window->resizeToContent();
    EXPECT_EQ(log.take(), (std::vector<LogLine>{info("Resizing window to content.")}));
    EXPECT_EQ(surface().moveAndResizeCount(), moves);

    // A window moved by someone else is put back.
    surface().moveByDesktop({0, 0, 350, 400});
    window->setDesiredSize(350, 400);
    EXPECT_EQ(surface().bounds(), (xui::RectInt32{1570, 632, 350, 400}));
}

TEST_F(PlacementWindowTest, WhileHiddenTheContentIsOnlyMeasured) {
    makeWindow();
    const std::size_t moves = surface().moveAndResizeCount();
    window->setContent(contentOfHeight(400));
    session()->runUntilIdle();
    EXPECT_EQ(surface().moveAndResizeCount(), moves);
    EXPECT_FALSE(surface().isVisible());
    EXPECT_EQ(window->contentGrid()->DesiredSize().Height, 400);
}

TEST_F(PlacementWindowTest, AHiddenWindowStaysHiddenWhenItsContentChanges) {
    makeWindow();
    showWith(400);
    window->hideWindow();
    EXPECT_FALSE(window->isShown());
    EXPECT_FALSE(surface().isVisible());
    session()->runUntilIdle();
    // A hidden window that loses content changes nothing visible.
    window->setContent(contentOfHeight(200));
    EXPECT_FALSE(surface().isVisible());
}

TEST_F(PlacementWindowTest, FocusTimerHidesOnceAnotherProcessIsInFrontAndStops) {
    makeWindow();
    const auto timer = window->focusTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->IsRunning());  // not before the first show

    showWith(400);
    EXPECT_TRUE(timer->IsRunning());
    log.clear();
    session()->advance(std::chrono::milliseconds(1500));  // three ticks, own process in front
    EXPECT_TRUE(surface().isVisible());
    EXPECT_TRUE(window->isShown());
    EXPECT_FALSE(log.contains(info("Another application is in focus, hiding system tray window.")));

    shell().setForegroundProcessId(kOtherPid);
    session()->advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(log.contains(info("Another application is in focus, hiding system tray window.")));
    EXPECT_FALSE(window->isShown());
    EXPECT_FALSE(surface().isVisible());
    EXPECT_FALSE(timer->IsRunning());

    // Stopped: no more ticks.
    log.clear();
    session()->advance(std::chrono::milliseconds(2000));
    EXPECT_FALSE(log.contains(info("Another application is in focus, hiding system tray window.")));

    // The next show starts it again.
    shell().setForegroundProcessId(kOwnPid);
    showWith(400);
    EXPECT_TRUE(timer->IsRunning());
}

TEST_F(PlacementWindowTest, FocusTimerOutlivesOtherHidesAndStopsAtItsNextTick) {
    makeWindow();
    showWith(400);
    window->hideWindow();
    EXPECT_TRUE(window->focusTimer()->IsRunning());
    shell().setForegroundProcessId(0);  // nobody can be told: not ours
    log.clear();
    session()->advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(log.contains(info("Another application is in focus, hiding system tray window.")));
    EXPECT_FALSE(window->focusTimer()->IsRunning());
}

TEST_F(PlacementWindowTest, ActivationIsLoggedAndDeactivationHides) {
    makeWindow();
    showWith(400);
    log.clear();
    surface().sendActivation(xui::WindowActivationState::PointerActivated);
    surface().sendActivation(xui::WindowActivationState::CodeActivated);
    EXPECT_EQ(log.take(), (std::vector<LogLine>{info("Window has been activated! Code: 2"),
                                                 info("Window has been activated! Code: 0")}));
    EXPECT_TRUE(surface().isVisible());

    surface().sendActivation(xui::WindowActivationState::Deactivated);
    EXPECT_TRUE(log.contains(info("Window has been deactivated! Code: 1")));
    EXPECT_FALSE(window->isShown());
    EXPECT_FALSE(surface().isVisible());
}

// The view manager's callback: asked to hide, the window goes first and then
// gets the main view as its content; every call ends with the content set.
TEST_F(PlacementWindowTest, TheViewManagersCallbackHidesBeforeItSetsTheContent) {
    makeWindow();
    window->showWindow(true);
    session()->runUntilIdle();
    ASSERT_TRUE(surface().isVisible());
    const auto texts = [&] {
        std::vector<std::string> all;
        for (const LogLine& line : log.take()) all.push_back(line.text);
        return all;
    };
    const auto count = [](const std::vector<std::string>& all, const std::string& text) {
        return std::count(all.begin(), all.end(), text);
    };
    const std::string hidden = "View Manager update: Window should be hidden.";
    const std::string updated = "View Manager update: Content updated.";
    log.clear();

    // Escape on the main view.
    window->viewManager().setPreviousView(true);
    std::vector<std::string> lines = texts();
    EXPECT_TRUE(quor::system_tray::testing::InOrder(
        lines, {"Hiding window from PreviousView(true).", "Default view is currently displayed, update it.", hidden,
                "Window hidden because size is too small.", "Set new content.", updated}))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(count(lines, hidden), 1);
    EXPECT_EQ(count(lines, updated), 1);
    EXPECT_FALSE(window->isShown());
    EXPECT_FALSE(surface().isVisible());
    EXPECT_EQ(window->contentGrid()->Children().GetAt(0), window->mainView());

    // Showing: the default view without the hide line.
    window->showWindow(true);
    lines = texts();
    EXPECT_TRUE(quor::system_tray::testing::InOrder(
        lines, {"Default view is currently displayed, update it.", "Set new content.", updated}))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(count(lines, hidden), 0);
    EXPECT_EQ(count(lines, updated), 1);
    EXPECT_TRUE(window->isShown());
}

TEST_F(PlacementWindowTest, DeactivationAfterCloseDoesNothing) {
    makeWindow();
    showWith(400);
    window->Close();  // the first phase: the window stays, marked closed
    ASSERT_TRUE(window->isClosed());
    ASSERT_NE(session()->surfaceOf(*window), nullptr);
    log.clear();

    surface().sendActivation(xui::WindowActivationState::Deactivated);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(window->isShown());
}

// The icon's first click on the hidden window, then its second while the
// window is shown and has the focus: there the hide before the show takes
// the focus away and the desktop tells of it only after the window is back;
// that late word must not hide the window again.
TEST_F(PlacementWindowTest, TheTrayIconsActivationLeavesTheWindowShownOnItsDefaultView) {
    makeWindow();
    const LogLine deactivated = info("Window has been deactivated! Code: 1");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int click = 0; click < 2; ++click) {
            SCOPED_TRACE(click);
            // As the tray icon's activation does it: hide, activate, show on
            // the default view; then the desktop reports what happened.
            window->hideWindow();
            window->Activate();
            window->showWindow(true);
            session()->runUntilIdle();
            EXPECT_TRUE(window->isShown());
            EXPECT_TRUE(surface().isVisible());
            EXPECT_TRUE(surface().isActive());
            EXPECT_EQ(window->contentGrid()->Children().GetAt(0), window->mainView());
            EXPECT_FALSE(log.contains(deactivated));
        }
        // The icon loses the focus: a hide that no show follows is told.
        window->hideWindow();
        session()->runUntilIdle();
        EXPECT_FALSE(surface().isVisible());
        EXPECT_TRUE(log.contains(deactivated));
        log.clear();
    }
}

TEST_F(PlacementWindowTest, ShowWithoutResetLeavesTheContentEmpty) {
    makeWindow();
    window->showWindow(false);
    EXPECT_EQ(window->contentGrid()->Children().Size(), 0u);
    window->hideWindow();
    window->showWindow(true);
    ASSERT_EQ(window->contentGrid()->Children().Size(), 1u);
    EXPECT_EQ(window->contentGrid()->Children().GetAt(0), window->mainView());
}

TEST_F(PlacementWindowTest, ContentThatLivesElsewhereIsRefusedWithALogLine) {
    makeWindow();
    showWith(400);
    auto elsewhere = std::make_shared<xui::StackPanel>();
    auto content = contentOfHeight(300);
    elsewhere->Children().Append(content);
    window->setContent(content);
    EXPECT_EQ(window->contentGrid()->Children().Size(), 0u);
    EXPECT_EQ(content->Parent(), elsewhere);
    bool logged = false;
    for (const LogLine& line : log.lines()) {
        logged |= line.level == spdlog::level::err && line.text.rfind("Could not set the new content", 0) == 0;
    }
    EXPECT_TRUE(logged);
}

}  // namespace
