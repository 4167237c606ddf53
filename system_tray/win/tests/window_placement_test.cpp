#include "quor/system_tray/window_placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "xui/headless.h"

namespace xui {
inline std::ostream& operator<<(std::ostream& out, const RectInt32& r) {
    return out << "[X=" << r.X << ", Y=" << r.Y << ", Width=" << r.Width << ", Height=" << r.Height << "]";
}
}  // namespace xui

namespace {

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
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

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

}  // namespace
