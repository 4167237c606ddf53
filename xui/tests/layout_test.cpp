// Layout: measure tables for the panels, Viewbox (with the badge case),
// TextBlock wrapping on the headless metrics, alignment in a slot,
// SizeChanged once per changed arrange, convergence when a SizeChanged
// handler changes sizes, and re-layout of only the changed path.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "xui/image.h"
#include "xui/panels.h"
#include "xui/shapes.h"
#include "xui/text.h"

namespace {

using xui::Size;
using xui::kInfinity;

// Builds a Border with an explicit Width and Height, so its desired size is exactly w by h, plus
// any margin, under any constraint large enough to hold it. Most tests use it as a fixed-size
// leaf.
std::shared_ptr<xui::Border> Box(double w, double h) {
    auto b = std::make_shared<xui::Border>();
    b->Width(w);
    b->Height(h);
    return b;
}

// EXPECT_DOUBLE_EQ allows a few units in the last place, so values the test computes itself, such
// as 350 * 0.84, match the layout's own arithmetic.
void ExpectSize(Size actual, Size expected) {
    EXPECT_DOUBLE_EQ(actual.Width, expected.Width);
    EXPECT_DOUBLE_EQ(actual.Height, expected.Height);
}

// BoundsInRoot is in root coordinates, so the expected X and Y already include every offset from
// the ancestors.
void ExpectRect(xui::Rect actual, xui::Rect expected) {
    EXPECT_DOUBLE_EQ(actual.X, expected.X);
    EXPECT_DOUBLE_EQ(actual.Y, expected.Y);
    EXPECT_DOUBLE_EQ(actual.Width, expected.Width);
    EXPECT_DOUBLE_EQ(actual.Height, expected.Height);
}

// ---------------------------------------------------------------------------
// StackPanel

TEST(StackPanelLayoutTest, MeasureTable) {
    // One child in a table row: a fixed-size Box that can be collapsed and can have a margin. The
    // defaulted members let most rows write just {w, h}.
    struct Child {
        double w, h;
        bool collapsed = false;
        xui::Thickness margin{};
    };
    struct Row {
        const char* what;
        xui::Orientation orientation;
        double spacing;
        xui::Thickness padding;
        std::vector<Child> children;
        Size available;
        Size expected;
    };
    // For the children {10,20} and {30,5} stacked vertically, the width is max(10,30)=30 and the
    // height 20+5=25. A spacing of 4 adds the one gap between two children, giving 29.
    // Horizontally the width is 10+4+30=44 and the height is max(20,5)=20. The collapsed middle
    // child adds neither its 50 nor a second gap, so the result stays 29. A margin of {2,3,4,5}
    // gives 10+2+4=16 by 20+3+5=28. Padding of {1,2,3,4} gives 10+1+3=14 by 20+2+4=26. An
    // available size of {20,10} clips the natural {30,25}.
    const Row rows[] = {
        {"vertical", xui::Orientation::Vertical, 0, {}, {{10, 20}, {30, 5}}, {kInfinity, kInfinity}, {30, 25}},
        {"vertical with spacing", xui::Orientation::Vertical, 4, {}, {{10, 20}, {30, 5}}, {kInfinity, kInfinity}, {30, 29}},
        {"horizontal with spacing", xui::Orientation::Horizontal, 4, {}, {{10, 20}, {30, 5}}, {kInfinity, kInfinity}, {44, 20}},
        {"collapsed child takes no space and no spacing", xui::Orientation::Vertical, 4, {},
         {{10, 20}, {50, 50, true}, {30, 5}}, {kInfinity, kInfinity}, {30, 29}},
        {"all collapsed", xui::Orientation::Horizontal, 4, {}, {{10, 20, true}, {30, 5, true}}, {kInfinity, kInfinity}, {0, 0}},
        {"child margins count", xui::Orientation::Vertical, 0, {}, {{10, 20, false, {2, 3, 4, 5}}}, {kInfinity, kInfinity}, {16, 28}},
        {"padding", xui::Orientation::Vertical, 0, {1, 2, 3, 4}, {{10, 20}}, {kInfinity, kInfinity}, {14, 26}},
        {"desired never exceeds the available size", xui::Orientation::Vertical, 0, {}, {{10, 20}, {30, 5}}, {20, 10}, {20, 10}},
        {"empty", xui::Orientation::Vertical, 8, {}, {}, {kInfinity, kInfinity}, {0, 0}},
    };
    // Each row gets a fresh panel, so no measure state carries from one row to the next.
    // SCOPED_TRACE tags any failure with the row's label.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto panel = std::make_shared<xui::StackPanel>();
        panel->Orientation(row.orientation);
        panel->Spacing(row.spacing);
        panel->Padding(row.padding);
        for (const Child& c : row.children) {
            auto box = Box(c.w, c.h);
            box->Margin(c.margin);
            // Collapsed is set before the child joins the panel, so the first measure already sees
            // it.
            if (c.collapsed) box->Visibility(xui::Visibility::Collapsed);
            panel->Children().Append(box);
        }
        // Only Measure runs here, and DesiredSize is the one result checked.
        panel->Measure(row.available);
        ExpectSize(panel->DesiredSize(), row.expected);
    }
}

