/*
 * Draws onto a QPainter for the toolkit's drawing calls: rectangles with per-corner radii,
 * ellipses, lines, text with speaker symbols, images and tinted images, plus a stack of clip,
 * opacity and transform states. Each drawing call first drops transparent colours and non-finite
 * or empty rectangles. Each Push saves the painter and counts depth_. Each Pop restores once, and
 * the destructor pops what is left, so the painter's saved state stays balanced. Text lines come
 * from QtTextEngine::Layout. Straight lines and text baselines are snapped to device pixels when
 * the transform only scales and moves.
 */
#include "painter_context.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "image_decoder.h"

namespace xui::qt {

namespace {

// Channels pass through unchanged, so an A of 0 is fully transparent; the drawing calls test that
// to skip work.
QColor ToQColor(Color c) { return QColor(c.R, c.G, c.B, c.A); }

QRectF ToQRect(const Rect& r) { return QRectF(r.X, r.Y, r.Width, r.Height); }

// Rejects NaN and infinite fields as well as zero or negative sizes; a 0-wide rectangle draws
// nothing.
bool Usable(const Rect& r) {
    return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Width) && std::isfinite(r.Height) &&
           r.Width > 0 && r.Height > 0;
}

// Radii that fit the rectangle (no corner larger than half a side), less
// `inset` for strokes drawn inside it.
CornerRadius Fit(CornerRadius r, const QRectF& rect, double inset) {
    // Example: a 40x20 rectangle gives a limit of 10. A radius of 15 with an inset of 1 becomes
    // 10, a NaN radius becomes 0, and 0.5 with an inset of 1 clamps up to 0.
    const double limit = std::min(rect.width(), rect.height()) / 2.0;
    auto fit = [&](double v) { return std::clamp(std::isfinite(v) ? v - inset : 0.0, 0.0, limit); };
    return {fit(r.TopLeft), fit(r.TopRight), fit(r.BottomRight), fit(r.BottomLeft)};
}

bool IsZero(const CornerRadius& r) {
    return r.TopLeft <= 0 && r.TopRight <= 0 && r.BottomRight <= 0 && r.BottomLeft <= 0;
}

// Equal radii go to addRoundedRect. Otherwise the outline runs clockwise on screen from the top
// edge, and each arc sweeps -90 degrees. A corner with radius 0 skips its arc, so its two edges
// meet square.
QPainterPath RoundedPath(const QRectF& rect, const CornerRadius& r) {
    QPainterPath path;
    if (r.TopLeft == r.TopRight && r.TopLeft == r.BottomRight && r.TopLeft == r.BottomLeft) {
        path.addRoundedRect(rect, r.TopLeft, r.TopLeft);
        return path;
    }
    const double l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();
    path.moveTo(l + r.TopLeft, t);
    path.lineTo(rt - r.TopRight, t);
    if (r.TopRight > 0) path.arcTo(QRectF(rt - 2 * r.TopRight, t, 2 * r.TopRight, 2 * r.TopRight), 90, -90);
    path.lineTo(rt, b - r.BottomRight);
    if (r.BottomRight > 0)
        path.arcTo(QRectF(rt - 2 * r.BottomRight, b - 2 * r.BottomRight, 2 * r.BottomRight, 2 * r.BottomRight), 0, -90);
    path.lineTo(l + r.BottomLeft, b);
    if (r.BottomLeft > 0) path.arcTo(QRectF(l, b - 2 * r.BottomLeft, 2 * r.BottomLeft, 2 * r.BottomLeft), 270, -90);
    path.lineTo(l, t + r.TopLeft);
    if (r.TopLeft > 0) path.arcTo(QRectF(l, t, 2 * r.TopLeft, 2 * r.TopLeft), 180, -90);
    path.closeSubpath();
    return path;
}

// A coordinate moved so that it lands on a whole device pixel, for crisp
// text baselines and hairlines; only for transforms that scale and move.
double SnapY(const QPainter& painter, double y) {
    // Applies only without shear or rotation. Example: m22 1.5, dy 0.2, y 10 gives device 15.2,
    // rounded to 15, then back to (15 - 0.2) / 1.5 = 9.867.
    const QTransform& t = painter.worldTransform();
    if (t.m22() == 0 || t.m12() != 0 || t.m21() != 0) return y;
    const double device = std::round(y * t.m22() + t.dy());
    return (device - t.dy()) / t.m22();
}

QRectF SnapRect(const QPainter& painter, const QRectF& rect) {
    const QTransform& t = painter.worldTransform();
    // Identity, translation and scale only. Edges are rounded in device space, then mapped back
    // through the inverse.
    if (t.type() > QTransform::TxScale || t.m11() == 0 || t.m22() == 0) return rect;
    QRectF device = t.mapRect(rect);
    double l = std::round(device.left()), top = std::round(device.top());
    double r = std::round(device.right()), b = std::round(device.bottom());
    // A band thinner than a pixel could round to no width at all, so it keeps at least one device
    // pixel. Example: a 1-thick line at y 10 spans 9.5..10.5, which rounds to 10..11.
    if (r <= l) r = l + 1;
    if (b <= top) b = top + 1;
    return t.inverted().mapRect(QRectF(QPointF(l, top), QPointF(r, b)));
}

}  // namespace

