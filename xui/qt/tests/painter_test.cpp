// The drawing context on QPainter, painted into images and checked at a few
// points: primitives, nesting of transform, clip and opacity, text placed and
// aligned by the Qt text engine, the speaker glyphs, and input that makes no
// sense drawn as nothing.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

#include "painter_context.h"
#include "support/screens.h"
#include "text_engine.h"

namespace xui::qt {
namespace {

using testing::Near;
using testing::SaveScreen;

// The background colour; any pixel left untouched reads as this value.
const QColor kWhite(255, 255, 255);

// Fills the canvas white before drawing, so checks can compare against kWhite.
QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(kWhite);
    return image;
}

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// The bounding box of the pixels darker than `limit` inside `area`.
QRect DarkBox(const QImage& image, QRect area, int limit = 160) {
    // A default QRect is null, and uniting it with each dark 1x1 pixel grows it. If no pixel is
    // dark enough, it stays empty, which the tests assert against.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).lightness() < limit) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

TEST(QtPainterContext, PrimitivesLandWhereTheyWereAsked) {
    QtTextEngine engine;
    QImage image = Canvas(200, 130);
    {
        QPainter painter(&image);
        QPainterContext context(painter, engine);
        // Color lists alpha first, as the checks show: {255, 220, 0, 0} reads back as opaque red
        // 220.
        context.FillRectangle(Rect(10, 10, 40, 20), CornerRadius{}, Color{255, 220, 0, 0});
        context.FillRectangle(Rect(60, 10, 40, 40), CornerRadius{8, 8, 8, 8}, Color{255, 0, 0, 220});
        context.StrokeRectangle(Rect(110, 10, 40, 40), CornerRadius{}, Color{255, 0, 160, 0}, 2);
        // Only the first radius is nonzero, and the checks show it is the top-left corner that
        // gets rounded.
        context.FillRectangle(Rect(160, 10, 30, 30), CornerRadius{15, 0, 0, 0}, Color{255, 0, 0, 0});
        context.FillEllipse(Rect(10, 60, 40, 40), Color{255, 0, 0, 0});
        context.StrokeEllipse(Rect(60, 60, 40, 40), Color{255, 0, 0, 0}, 3);
        context.DrawLine(Point{10, 115}, Point{190, 115}, Color{255, 0, 0, 0}, 1);
        context.DrawLine(Point{110, 60}, Point{150, 100}, Color{255, 0, 0, 0}, 2);
    }
    SaveScreen(image, "painter-primitives");

    EXPECT_TRUE(Near(At(image, 30, 20), QColor(220, 0, 0)));
    EXPECT_TRUE(Near(At(image, 5, 5), kWhite));
    // A rounded corner leaves the corner pixel out, the middle in.
    EXPECT_TRUE(Near(At(image, 60, 10), kWhite));
    EXPECT_TRUE(Near(At(image, 80, 30), QColor(0, 0, 220)));
    // x 99 is the last column of the 60..100 rectangle; at mid-height its edge is straight.
    EXPECT_TRUE(Near(At(image, 99, 30), QColor(0, 0, 220)));
    // A stroke lies inside its rectangle.
    EXPECT_TRUE(Near(At(image, 110, 30), QColor(0, 160, 0)));
    // A 2 px stroke covers columns 110 and 111. Column 109 stays white, and the middle at 130 is
    // not filled.
    EXPECT_TRUE(Near(At(image, 111, 30), QColor(0, 160, 0)));
    EXPECT_TRUE(Near(At(image, 109, 30), kWhite));
    EXPECT_TRUE(Near(At(image, 130, 30), kWhite));
    // One rounded corner only.
    EXPECT_TRUE(Near(At(image, 160, 10), kWhite));
    // The top-right and bottom-left corners of the 160..190 square stay square.
    EXPECT_TRUE(Near(At(image, 189, 10), QColor(0, 0, 0)));
    EXPECT_TRUE(Near(At(image, 160, 39), QColor(0, 0, 0)));
    // Ellipses.
    EXPECT_TRUE(Near(At(image, 30, 80), QColor(0, 0, 0)));
    // (11,61) is inside the ellipse's bounding box but outside the circle.
    EXPECT_TRUE(Near(At(image, 11, 61), kWhite));
    EXPECT_TRUE(Near(At(image, 80, 80), kWhite));
    // x 61 lies on the 3 px outline; the tolerance of 60 allows for antialiasing.
    EXPECT_TRUE(Near(At(image, 61, 80), QColor(0, 0, 0), 60));
    // A 1 px straight line is one crisp row of pixels.
    EXPECT_TRUE(Near(At(image, 100, 115), QColor(0, 0, 0)));
    // The rows directly above and below stay white, so the line fills exactly pixel row 115.
    EXPECT_TRUE(Near(At(image, 100, 114), kWhite));
    EXPECT_TRUE(Near(At(image, 100, 116), kWhite));
    // A slanted line goes through its middle.
    EXPECT_LT(At(image, 130, 80).lightness(), 120);
}

TEST(QtPainterContext, TransformClipAndOpacityNestAndUnwind) {
    QtTextEngine engine;
    QImage image = Canvas(200, 100);
    {
        QPainter painter(&image);
        QPainterContext context(painter, engine);
        // Everything drawn until the matching pop is shifted by (100,10).
        context.PushTransform(Matrix::Translation(100, 10));
        context.PushClip(Rect(0, 0, 20, 20));
        // A 50x50 fill is clipped to 20x20: pixels 100..120 by 10..30 turn black, and (125,15)
        // stays white.
        context.FillRectangle(Rect(0, 0, 50, 50), CornerRadius{}, Color{255, 0, 0, 0});
        context.PopClip();
        // Half opacity over white gives about 127. The nested 0.5 multiplies to 0.25, giving about
        // 191.
        context.PushOpacity(0.5);
        context.FillRectangle(Rect(0, 60, 20, 20), CornerRadius{}, Color{255, 0, 0, 0});
        context.PushOpacity(0.5);
        context.FillRectangle(Rect(40, 60, 20, 20), CornerRadius{}, Color{255, 0, 0, 0});
        context.PopOpacity();
        context.PopOpacity();
        // Composed with the outer translation, as the check shows: x 30..40 doubles to 60..80 and
        // shifts to 160..180, and y 0..10 becomes 10..30.
        context.PushTransform(Matrix{2, 2, 0, 0});
        context.FillRectangle(Rect(30, 0, 10, 10), CornerRadius{}, Color{255, 0, 0, 200});
        context.PopTransform();
        context.PopTransform();
        // Pops without pushes are ignored; the painter stays balanced.
        context.PopClip();
        context.PopTransform();
        // Drawn after the unmatched pops; landing at the origin shows they changed nothing.
        context.FillRectangle(Rect(0, 0, 10, 10), CornerRadius{}, Color{255, 0, 200, 0});
        // Left pushed: the context unwinds them when it goes.
        context.PushClip(Rect(0, 0, 1, 1));
    }
    SaveScreen(image, "painter-nesting");
    EXPECT_TRUE(Near(At(image, 105, 15), QColor(0, 0, 0)));
    EXPECT_TRUE(Near(At(image, 125, 15), kWhite));  // clipped
    EXPECT_TRUE(Near(At(image, 110, 80), QColor(127, 127, 127), 8));
    EXPECT_TRUE(Near(At(image, 150, 80), QColor(191, 191, 191), 8));
    EXPECT_TRUE(Near(At(image, 175, 25), QColor(0, 0, 200)));  // (30..40)*2 + 100
    EXPECT_TRUE(Near(At(image, 5, 5), QColor(0, 200, 0)));       // back at the origin
    QPainter after(&image);
    EXPECT_FALSE(after.hasClipping());
}

TEST(QtPainterContext, TextIsPlacedAndAlignedInItsBounds) {
    QtTextEngine engine;
    QImage image = Canvas(300, 120);
    TextFormat left;
    left.Font.Size = 16;
    TextFormat centered = left;
    centered.Alignment = TextAlignment::Center;
    TextFormat right = left;
    right.Alignment = TextAlignment::Right;
    {
        QPainter painter(&image);
        QPainterContext context(painter, engine);
        // The same word in three 280-wide boxes at y 5, 45 and 85, differing only in alignment.
        context.DrawText(u"Headset", Rect(10, 5, 280, 30), left, Color{255, 0, 0, 0});
        context.DrawText(u"Headset", Rect(10, 45, 280, 30), centered, Color{255, 0, 0, 0});
        context.DrawText(u"Headset", Rect(10, 85, 280, 30), right, Color{255, 0, 0, 0});
    }
    SaveScreen(image, "painter-text");
    // The engine's measured width is compared with the width of the ink actually drawn.
    const double width = engine.MeasureWidth(u"Headset", left.Font);
    ASSERT_GT(width, 30);
    // Each 40-row band holds one of the three lines.
    const QRect l = DarkBox(image, QRect(0, 0, 300, 40));
    const QRect c = DarkBox(image, QRect(0, 40, 300, 40));
    const QRect r = DarkBox(image, QRect(0, 80, 300, 40));
    ASSERT_FALSE(l.isEmpty());
    ASSERT_FALSE(c.isEmpty());
    ASSERT_FALSE(r.isEmpty());
    EXPECT_NEAR(l.left(), 10, 3);
    EXPECT_NEAR(l.width(), width, 4);
    // The box spans x 10..290, so centred text has its middle near 150 and right-aligned text ends
    // near 290.
    EXPECT_NEAR(c.center().x(), 150, 3);
    EXPECT_NEAR(r.right(), 290, 3);
    // The text sits inside its line: below the top, above the line's end.
    EXPECT_GE(l.top(), 5);
    EXPECT_LE(l.bottom(), 5 + engine.LineHeight(left.Font));
}

TEST(QtPainterContext, TheSpeakerGlyphsAreDrawnAsShapes) {
    QtTextEngine engine;
    QImage image = Canvas(140, 60);
    TextFormat format;
    format.Font.Size = 40;
    {
        QPainter painter(&image);
        QPainterContext context(painter, engine);
        // The first code point is treated below as the speaker, the second as the muted speaker.
        context.DrawText(u"\uE767", Rect(10, 5, 50, 50), format, Color{255, 0, 0, 0});
        context.DrawText(u"\uE74F", Rect(80, 5, 50, 50), format, Color{255, 0, 0, 0});
    }
    SaveScreen(image, "painter-speakers");
    // One em wide each, as the symbol font's glyphs are.
    EXPECT_DOUBLE_EQ(engine.MeasureWidth(u"\uE767", format.Font), 40.0);
    EXPECT_DOUBLE_EQ(engine.MeasureWidth(u"A\uE74FA", format.Font),
                     40.0 + 2 * engine.MeasureWidth(u"A", format.Font));
    const QRect speaker = DarkBox(image, QRect(0, 0, 70, 60));
    const QRect muted = DarkBox(image, QRect(70, 0, 70, 60));
    ASSERT_FALSE(speaker.isEmpty());
    ASSERT_FALSE(muted.isEmpty());
    EXPECT_GE(speaker.width(), 28);
    EXPECT_GE(muted.width(), 28);
    // The cone is solid at its middle; the muted one has a cross where the
    // other has its waves.
    const int middle = speaker.center().y();
    // Offset 16 inside each 40 px square is the cone's middle; lightness under 80 means nearly
    // black.
    EXPECT_LT(At(image, 10 + 16, middle).lightness(), 80);
    EXPECT_LT(At(image, 80 + 16, middle).lightness(), 80);
    // 40 px squares at x 10 and 80: the outer wave's apex
    // (0.83 em) and the cross's centre (0.77 em).
    EXPECT_LT(At(image, 10 + 33, middle).lightness(), 120);
    EXPECT_LT(At(image, 80 + 31, middle).lightness(), 120);
    // Compares the two glyphs pixel by pixel over offsets 20..40 and rows 5..45. More than 40
    // pixels that differ in lightness by over 100 show the right-hand parts are different shapes.
    int differing = 0;
    for (int y = 5; y < 45; ++y) {
        for (int x = 20; x < 40; ++x) {
            if (std::abs(At(image, 10 + x, y).lightness() - At(image, 80 + x, y).lightness()) > 100) ++differing;
        }
    }
    EXPECT_GT(differing, 40);
}

TEST(QtPainterContext, NonsenseGeometryDrawsNothing) {
    QtTextEngine engine;
    QImage image = Canvas(50, 50);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    {
        QPainter painter(&image);
        QPainterContext context(painter, engine);
        const Color black{255, 0, 0, 0};
        // NaN, infinite and negative sizes, broken radii, a NaN stroke width and a NaN transform
        // and opacity must each leave the canvas untouched.
        context.FillRectangle(Rect(nan, 0, 10, 10), CornerRadius{}, black);
        context.FillRectangle(Rect(0, 0, inf, 10), CornerRadius{}, black);
        context.FillRectangle(Rect(0, 0, -10, 10), CornerRadius{}, black);
        context.FillRectangle(Rect(0, 0, 10, 10), CornerRadius{nan, -5, inf, 1e300}, Color{0, 0, 0, 0});
        context.StrokeRectangle(Rect(0, 0, 10, 10), CornerRadius{}, black, nan);
        context.FillEllipse(Rect(0, 0, nan, 5), black);
        context.DrawLine(Point{nan, 0}, Point{10, 10}, black, 1);
        context.DrawText(u"x", Rect(nan, 0, 10, 10), TextFormat{}, black);
        context.PushTransform(Matrix{nan, 1, 0, 0});
        context.PopTransform();
        context.PushOpacity(nan);
        context.PopOpacity();
    }
    // All 2500 pixels must still be white. The assert stops at the first one that differs and
    // prints its coordinates.
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) ASSERT_TRUE(Near(At(image, x, y), kWhite)) << x << "," << y;
    }
}

