#pragma once

// The layer's DrawingContext on a QPainter: the primitives the elements draw
// with, text laid out by the Qt text engine, images decoded by QImage, and
// the two speaker glyphs of the volume controls drawn as shapes.

#include <QPainter>

#include <vector>

#include "text_engine.h"
#include "xui/render.h"

namespace xui::qt {

class QPainterContext final : public DrawingContext {
public:
    // `painter` is active on its device; `engine` measures and breaks text.
    QPainterContext(QPainter& painter, QtTextEngine& engine);
    ~QPainterContext() override;

    void FillRectangle(const Rect& rect, const CornerRadius& radius, Color color) override;
    void StrokeRectangle(const Rect& rect, const CornerRadius& radius, Color color, double thickness) override;
    void FillEllipse(const Rect& bounds, Color color) override;
    void StrokeEllipse(const Rect& bounds, Color color, double thickness) override;
    void DrawLine(Point from, Point to, Color color, double thickness) override;
    void DrawText(std::u16string_view text, const Rect& bounds, const TextFormat& format, Color color) override;
    void DrawImage(const DecodedImage& image, const Rect& destination) override;
    void DrawImageTinted(const DecodedImage& image, const Rect& destination, Color tint) override;

    void PushClip(const Rect& rect) override;
    void PopClip() override;
    void PushOpacity(double opacity) override;
    void PopOpacity() override;
    void PushTransform(const Matrix& transform) override;
    void PopTransform() override;

    // Draws a speaker (or a muted one) filling a square of `size` at `at`.
    static void DrawSpeaker(QPainter& painter, QPointF at, double size, bool muted, const QColor& color);

private:
    void Pop();
    int depth_ = 0;
    QPainter& painter_;
    QtTextEngine& engine_;
};

}  // namespace xui::qt