// The hints stay set on the caller's painter after this object goes.
QPainterContext::QPainterContext(QPainter& painter, QtTextEngine& engine) : painter_(painter), engine_(engine) {
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// Restores every save left by unmatched Push calls before the painter is handed back.
QPainterContext::~QPainterContext() {
    while (depth_ > 0) Pop();
}

void QPainterContext::FillRectangle(const Rect& rect, const CornerRadius& radius, Color color) {
    if (color.A == 0 || !Usable(rect)) return;
    const QRectF r = ToQRect(rect);
    const CornerRadius fitted = Fit(radius, r, 0.0);
    // Square corners use fillRect rather than a path.
    if (IsZero(fitted)) {
        painter_.fillRect(r, ToQColor(color));
        return;
    }
    painter_.fillPath(RoundedPath(r, fitted), ToQColor(color));
}

void QPainterContext::StrokeRectangle(const Rect& rect, const CornerRadius& radius, Color color, double thickness) {
    if (color.A == 0 || !Usable(rect) || !(thickness > 0)) return;
    const QRectF outer = ToQRect(rect);
    // The pen is centred on the path, so the path is inset by half the thickness to keep the
    // stroke inside the bounds. Thickness is capped at half the smaller side, so a 10x4 rectangle
    // with thickness 5 strokes at 2.
    const double t = std::min(thickness, std::min(outer.width(), outer.height()) / 2.0);
    const QRectF r = outer.adjusted(t / 2, t / 2, -t / 2, -t / 2);
    QPen pen(ToQColor(color), t);
    pen.setJoinStyle(Qt::MiterJoin);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    // Radii shrink by half the pen, so the stroke's outer edge follows the requested curve.
    // Example: radius 10 with a 4-thick pen gives a path radius of 8.
    const CornerRadius fitted = Fit(radius, outer, t / 2);
    if (IsZero(fitted)) {
        painter_.drawRect(r);
    } else {
        painter_.drawPath(RoundedPath(r, fitted));
    }
    painter_.setPen(Qt::NoPen);
}

void QPainterContext::FillEllipse(const Rect& bounds, Color color) {
    if (color.A == 0 || !Usable(bounds)) return;
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(ToQColor(color));
    painter_.drawEllipse(ToQRect(bounds));
    painter_.setBrush(Qt::NoBrush);
}

void QPainterContext::StrokeEllipse(const Rect& bounds, Color color, double thickness) {
    if (color.A == 0 || !Usable(bounds) || !(thickness > 0)) return;
    // Same cap and inset as StrokeRectangle, so the ring stays inside the bounds.
    const double t = std::min(thickness, std::min(bounds.Width, bounds.Height) / 2.0);
    painter_.setPen(QPen(ToQColor(color), t));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawEllipse(ToQRect(bounds).adjusted(t / 2, t / 2, -t / 2, -t / 2));
    painter_.setPen(Qt::NoPen);
}

void QPainterContext::DrawLine(Point from, Point to, Color color, double thickness) {
    if (color.A == 0 || !(thickness > 0) || !std::isfinite(from.X) || !std::isfinite(from.Y) ||
        !std::isfinite(to.X) || !std::isfinite(to.Y)) {
        return;
    }
    // Straight separators are filled as whole device pixels, so a 1 px line
    // stays one crisp pixel instead of two half-covered ones.
    if (from.Y == to.Y || from.X == to.X) {
        // A band with no length, when from equals to, falls through to the pen path below.
        QRectF band = from.Y == to.Y
                          ? QRectF(std::min(from.X, to.X), from.Y - thickness / 2, std::fabs(to.X - from.X), thickness)
                          : QRectF(from.X - thickness / 2, std::min(from.Y, to.Y), thickness, std::fabs(to.Y - from.Y));
        if (band.width() > 0 && band.height() > 0) {
            painter_.fillRect(SnapRect(painter_, band), ToQColor(color));
            return;
        }
    }
    QPen pen(ToQColor(color), thickness);
    // A flat cap makes the line end exactly at its endpoints.
    pen.setCapStyle(Qt::FlatCap);
    painter_.setPen(pen);
    painter_.drawLine(QPointF(from.X, from.Y), QPointF(to.X, to.Y));
    painter_.setPen(Qt::NoPen);
}

void QPainterContext::DrawText(std::u16string_view text, const Rect& bounds, const TextFormat& format, Color color) {
    if (text.empty() || color.A == 0 || !std::isfinite(bounds.X) || !std::isfinite(bounds.Y)) return;
    // A width that is not finite, or is negative, means no wrapping. Alignment is then skipped,
    // since there is no box to align in.
    const double maxWidth = std::isfinite(bounds.Width) && bounds.Width >= 0 ? bounds.Width : kInfinity;
    const TextLayoutResult layout = engine_.Layout(text, format, maxWidth);
    const QtTextEngine::Face& face = engine_.FaceFor(format.Font);
    const QColor qcolor = ToQColor(color);
    // Point size converted to pixels at 96 per inch, so 9 pt gives 12 px. Each speaker symbol is
    // drawn in an em-sized square.
    const double em = face.font.pointSizeF() * 96.0 / 72.0;

    // This clip uses its own save and restore, outside depth_, so it cannot disturb the Push and
    // Pop stack.
    const bool clip = format.Trimming == TextTrimming::Clip && std::isfinite(bounds.Width) &&
                      std::isfinite(bounds.Height) && bounds.Width > 0 && bounds.Height > 0;
    if (clip) {
        painter_.save();
        painter_.setClipRect(ToQRect(bounds), Qt::IntersectClip);
    }
    painter_.setFont(face.font);
    painter_.setPen(qcolor);
    double top = bounds.Y;
    for (const TextLine& line : layout.Lines) {
        double x = bounds.X;
        if (std::isfinite(maxWidth)) {
            if (format.Alignment == TextAlignment::Center) {
                x += (maxWidth - line.Width) / 2.0;
            } else if (format.Alignment == TextAlignment::Right) {
                x += maxWidth - line.Width;
            }
        }
        const double baseline = SnapY(painter_, top + layout.Baseline);
        std::u16string_view rest(line.Text);
        std::size_t runStart = 0;
        // The loop runs one step past the end so the last text run is flushed. Every symbol glyph
        // ends the run before it.
        for (std::size_t i = 0; i <= rest.size(); ++i) {
            if (i < rest.size() && !IsSymbolGlyph(rest[i])) continue;
            if (i > runStart) {
                const QString run = ToQString(rest.substr(runStart, i - runStart));
                painter_.drawText(QPointF(x, baseline), run);
                // The pen position advances by the run's measured width, so the next run or symbol
                // starts where this text ended.
                x += face.metrics.horizontalAdvance(run);
            }
            if (i < rest.size()) {
                // The symbol is centred vertically in the line height rather than placed on the
                // baseline.
                const double glyphTop = top + (layout.LineHeight - em) / 2.0;
                DrawSpeaker(painter_, QPointF(x, glyphTop), em, rest[i] == kMutedSpeakerGlyph, qcolor);
                painter_.setPen(qcolor);
                x += em;
            }
            // The run restarts past the symbol, so the glyph itself is never drawn as text.
            runStart = i + 1;
        }
        top += layout.LineHeight;
    }
    painter_.setPen(Qt::NoPen);
    if (clip) painter_.restore();
}

void QPainterContext::DrawImage(const DecodedImage& image, const Rect& destination) {
    // Only images from the Qt decoder are drawn; any other DecodedImage is skipped silently.
    auto* decoded = dynamic_cast<const QtDecodedImage*>(&image);
    if (decoded == nullptr || decoded->image().isNull() || !Usable(destination)) return;
    painter_.drawImage(ToQRect(destination), decoded->image());
}

void QPainterContext::DrawImageTinted(const DecodedImage& image, const Rect& destination, Color tint) {
    auto* decoded = dynamic_cast<const QtDecodedImage*>(&image);
    if (decoded == nullptr || decoded->image().isNull() || !Usable(destination) || tint.A == 0) return;
    // Tints a copy, leaving the decoded image as it was. SourceIn keeps each pixel's alpha and
    // replaces its colour with the tint.
    QImage mask = decoded->image().copy();
    {
        QPainter p(&mask);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), ToQColor(tint));
    }
    // The inner QPainter has ended by this point, which must happen before the mask image is used.
    painter_.drawImage(ToQRect(destination), mask);
}

