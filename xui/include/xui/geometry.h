/*
 * Holds the plain value types used by layout and drawing: points, sizes, rectangles, thicknesses,
 * corner radii, colours, grid lengths and a scale-and-translate matrix. Rect treats its area as
 * half-open and treats any side that is not positive as empty, and Union, Intersect and Intersects
 * all build on that rule. Matrix maps points and rectangles and can be composed and inverted
 * without any shear or rotation terms. The macro lines at the end pair each type with a runtime
 * class name.
 */
#pragma once

// Value types of layout and drawing. All lengths are device-independent
// pixels (1/96 inch) as doubles.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "xui/object.h"

namespace xui {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Point {
    double X = 0;
    double Y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double Width = 0;
    double Height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double X = 0;
    double Y = 0;
    double Width = 0;
    double Height = 0;

    Rect() = default;
    Rect(double x, double y, double width, double height) : X(x), Y(y), Width(width), Height(height) {}
    Rect(Point origin, Size size) : X(origin.X), Y(origin.Y), Width(size.Width), Height(size.Height) {}

    double Left() const noexcept { return X; }
    double Top() const noexcept { return Y; }
    double Right() const noexcept { return X + Width; }
    double Bottom() const noexcept { return Y + Height; }
    // The negated comparisons make a zero, negative or NaN width or height count as empty, so
    // Rect(0, 0, 0, 5) is empty.
    bool IsEmpty() const noexcept { return !(Width > 0) || !(Height > 0); }
    // The left and top edges are inside and the right and bottom edges are outside, so Rect(0, 0,
    // 10, 10) contains (0, 0) but not (10, 5).
    bool Contains(Point p) const noexcept { return p.X >= X && p.Y >= Y && p.X < Right() && p.Y < Bottom(); }
    bool Intersects(const Rect& o) const noexcept {
        // An empty rectangle never intersects anything, and because the tests are strict,
        // rectangles that only share an edge (one's Right equals the other's X) do not intersect.
        return !IsEmpty() && !o.IsEmpty() && o.X < Right() && X < o.Right() && o.Y < Bottom() && Y < o.Bottom();
    }
    // The smallest rectangle holding both; an empty side is ignored.
    Rect Union(const Rect& o) const noexcept {
        if (IsEmpty()) return o;
        if (o.IsEmpty()) return *this;
        // For example, (0, 0, 10, 10) and (20, 5, 5, 5) give l = 0 and t = 0, right 25 and bottom
        // 10, so the result is (0, 0, 25, 10).
        double l = std::min(X, o.X), t = std::min(Y, o.Y);
        return Rect(l, t, std::max(Right(), o.Right()) - l, std::max(Bottom(), o.Bottom()) - t);
    }
    // The common part, or an empty rectangle.
    Rect Intersect(const Rect& o) const noexcept {
        double l = std::max(X, o.X), t = std::max(Y, o.Y);
        double r = std::min(Right(), o.Right()), b = std::min(Bottom(), o.Bottom());
        // Rectangles that do not overlap, or only touch, give r <= l or b <= t and fall to the
        // default empty Rect; a NaN edge does the same.
        if (!(r > l) || !(b > t)) return Rect();
        return Rect(l, t, r - l, b - t);
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Thickness {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    friend bool operator==(const Thickness&, const Thickness&) = default;
};

struct ThicknessHelper {
    static constexpr Thickness FromUniformLength(double length) { return {length, length, length, length}; }
    static constexpr Thickness FromLengths(double left, double top, double right, double bottom) {
        return {left, top, right, bottom};
    }
};

struct CornerRadius {
    double TopLeft = 0;
    double TopRight = 0;
    double BottomRight = 0;
    double BottomLeft = 0;
    friend bool operator==(const CornerRadius&, const CornerRadius&) = default;
};

// A colour with straight (not premultiplied) alpha.
struct Color {
    std::uint8_t A = 0;
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct ColorHelper {
    static constexpr Color FromArgb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {a, r, g, b}; }
};

namespace Colors {
// Equality compares all four channels, so this colour differs from a zero-alpha black even though
// both draw nothing.
inline constexpr Color Transparent{0, 255, 255, 255};
inline constexpr Color Black{255, 0, 0, 0};
inline constexpr Color White{255, 255, 255, 255};
}  // namespace Colors

enum class GridUnitType : std::int32_t { Auto = 0, Pixel = 1, Star = 2 };

struct GridLength {
    // A default-built GridLength is one star.
    double Value = 1;
    xui::GridUnitType GridUnitType = xui::GridUnitType::Star;
    friend bool operator==(const GridLength&, const GridLength&) = default;
};

struct GridLengthHelper {
    static GridLength Auto() { return {1, GridUnitType::Auto}; }
    static GridLength FromPixels(double pixels) { return {pixels, GridUnitType::Pixel}; }
    static GridLength FromValueAndType(double value, GridUnitType type) { return {value, type}; }
};

// An axis-aligned affine map: p' = (p.X * M11 + OffsetX, p.Y * M22 + OffsetY).
// The layer only ever scales and translates (Viewbox, layout offsets).
struct Matrix {
    double M11 = 1;
    double M22 = 1;
    double OffsetX = 0;
    double OffsetY = 0;

    static Matrix Identity() { return {}; }
    static Matrix Translation(double x, double y) { return {1, 1, x, y}; }
    Point Transform(Point p) const noexcept { return {p.X * M11 + OffsetX, p.Y * M22 + OffsetY}; }
    Rect TransformBounds(const Rect& r) const noexcept {
        Point a = Transform({r.X, r.Y});
        Point b = Transform({r.Right(), r.Bottom()});
        // Only two corners are mapped, which is enough without rotation; min and fabs keep the
        // width positive under a negative scale. With M11 = -1, (0, 0, 10, 5) maps to (-10, 0, 10,
        // 5).
        return Rect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::fabs(b.X - a.X), std::fabs(b.Y - a.Y));
    }
    // this applied after `inner`.
    Matrix Compose(const Matrix& inner) const noexcept {
        // For example, an outer matrix with scale 2 and OffsetX 10, applied after Translation(5,
        // 0), gives scale 2 and OffsetX 2 * 5 + 10 = 20.
        return {M11 * inner.M11, M22 * inner.M22, M11 * inner.OffsetX + OffsetX, M22 * inner.OffsetY + OffsetY};
    }
    // The inverse; a zero scale maps everything to the offset's origin.
    Matrix Inverse() const noexcept {
        // With M11 = 2 and OffsetX = 10, the inverse has scale 0.5 and OffsetX -5, so 30 maps to
        // 10, and 10 maps back to 30.
        double ix = M11 != 0 ? 1 / M11 : 0, iy = M22 != 0 ? 1 / M22 : 0;
        return {ix, iy, -OffsetX * ix, -OffsetY * iy};
    }
    // The comparison is exact, so a value left over from floating-point arithmetic, such as a
    // scale of 0.9999999, is not identity.
    bool IsIdentity() const noexcept { return M11 == 1 && M22 == 1 && OffsetX == 0 && OffsetY == 0; }
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

XUI_VALUE_TYPE_NAME(Point, u"Windows.Foundation.Point")
XUI_VALUE_TYPE_NAME(Size, u"Windows.Foundation.Size")
XUI_VALUE_TYPE_NAME(Rect, u"Windows.Foundation.Rect")
XUI_VALUE_TYPE_NAME(Thickness, u"Microsoft.UI.Xaml.Thickness")
XUI_VALUE_TYPE_NAME(CornerRadius, u"Microsoft.UI.Xaml.CornerRadius")
XUI_VALUE_TYPE_NAME(Color, u"Windows.UI.Color")
XUI_VALUE_TYPE_NAME(GridLength, u"Microsoft.UI.Xaml.GridLength")
XUI_VALUE_TYPE_NAME(GridUnitType, u"Microsoft.UI.Xaml.GridUnitType")

}  // namespace xui