TEST(StackPanelLayoutTest, ArrangeStacksChildrenAndAlignsThemAcross) {
    auto panel = std::make_shared<xui::StackPanel>();
    panel->Spacing(4);
    auto a = Box(10, 20);
    auto hidden = Box(10, 10);
    hidden->Visibility(xui::Visibility::Collapsed);
    auto b = Box(30, 5);
    b->HorizontalAlignment(xui::HorizontalAlignment::Right);
    auto stretched = std::make_shared<xui::Border>();
    stretched->Height(6);
    // This list order is the stacking order: a, then the collapsed box, then b, then stretched.
    // The Y values below follow from it.
    panel->Children().ReplaceAll({a, hidden, b, stretched});
    // The width is bounded at 100, so stretched, which has no Width and keeps the default
    // alignment, is later arranged across the full 100.
    panel->Measure({100, kInfinity});
    panel->Arrange(xui::Rect(0, 0, 100, 50));
    ExpectRect(a->BoundsInRoot(), {45, 0, 10, 20});  // a fixed width in a stretched slot is centred
    // b is right-aligned, so X = 100 - 30 = 70. Y = 20 + 4 = 24 because the collapsed box adds
    // neither its height nor a spacing gap.
    ExpectRect(b->BoundsInRoot(), {70, 24, 30, 5});
    // Y = 24 + 5 + 4 = 33. With no Width of its own, the stretched child fills the whole 100-wide
    // slot.
    ExpectRect(stretched->BoundsInRoot(), {0, 33, 100, 6});
    // The collapsed child ends up 0 wide, even though its Width is 10.
    EXPECT_EQ(hidden->ActualWidth(), 0);
}

// ---------------------------------------------------------------------------
// Grid

struct GridChild {
    // Spans default to 1 and collapsed to false, so most table entries list just row, column,
    // width and height.
    int row, column;
    double w, h;
    int rowSpan = 1, columnSpan = 1;
    bool collapsed = false;
};

// Adds one definition per GridLength, in order, then one fixed-size Box per child with its
// attached row, column and spans. An empty columns or rows list leaves the grid with no
// definitions of that kind.
std::shared_ptr<xui::Grid> MakeGrid(const std::vector<xui::GridLength>& columns, const std::vector<xui::GridLength>& rows,
                                    const std::vector<GridChild>& children) {
    auto grid = std::make_shared<xui::Grid>();
    for (auto c : columns) {
        auto d = std::make_shared<xui::ColumnDefinition>();
        d->Width(c);
        grid->ColumnDefinitions().Append(d);
    }
    for (auto r : rows) {
        auto d = std::make_shared<xui::RowDefinition>();
        d->Height(r);
        grid->RowDefinitions().Append(d);
    }
    for (const auto& c : children) {
        auto box = Box(c.w, c.h);
        xui::Grid::SetRow(box, c.row);
        xui::Grid::SetColumn(box, c.column);
        xui::Grid::SetRowSpan(box, c.rowSpan);
        xui::Grid::SetColumnSpan(box, c.columnSpan);
        if (c.collapsed) box->Visibility(xui::Visibility::Collapsed);
        grid->Children().Append(box);
    }
    return grid;
}