void QPainterContext::PushClip(const Rect& rect) {
    painter_.save();
    ++depth_;
    // A non-finite rectangle still saves and counts a level, so the matching PopClip stays paired;
    // the clip only narrows the current one.
    if (std::isfinite(rect.X) && std::isfinite(rect.Y) && std::isfinite(rect.Width) && std::isfinite(rect.Height)) {
        painter_.setClipRect(ToQRect(rect), Qt::IntersectClip);
    }
}

void QPainterContext::PopClip() { Pop(); }

void QPainterContext::PushOpacity(double opacity) {
    painter_.save();
    ++depth_;
    // Opacity multiplies down the stack, so 0.5 inside 0.5 gives 0.25. NaN counts as 1.
    const double o = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
    painter_.setOpacity(painter_.opacity() * o);
}

void QPainterContext::PopOpacity() { Pop(); }

void QPainterContext::PushTransform(const Matrix& m) {
    painter_.save();
    ++depth_;
    // Only scale and offset are taken. Passing true composes them with the current transform
    // instead of replacing it.
    if (std::isfinite(m.M11) && std::isfinite(m.M22) && std::isfinite(m.OffsetX) && std::isfinite(m.OffsetY)) {
        painter_.setTransform(QTransform(m.M11, 0, 0, m.M22, m.OffsetX, m.OffsetY), true);
    }
}