TEST(QtTextEngine, MeasuresWithTheUiFont) {
    QtTextEngine engine;
    // An empty family name would mean no UI font was found.
    EXPECT_FALSE(engine.UiFamily().isEmpty());
    FontSpec normal;
    normal.Size = 14;
    FontSpec bold = normal;
    bold.Weight = FontWeights::Bold();
    FontSpec large = normal;
    large.Size = 28;

    const double w = engine.MeasureWidth(u"Volume", normal);
    EXPECT_GT(w, 20);
    EXPECT_GT(engine.MeasureWidth(u"Volume 100 %", normal), w);
    EXPECT_GE(engine.MeasureWidth(u"Volume", bold), w);
    // Doubling the size should roughly double the width, within 25 %.
    EXPECT_NEAR(engine.MeasureWidth(u"Volume", large), 2 * w, 0.25 * w);
    EXPECT_DOUBLE_EQ(engine.MeasureWidth(u"", normal), 0.0);
    // Asked again, the same answer (from the cache).
    EXPECT_DOUBLE_EQ(engine.MeasureWidth(u"Volume", normal), w);

    const double line = engine.LineHeight(normal);
    // The line height lies between one and 1.6 times the font size, and the baseline falls in the
    // lower half of the line.
    EXPECT_GE(line, 14);
    EXPECT_LE(line, 14 * 1.6);
    EXPECT_GT(engine.Baseline(normal), 0.5 * line);
    EXPECT_LT(engine.Baseline(normal), line);
    // Sizes that make no sense fall back to the default size.
    FontSpec broken;
    broken.Size = std::numeric_limits<double>::quiet_NaN();
    // A NaN size gives exactly the line height of a default FontSpec.
    EXPECT_DOUBLE_EQ(engine.LineHeight(broken), engine.LineHeight(FontSpec{}));
}