TEST(GridLayoutTest, AutoStarAndPixelTracks) {
    using xui::GridLength;
    // Auto sizes a track to its content, px(v) fixes a track at v, and star(v) makes a
    // proportional track of weight v.
    const GridLength autoL = xui::GridLengthHelper::Auto();
    auto px = [](double v) { return xui::GridLengthHelper::FromPixels(v); };
    auto star = [](double v) { return GridLength{v, xui::GridUnitType::Star}; };
    struct Row {
        const char* what;
        std::vector<GridLength> columns, rows;
        std::vector<GridChild> children;
        Size available;
        Size expectedDesired;
        Size arrangeAt;
        std::vector<double> expectedColumnWidths;
        std::vector<double> expectedRowHeights;
    };
    // First row: the desired width is 30+20+50=100, because at measure the star column takes its
    // child's 20. Arranged at 200, the star column gets 200-30-50=120. In the span row, column 0
    // is 30 from its own child, and the 100-wide span lacks 70, which goes to its last auto
    // column. In the out-of-range row, row 7 clamps to the last row (6 high) and column -3 to the
    // first (10 wide). Last row: the 40-high child counts only the 15-pixel row, and the star row
    // takes 100-15=85.
    const Row table[] = {
        {"auto, star and pixel columns", {autoL, star(1), px(50)}, {},
         {{0, 0, 30, 10}, {0, 1, 20, 10}, {0, 2, 10, 10}}, {200, kInfinity}, {100, 10}, {200, 10}, {30, 120, 50}, {10}},
        {"stars share by weight", {star(1), star(2)}, {}, {}, {300, 100}, {0, 0}, {300, 100}, {100, 200}, {100}},
        {"auto rows take their tallest child", {}, {autoL, autoL}, {{0, 0, 5, 10}, {0, 0, 8, 12}, {1, 0, 5, 20}},
         {kInfinity, kInfinity}, {8, 32}, {8, 32}, {8}, {12, 20}},
        {"stars without a bound size to content, then share the arrange size", {star(1), star(1)}, {},
         {{0, 0, 40, 10}, {0, 1, 60, 10}}, {kInfinity, kInfinity}, {100, 10}, {100, 10}, {50, 50}, {10}},
        {"a span adds what it lacks to its last auto column", {autoL, autoL}, {},
         {{0, 0, 30, 10}, {0, 0, 100, 10, 1, 2}}, {kInfinity, kInfinity}, {100, 10}, {100, 10}, {30, 70}, {10}},
        {"a collapsed child takes no room", {autoL, autoL}, {}, {{0, 0, 30, 10}, {0, 1, 40, 10, 1, 1, true}},
         {kInfinity, kInfinity}, {30, 10}, {30, 10}, {30, 0}, {10}},
        {"row and column out of range are clamped", {px(10), px(20)}, {px(5), px(6)}, {{7, -3, 10, 6}},
         {kInfinity, kInfinity}, {30, 11}, {30, 11}, {10, 20}, {5, 6}},
        {"pixel rows and auto column", {autoL}, {px(15), star(1)}, {{0, 0, 25, 40}, {1, 0, 10, 10}},
         {kInfinity, 100}, {25, 25}, {25, 100}, {25}, {15, 85}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        auto grid = MakeGrid(row.columns, row.rows, row.children);
        grid->Measure(row.available);
        ExpectSize(grid->DesiredSize(), row.expectedDesired);
        grid->Arrange(xui::Rect(0, 0, row.arrangeAt.Width, row.arrangeAt.Height));
        // The loop stops at the definitions actually present. For rows with no column definitions,
        // such as the auto-rows case, the listed width of the single implicit column is therefore
        // never checked.
        for (std::size_t i = 0; i < row.expectedColumnWidths.size() && i < grid->ColumnDefinitions().Size(); ++i) {
            EXPECT_DOUBLE_EQ(grid->ColumnDefinitions().GetAt(static_cast<std::uint32_t>(i))->ActualWidth(),
                             row.expectedColumnWidths[i]);
        }
        for (std::size_t i = 0; i < row.expectedRowHeights.size() && i < grid->RowDefinitions().Size(); ++i) {
            EXPECT_DOUBLE_EQ(grid->RowDefinitions().GetAt(static_cast<std::uint32_t>(i))->ActualHeight(),
                             row.expectedRowHeights[i]);
        }
    }
}

TEST(GridLayoutTest, StarLimitsSpacingAndCellPlacement) {
    auto grid = MakeGrid({{1, xui::GridUnitType::Star}, {1, xui::GridUnitType::Star}}, {}, {{0, 1, 10, 10}});
    grid->ColumnDefinitions().GetAt(0)->MaxWidth(50);
    grid->ColumnSpacing(10);
    // Taking 10 of spacing from 310 leaves 300 for the two equal stars. An even split would give
    // 150 each, but column 0 is held to its MaxWidth of 50, so column 1 takes the remaining 250.
    grid->Measure({310, 40});
    grid->Arrange(xui::Rect(0, 0, 310, 40));
    EXPECT_DOUBLE_EQ(grid->ColumnDefinitions().GetAt(0)->ActualWidth(), 50);
    // Column 1 starts at 50 + 10 = 60. The 10-wide child is centred in its 250, which puts it at
    // 60 + (250 - 10) / 2 = 180. Vertically it sits at (40 - 10) / 2 = 15.
    EXPECT_DOUBLE_EQ(grid->ColumnDefinitions().GetAt(1)->ActualWidth(), 250);
    // The child sits in column 1, after the spacing, centred by its fixed size.
    ExpectRect(grid->Children().GetAt(0)->BoundsInRoot(), {60 + 120, 15, 10, 10});
    // A definition moved to another grid is refused.
    auto other = std::make_shared<xui::Grid>();
    // A definition already owned by one grid throws hresult_element_already_child when it is
    // appended to another grid's collection.
    EXPECT_THROW(other->ColumnDefinitions().Append(grid->ColumnDefinitions().GetAt(0)), xui::hresult_element_already_child);
}

TEST(GridLayoutTest, ChangingAttachedRowRelaysTheGrid) {
    // Two auto rows: a 10-high child in row 0 and a 20-high child in row 1.
    auto grid = MakeGrid({}, {xui::GridLengthHelper::Auto(), xui::GridLengthHelper::Auto()}, {{0, 0, 10, 10}, {1, 0, 10, 20}});
    grid->UpdateLayout();
    auto first = std::static_pointer_cast<xui::FrameworkElement>(grid->Children().GetAt(0));
    EXPECT_DOUBLE_EQ(first->BoundsInRoot().Y, 0);
    // Setting the attached row on an element already in the grid invalidates the grid's measure,
    // before any layout call.
    xui::Grid::SetRow(first, 1);
    EXPECT_FALSE(grid->IsMeasureValid());
    grid->UpdateLayout();
    EXPECT_DOUBLE_EQ(first->BoundsInRoot().Y, 5);  // both in row 1 (20 high) now; row 0 is empty
    // Row 0 is now empty and so 0 high, which makes the grid's desired height row 1's 20 alone.
    EXPECT_DOUBLE_EQ(grid->DesiredSize().Height, 20);
}

// ---------------------------------------------------------------------------
// Viewbox

TEST(ViewboxLayoutTest, StretchTableIncludingTheStatusBadgeWrapper) {
    struct Row {
        const char* what;
        xui::Stretch stretch;
        xui::StretchDirection direction;
        double maxHeight;
        xui::Thickness margin;
        Size child;
        Size available;
        Size expected;
        Size expectedScale;
    };
    // A MaxHeight of infinity sets no height limit.
    const double none = kInfinity;
    // The 60x24 badge under a MaxHeight of 15 scales by 15/24 = 0.625, giving 37.5x15. A margin of
    // {0,10,15,0} adds to the desired size but not to the scale: 52.5 by 25. With both directions
    // allowed, 20x10 scales up by 15/10 = 1.5. In 100x80, Uniform takes min(100/20, 80/10) = 5,
    // giving 100x50. UniformToFill takes 8, and its 160x80 is held to the available 100x80. Fill
    // scales each side on its own, by 5 and by 2. An unbounded size and an empty child both keep a
    // scale of 1.
    const Row rows[] = {
        {"badge: uniform, down only, at most 15 high", xui::Stretch::Uniform, xui::StretchDirection::DownOnly, 15, {},
         {60, 24}, {kInfinity, kInfinity}, {37.5, 15}, {0.625, 0.625}},
        {"badge with the right margin of a statuses block", xui::Stretch::Uniform, xui::StretchDirection::DownOnly, 15,
         {0, 10, 15, 0}, {60, 24}, {kInfinity, kInfinity}, {52.5, 25}, {0.625, 0.625}},
        {"a small badge is never scaled up", xui::Stretch::Uniform, xui::StretchDirection::DownOnly, 15, {}, {20, 10},
         {kInfinity, kInfinity}, {20, 10}, {1, 1}},
        {"both directions scale a small child up", xui::Stretch::Uniform, xui::StretchDirection::Both, 15, {}, {20, 10},
         {kInfinity, kInfinity}, {30, 15}, {1.5, 1.5}},
        {"uniform fits the smaller ratio", xui::Stretch::Uniform, xui::StretchDirection::Both, none, {}, {20, 10}, {100, 80},
         {100, 50}, {5, 5}},
        {"uniform to fill takes the larger ratio", xui::Stretch::UniformToFill, xui::StretchDirection::Both, none, {},
         {20, 10}, {100, 80}, {100, 80}, {8, 8}},
        {"fill stretches each side", xui::Stretch::Fill, xui::StretchDirection::Both, none, {}, {20, 10}, {100, 20},
         {100, 20}, {5, 2}},
        {"none keeps the child's size", xui::Stretch::None, xui::StretchDirection::Both, none, {}, {20, 10}, {100, 80},
         {20, 10}, {1, 1}},
        {"unbounded on both sides", xui::Stretch::Uniform, xui::StretchDirection::Both, none, {}, {20, 10},
         {kInfinity, kInfinity}, {20, 10}, {1, 1}},
        {"an empty child", xui::Stretch::Uniform, xui::StretchDirection::Both, 15, {}, {0, 0}, {kInfinity, kInfinity},
         {0, 0}, {1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto box = std::make_shared<xui::Viewbox>();
        box->Stretch(row.stretch);
        box->StretchDirection(row.direction);
        box->MaxHeight(row.maxHeight);
        box->Margin(row.margin);
        auto child = Box(row.child.Width, row.child.Height);
        box->Child(child);
        box->Measure(row.available);
        ExpectSize(box->DesiredSize(), row.expected);
        // The box is arranged at exactly its desired size, margin included. M11 and M22 of
        // ChildTransform are the horizontal and vertical scales.
        box->Arrange(xui::Rect(0, 0, row.expected.Width, row.expected.Height));
        EXPECT_DOUBLE_EQ(box->ChildTransform().M11, row.expectedScale.Width);
        EXPECT_DOUBLE_EQ(box->ChildTransform().M22, row.expectedScale.Height);
    }
}

TEST(ViewboxLayoutTest, TheScaledChildLiesInsideTheBox) {
    auto panel = std::make_shared<xui::StackPanel>();
    panel->Orientation(xui::Orientation::Horizontal);
    auto box = std::make_shared<xui::Viewbox>();
    box->StretchDirection(xui::StretchDirection::DownOnly);
    box->MaxHeight(15);
    box->Margin({0, 0, 15, 0});
    auto badge = std::make_shared<xui::StackPanel>();
    badge->Orientation(xui::Orientation::Horizontal);
    // The badge's natural size is 24 + 36 = 60 by 24, which the default Stretch scales by 15/24 =
    // 0.625.
    badge->Children().Append(Box(24, 24));
    badge->Children().Append(Box(36, 24));
    box->Child(badge);
    panel->Children().Append(box);
    panel->Children().Append(Box(10, 10));
    panel->UpdateLayout();
    // Bounds in root are after scaling: 60 x 0.625 = 37.5 by 24 x 0.625 = 15.
    ExpectRect(badge->BoundsInRoot(), {0, 0, 37.5, 15});
    // The second child starts at 24 x 0.625 = 15 and is 36 x 0.625 = 22.5 wide.
    ExpectRect(badge->Children().GetAt(1)->BoundsInRoot(), {15, 0, 22.5, 15});
    // The next sibling starts after the Viewbox's 37.5 plus its right margin of 15.
    EXPECT_DOUBLE_EQ(panel->Children().GetAt(1)->BoundsInRoot().X, 52.5);
    // Hit testing maps back through the scale.
    auto p = badge->Children().GetAt(1)->PointFromRoot({26.25, 7.5});
    // PointFromRoot undoes the offset and the scale: (26.25 - 15) / 0.625 = 18 and 7.5 / 0.625 =
    // 12, in the child's unscaled coordinates.
    EXPECT_DOUBLE_EQ(p.X, 18);
    EXPECT_DOUBLE_EQ(p.Y, 12);
}

// ---------------------------------------------------------------------------
// TextBlock (headless metrics: 0.5 x size per unit, 1.25 x size per line)

TEST(TextBlockLayoutTest, WrappingAndTrimmingTable) {
    struct Row {
        const char* what;
        xui::hstring text;
        xui::TextWrapping wrapping;
        xui::TextTrimming trimming;
        double fontSize;
        xui::FontWeight weight;
        double availableWidth;
        Size expected;
        std::vector<xui::hstring> lines;
    };
    const auto normal = xui::FontWeights::Normal();
    // A "\r\n" pair counts as one break, and the widest line, "ccc", is 21. The ellipsis is one
    // unit: "Battery l…" is 10 units = 70, and "Battery level…" is 14 units = 98. Bold at 20 px
    // gives 44 where normal weight would give 40. At 10 px each emoji is two units = 10 wide. A
    // width of 15 would fit one unit more, but the pair stays whole, so there are two lines, 25
    // high.
    const Row rows[] = {
        {"one line", u"Battery level low", xui::TextWrapping::NoWrap, xui::TextTrimming::None, 14, normal, kInfinity,
         {119, 17.5}, {u"Battery level low"}},
        {"wraps between words", u"Battery level low", xui::TextWrapping::Wrap, xui::TextTrimming::None, 14, normal, 70,
         {63, 35}, {u"Battery", u"level low"}},
        {"whole words overflow the line", u"Supercalifragilistic x", xui::TextWrapping::WrapWholeWords,
         xui::TextTrimming::None, 14, normal, 70, {70, 35}, {u"Supercalifragilistic", u"x"}},
        {"wrap breaks a long word", u"Supercalifragilistic x", xui::TextWrapping::Wrap, xui::TextTrimming::None, 14,
         normal, 70, {70, 52.5}, {u"Supercalif", u"ragilistic", u"x"}},
        {"explicit line breaks", u"a\nbb\r\nccc", xui::TextWrapping::NoWrap, xui::TextTrimming::None, 14, normal,
         kInfinity, {21, 52.5}, {u"a", u"bb", u"ccc"}},
        {"empty text keeps one line", u"", xui::TextWrapping::Wrap, xui::TextTrimming::None, 14, normal, 100,
         {0, 17.5}, {u""}},
        {"character ellipsis", u"Battery level low", xui::TextWrapping::NoWrap, xui::TextTrimming::CharacterEllipsis,
         14, normal, 70, {70, 17.5}, {u"Battery l\u2026"}},
        {"word ellipsis", u"Battery level low", xui::TextWrapping::NoWrap, xui::TextTrimming::WordEllipsis, 14, normal,
         100, {98, 17.5}, {u"Battery level\u2026"}},
        {"bold text is wider", u"abcd", xui::TextWrapping::NoWrap, xui::TextTrimming::None, 20, xui::FontWeights::Bold(),
         kInfinity, {44, 25}, {u"abcd"}},
        {"a surrogate pair is not split", u"\U0001F600\U0001F600", xui::TextWrapping::Wrap, xui::TextTrimming::None, 10,
         normal, 15, {10, 25}, {u"\U0001F600", u"\U0001F600"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto text = std::make_shared<xui::TextBlock>();
        text->Text(row.text);
        text->TextWrapping(row.wrapping);
        text->TextTrimming(row.trimming);
        text->FontSize(row.fontSize);
        text->FontWeight(row.weight);
        // The height is unbounded, so the desired height is the line count times 1.25 x the font
        // size.
        text->Measure({row.availableWidth, kInfinity});
        ExpectSize(text->DesiredSize(), row.expected);
        text->Arrange(xui::Rect(0, 0, text->DesiredSize().Width, text->DesiredSize().Height));
        std::vector<xui::hstring> lines;
        // The line texts from the latest layout are compared, so trimming shows as the ellipsis at
        // the end of the line.
        for (const auto& line : text->LastLayout().Lines) lines.push_back(line.Text);
        EXPECT_EQ(lines, row.lines);
    }
}

TEST(TextBlockLayoutTest, HugeTextsAreLaidOutWithoutQuadraticWork) {
    // Texts come from the agent, which is not trusted: a 200 000-unit word
    // wrapped at 10 units a line, and a million units trimmed to one line.
    auto wrapped = std::make_shared<xui::TextBlock>();
    // At the default 14 px (as the next test shows, "abcd" measures 28), a width of 70 fits 10
    // units. 200 000 units therefore make 20 000 lines, each 70 wide.
    wrapped->Text(xui::hstring(200000, u'w'));
    wrapped->TextWrapping(xui::TextWrapping::Wrap);
    wrapped->Measure({70, kInfinity});
    EXPECT_EQ(wrapped->LastLayout().Lines.size(), 20000u);
    EXPECT_DOUBLE_EQ(wrapped->DesiredSize().Width, 70);

    auto trimmed = std::make_shared<xui::TextBlock>();
    xui::hstring words;
    // 100 000 repeats of the 10-unit "word word " make one million units.
    for (int i = 0; i < 100000; ++i) words += u"word word ";
    trimmed->Text(words);
    trimmed->TextTrimming(xui::TextTrimming::WordEllipsis);
    trimmed->Measure({70, kInfinity});
    ASSERT_EQ(trimmed->LastLayout().Lines.size(), 1u);
    // 70 holds 10 units: "word word" is 9, and the ellipsis is the tenth.
    EXPECT_EQ(trimmed->LastLayout().Lines[0].Text, u"word word\u2026");

    auto spaced = std::make_shared<xui::TextBlock>();
    spaced->Text(words);
    spaced->TextWrapping(xui::TextWrapping::WrapWholeWords);
    spaced->Measure({70, kInfinity});
    // "word word" (9 units) fits on a line, and one more word would need 14. Each repeat therefore
    // becomes its own line: 100 000 lines.
    EXPECT_EQ(spaced->LastLayout().Lines.size(), 100000u);
}

TEST(TextBlockLayoutTest, FontSizeIsInheritedFromTheEnclosingControl) {
    auto control = std::make_shared<xui::UserControl>();
    auto text = std::make_shared<xui::TextBlock>();
    text->Text(u"abcd");
    control->Content(text);
    control->UpdateLayout();
    // At the default 14 px: 4 units x 7 = 28.
    EXPECT_DOUBLE_EQ(text->DesiredSize().Width, 28);
    control->FontSize(20);
    // The text inherits FontSize, so setting it on the enclosing control invalidates the text's
    // measure.
    EXPECT_FALSE(text->IsMeasureValid());
    control->UpdateLayout();
    // 4 units x 0.5 x 20 = 40.
    EXPECT_DOUBLE_EQ(text->DesiredSize().Width, 40);
    text->FontSize(10);  // its own value wins
    control->UpdateLayout();
    // 4 units x 0.5 x 10 = 20. Only the text's own value is used, not the control's 20.
    EXPECT_DOUBLE_EQ(text->DesiredSize().Width, 20);
}

// ---------------------------------------------------------------------------
// FrameworkElement sizing

TEST(FrameworkElementLayoutTest, AlignmentAndSizeConstraintsInASlot) {
    using HA = xui::HorizontalAlignment;
    using VA = xui::VerticalAlignment;
    struct Row {
        const char* what;
        HA h;
        VA v;
        double width, height, maxWidth;
        xui::Thickness margin;
        xui::Rect expected;
    };
    // A NaN Width or Height leaves the element with no explicit size, so Stretch sizes it to the
    // slot.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The slot is 100x100. Centre gives (100-20)/2 = 40 and (100-10)/2 = 45. Right and bottom give
    // 100-20 = 80 and 100-10 = 90. Stretch with a fixed width of 20 centres at 40. A margin of
    // {5,6,7,8} under Stretch gives 100-5-7 = 88 by 100-6-8 = 86 at (5,6). A MaxWidth of 30 under
    // Stretch caps the width and centres it at (100-30)/2 = 35.
    const Row rows[] = {
        {"left top", HA::Left, VA::Top, 20, 10, kInfinity, {}, {0, 0, 20, 10}},
        {"centre", HA::Center, VA::Center, 20, 10, kInfinity, {}, {40, 45, 20, 10}},
        {"right bottom", HA::Right, VA::Bottom, 20, 10, kInfinity, {}, {80, 90, 20, 10}},
        {"stretch fills the slot", HA::Stretch, VA::Stretch, nan, nan, kInfinity, {}, {0, 0, 100, 100}},
        {"stretch with a fixed size centres", HA::Stretch, VA::Top, 20, 10, kInfinity, {}, {40, 0, 20, 10}},
        {"margins shrink the slot", HA::Left, VA::Top, 20, 10, kInfinity, {5, 6, 7, 8}, {5, 6, 20, 10}},
        {"stretch with a margin", HA::Stretch, VA::Stretch, nan, nan, kInfinity, {5, 6, 7, 8}, {5, 6, 88, 86}},
        {"maximum width under stretch", HA::Stretch, VA::Stretch, nan, nan, 30, {}, {35, 0, 30, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A root Border holding one child, measured and arranged at 100x100, so the child's slot
        // is the whole root less its margin.
        auto root = std::make_shared<xui::Border>();
        auto e = std::make_shared<xui::Border>();
        e->HorizontalAlignment(row.h);
        e->VerticalAlignment(row.v);
        e->Width(row.width);
        e->Height(row.height);
        e->MaxWidth(row.maxWidth);
        e->Margin(row.margin);
        root->Child(e);
        root->Measure({100, 100});
        root->Arrange(xui::Rect(0, 0, 100, 100));
        ExpectRect(e->BoundsInRoot(), row.expected);
        // ActualWidth equals the arranged width in every row.
        EXPECT_DOUBLE_EQ(e->ActualWidth(), row.expected.Width);
    }
}

TEST(FrameworkElementLayoutTest, CollapsedElementsMeasureToNothingAndComeBack) {
    auto panel = std::make_shared<xui::StackPanel>();
    auto a = Box(10, 10);
    panel->Children().Append(a);
    panel->Children().Append(Box(20, 20));
    panel->UpdateLayout();
    // Vertical stack: the width is max(10,20) = 20 and the height 10 + 20 = 30.
    ExpectSize(panel->DesiredSize(), {20, 30});
    a->Visibility(xui::Visibility::Collapsed);
    panel->UpdateLayout();
    // Collapsing zeroes the child's own desired size, not just its place in the panel.
    ExpectSize(a->DesiredSize(), {0, 0});
    ExpectSize(panel->DesiredSize(), {20, 20});
    a->Visibility(xui::Visibility::Visible);
    panel->UpdateLayout();
    // Making it visible again restores 30 with nothing else changed.
    ExpectSize(panel->DesiredSize(), {20, 30});
}

// An element measured by someone else than its parent outside a layout
// pass (a window measuring its content to size itself) may change its size:
// the parent measures it again with its own constraint, and lays the
// elements after it out for the size that holds.
TEST(FrameworkElementLayoutTest, AMeasureFromOutsideTheLayoutMakesTheParentMeasureAgain) {
    auto panel = std::make_shared<xui::StackPanel>();
    // At a width of 200 the 126-pixel text fits on one line during the panel's own layout.
    panel->Width(200);
    auto text = std::make_shared<xui::TextBlock>();
    text->Text(u"one two three four");  // 126 px on one line at 14 px
    text->TextWrapping(xui::TextWrapping::Wrap);
    auto below = Box(10, 10);
    panel->Children().Append(text);
    panel->Children().Append(below);
    panel->UpdateLayout();
    const double line = text->DesiredSize().Height;
    ASSERT_DOUBLE_EQ(below->BoundsInRoot().Y, line);

    // A measure from outside at a width of 40 gives more than two lines. The panel is then flagged
    // for layout even though nothing in it changed.
    text->Measure(Size{40, kInfinity});  // three lines
    ASSERT_GT(text->DesiredSize().Height, 2 * line);
    EXPECT_TRUE(panel->NeedsLayout());
    panel->UpdateLayout();
    // The panel measures the text again at its own 200 width. The text is back to one line, and
    // the box below stays at one line's height.
    EXPECT_DOUBLE_EQ(text->DesiredSize().Height, line);
    EXPECT_DOUBLE_EQ(text->ActualHeight(), line);
    EXPECT_DOUBLE_EQ(below->BoundsInRoot().Y, line);
    // A measure from outside that keeps its size leaves the parent alone.
    text->Measure(Size{300, kInfinity});
    EXPECT_TRUE(panel->IsMeasureValid());
}

// ---------------------------------------------------------------------------
// SizeChanged

TEST(SizeChangedTest, RaisedExactlyOncePerChangedArrange) {
    auto root = std::make_shared<xui::StackPanel>();
    auto child = Box(50, 10);
    root->Children().Append(child);
    // Each event's previous and new size is recorded as a pair.
    std::vector<std::pair<Size, Size>> rootChanges, childChanges;
    root->SizeChanged([&](const auto&, const xui::SizeChangedEventArgs& e) { rootChanges.push_back({e.PreviousSize(), e.NewSize()}); });
    child->SizeChanged([&](const auto&, const xui::SizeChangedEventArgs& e) { childChanges.push_back({e.PreviousSize(), e.NewSize()}); });

    // The first layout takes the child from 0x0 to 50x10 and raises the event once for each
    // element.
    root->UpdateLayout();
    ASSERT_EQ(childChanges.size(), 1u);
    ExpectSize(childChanges[0].first, {0, 0});
    ExpectSize(childChanges[0].second, {50, 10});
    ASSERT_EQ(rootChanges.size(), 1u);

    root->UpdateLayout();                        // nothing dirty
    root->Arrange(root->PreviousFinalRect());    // the same arrange again
    root->InvalidateArrange();
    root->UpdateLayout();                        // a new arrange of the same size
    // None of the three steps above changes a size, so both counts stay at 1.
    EXPECT_EQ(childChanges.size(), 1u);
    EXPECT_EQ(rootChanges.size(), 1u);

    child->Width(60);
    root->UpdateLayout();
    ASSERT_EQ(childChanges.size(), 2u);
    // From 50x10 to 60x10.
    ExpectSize(childChanges[1].first, {50, 10});
    ExpectSize(childChanges[1].second, {60, 10});
    EXPECT_EQ(rootChanges.size(), 2u);  // the root sizes to its content

    // Two arranges in a row before the events are raised give one event
    // with the latest size.
    root->Measure({kInfinity, kInfinity});
    // The root is measured without an arrange, and then the child is measured and arranged
    // directly, outside UpdateLayout.
    child->Width(70);
    child->Measure({kInfinity, kInfinity});
    child->Arrange(xui::Rect(0, 0, 70, 10));
    // The direct arrange at 70x10 brings the count to 3.
    EXPECT_EQ(childChanges.size(), 3u);
    child->Arrange(xui::Rect(0, 0, 70, 10));
    // Arranging at the same rect again raises no further event.
    EXPECT_EQ(childChanges.size(), 3u);
}

TEST(SizeChangedTest, AHandlerThatResizesChildrenConverges) {
    // A slider control's layout: the panel's width drives its children's
    // widths from inside SizeChanged.
    auto root = std::make_shared<xui::Border>();
    // The horizontal panel has no Width. Inside the root Border it is arranged to the Border's
    // width of 350.
    auto panel = std::make_shared<xui::StackPanel>();
    panel->Orientation(xui::Orientation::Horizontal);
    auto slider = Box(10, 20);
    auto value = Box(10, 20);
    panel->Children().Append(slider);
    panel->Children().Append(value);
    root->Child(panel);
    int calls = 0;
    // The handler sizes the children from the panel's ActualWidth: 350 x 0.84 = 294 and 350 x 0.15
    // = 52.5, together 346.5. Their new widths do not change the panel's arranged 350, so the
    // handler runs only once and the next pass settles.
    panel->SizeChanged([&](const auto&, const auto&) {
        ++calls;
        slider->Width(panel->ActualWidth() * 0.84);
        value->Width(panel->ActualWidth() * 0.15);
    });
    root->Measure({350, 100});
    root->Arrange(xui::Rect(0, 0, 350, 100));
    // After the manual Measure and Arrange, this call does the work the handler invalidated.
    root->UpdateLayout();
    EXPECT_FALSE(root->NeedsLayout());
    EXPECT_DOUBLE_EQ(slider->ActualWidth(), 350 * 0.84);
    EXPECT_DOUBLE_EQ(value->ActualWidth(), 350 * 0.15);
    EXPECT_EQ(calls, 1);
}

TEST(SizeChangedTest, ATreeThatNeverSettlesIsLeftAfterABoundedNumberOfPasses) {
    auto root = std::make_shared<xui::StackPanel>();
    auto child = Box(10, 10);
    root->Children().Append(child);
    int calls = 0;
    // Each call flips the width between 10 and 20. Every arrange therefore changes the size and
    // raises SizeChanged again, and layout never settles.
    child->SizeChanged([&](const auto&, const auto&) {
        ++calls;
        child->Width(child->ActualWidth() == 10 ? 20 : 10);
    });
    root->UpdateLayout();  // returns, with a warning in the log
    // UpdateLayout gives up with the tree still dirty, and the handler runs at most 64 times.
    EXPECT_TRUE(root->NeedsLayout());
    EXPECT_LE(calls, 64);

    // The same oscillation driven from inside the handler itself.
    auto nested = std::make_shared<xui::StackPanel>();
    auto inner = Box(10, 10);
    nested->Children().Append(inner);
    int nestedCalls = 0;
    // This handler re-enters UpdateLayout on its own tree. The test asks only that the outer call
    // returns after the handler has run.
    inner->SizeChanged([&](const auto&, const auto&) {
        ++nestedCalls;
        inner->Width(inner->ActualWidth() == 10 ? 20 : 10);
        nested->UpdateLayout();
    });
    nested->UpdateLayout();
    EXPECT_GT(nestedCalls, 0);
}

// ---------------------------------------------------------------------------
// Incremental layout

TEST(IncrementalLayoutTest, ATextChangeReMeasuresOnlyItsPath) {
    auto root = std::make_shared<xui::StackPanel>();
    root->Width(350);
    std::vector<std::shared_ptr<xui::TextBlock>> texts;
    // Ten horizontal rows of five texts each, so text i of row r is texts[r * 5 + i].
    for (int row = 0; row < 10; ++row) {
        auto line = std::make_shared<xui::StackPanel>();
        line->Orientation(xui::Orientation::Horizontal);
        for (int i = 0; i < 5; ++i) {
            auto t = std::make_shared<xui::TextBlock>();
            // "12%" is 3 units, so 21 wide at the default 14 px.
            t->Text(u"12%");
            line->Children().Append(t);
            texts.push_back(t);
        }
        root->Children().Append(line);
    }
    root->UpdateLayout();
    // The counters are reset so that only the next UpdateLayout's work is counted.
    xui::ResetLayoutStatistics();
    // texts[17] is row 3, position 2. "100%" is 4 units, so 28 wide.
    texts[3 * 5 + 2]->Text(u"100%");
    root->UpdateLayout();
    const auto& stats = xui::GetLayoutStatistics();
    EXPECT_EQ(stats.MeasureOverrides, 3u);  // the text, its row, the root
    // The root re-arranges its rows (only the changed row for real), the row
    // re-arranges its texts: those at and after the change move.
    EXPECT_EQ(stats.ArrangeOverrides, 1u + 1u + 3u);
    EXPECT_DOUBLE_EQ(texts[17]->DesiredSize().Width, 28);
    // texts[18] follows two 21-wide texts and the 28-wide one: 42 + 28 = 70.
    EXPECT_DOUBLE_EQ(texts[18]->BoundsInRoot().X, 21 * 2 + 28);

    // A text in a grid's auto column can grow again after the column was
    // sized to it.
    auto header = MakeGrid({{1, xui::GridUnitType::Star}, xui::GridLengthHelper::Auto()}, {}, {});
    auto value = std::make_shared<xui::TextBlock>();
    value->Text(u"12%");
    xui::Grid::SetColumn(value, 1);
    header->Children().Append(value);
    root->Children().Append(header);
    root->UpdateLayout();
    // The auto column is sized to "12%": 21.
    EXPECT_DOUBLE_EQ(header->ColumnDefinitions().GetAt(1)->ActualWidth(), 21);
    value->Text(u"100%");
    root->UpdateLayout();
    EXPECT_DOUBLE_EQ(header->ColumnDefinitions().GetAt(1)->ActualWidth(), 28);
    // The star column takes the rest, putting the auto column at the right: 350 - 28 = 322.
    EXPECT_DOUBLE_EQ(value->BoundsInRoot().X, 350 - 28);

    // A change that keeps the text's size re-measures the text alone.
    xui::ResetLayoutStatistics();
    // texts[40] is row 8, position 0. "34%" is also 3 units, so the text's desired size stays 21
    // and nothing above it is measured or arranged again.
    texts[40]->Text(u"34%");
    root->UpdateLayout();
    EXPECT_EQ(stats.MeasureOverrides, 1u);
    EXPECT_EQ(stats.ArrangeOverrides, 1u);
}

}  // namespace