void QPainterContext::PopTransform() { Pop(); }

void QPainterContext::Pop() {
    if (depth_ == 0) return;  // more pops than pushes: ignore, never unbalance the painter
    --depth_;
    painter_.restore();
}

// Every coordinate is a fraction of the em box s, so the symbol scales with the font. The
// painter's state is saved and restored around it.
void QPainterContext::DrawSpeaker(QPainter& painter, QPointF at, double s, bool muted, const QColor& color) {
    painter.save();
    painter.translate(at);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The box and the cone as one shape.
    QPolygonF speaker;
    speaker << QPointF(0.08 * s, 0.37 * s) << QPointF(0.28 * s, 0.37 * s) << QPointF(0.50 * s, 0.16 * s)
            << QPointF(0.50 * s, 0.84 * s) << QPointF(0.28 * s, 0.63 * s) << QPointF(0.08 * s, 0.63 * s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(speaker);
    // The pen is at least one pixel wide, so waves and crosses stay visible at small sizes.
    QPen pen(color, std::max(1.0, s * 0.08));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (muted) {
        painter.drawLine(QPointF(0.64 * s, 0.38 * s), QPointF(0.90 * s, 0.64 * s));
        painter.drawLine(QPointF(0.90 * s, 0.38 * s), QPointF(0.64 * s, 0.64 * s));
    } else {
        // Two sound waves around the cone's mouth.
        const QPointF c(0.50 * s, 0.50 * s);
        for (double r : {0.17 * s, 0.33 * s}) {
            // Angles are in sixteenths of a degree: each arc spans -50 to +50 degrees about 3
            // o'clock, centred on the cone's mouth.
            painter.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
        }
    }
    painter.restore();
}

}  // namespace xui::qt