TEST(QtTextEngine, WrapsAndTrimsWithItsOwnMetrics) {
    QtTextEngine engine;
    TextFormat wrap;
    wrap.Font.Size = 14;
    wrap.Wrapping = TextWrapping::Wrap;
    const std::u16string text = u"The quick brown fox jumps over the lazy dog";
    const double full = engine.MeasureWidth(text, wrap.Font);
    // The limit is the full width divided by 2.5, so the text needs at least three lines. Each
    // line must fit within the limit, with 0.01 allowed for rounding.
    const TextLayoutResult wrapped = engine.Layout(text, wrap, full / 2.5);
    EXPECT_GE(wrapped.Lines.size(), 3u);
    for (const TextLine& line : wrapped.Lines) EXPECT_LE(line.Width, full / 2.5 + 0.01);
    EXPECT_DOUBLE_EQ(wrapped.LineHeight, engine.LineHeight(wrap.Font));

    TextFormat trim = wrap;
    trim.Wrapping = TextWrapping::NoWrap;
    // With no wrapping and an ellipsis at half the width, the result is one line that ends in
    // U+2026 and still fits.
    trim.Trimming = TextTrimming::CharacterEllipsis;
    const TextLayoutResult trimmed = engine.Layout(text, trim, full / 2);
    ASSERT_EQ(trimmed.Lines.size(), 1u);
    EXPECT_EQ(trimmed.Lines[0].Text.back(), u'\u2026');
    EXPECT_LE(trimmed.Lines[0].Width, full / 2 + 0.01);
}

}  // namespace
}  // namespace xui::qt
