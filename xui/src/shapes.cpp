/*
 * Gives shapes a fill brush, a stroke brush and a stroke thickness, and draws rectangles and
 * ellipses over the element's whole render size. All five properties only trigger a repaint when
 * changed. Shapes ask for no space in measure and keep whatever arrange gives them, so their size
 * comes from the layout around them (an explicit size or a stretching parent). Drawing fills first
 * and strokes second, and each part is drawn only when its brush yields a color that is not fully
 * transparent.
 */
#include "xui/shapes.h"

#include <algorithm>
#include <cmath>

#include "internal.h"
#include "xui/render.h"

namespace xui {

namespace {
// Owner type names passed when registering the shape and rectangle properties.
constexpr std::u16string_view kShape = u"Microsoft.UI.Xaml.Shapes.Shape";
constexpr std::u16string_view kRectangle = u"Microsoft.UI.Xaml.Shapes.Rectangle";
}  // namespace

const DependencyPropertyPtr& Shape::FillProperty() {
    static const auto p =
        detail::LayerProperty<Brush>(u"Fill", u"Microsoft.UI.Xaml.Media.Brush", kShape, nullptr, PropertyEffects::Render);
    return p;
}
const DependencyPropertyPtr& Shape::StrokeProperty() {
    static const auto p =
        detail::LayerProperty<Brush>(u"Stroke", u"Microsoft.UI.Xaml.Media.Brush", kShape, nullptr, PropertyEffects::Render);
    return p;
}
const DependencyPropertyPtr& Shape::StrokeThicknessProperty() {
    static const auto p =
        detail::LayerProperty<double>(u"StrokeThickness", u"Double", kShape, box_value(1.0), PropertyEffects::Render);
    return p;
}
std::shared_ptr<Brush> Shape::Fill() const { return std::static_pointer_cast<Brush>(GetValue(FillProperty())); }
void Shape::Fill(const std::shared_ptr<Brush>& value) { SetValue(FillProperty(), value); }
std::shared_ptr<Brush> Shape::Stroke() const { return std::static_pointer_cast<Brush>(GetValue(StrokeProperty())); }
void Shape::Stroke(const std::shared_ptr<Brush>& value) { SetValue(StrokeProperty(), value); }
double Shape::StrokeThickness() const { return detail::Unchecked<double>(PeekValue(*StrokeThicknessProperty())); }
void Shape::StrokeThickness(double value) { SetValue(StrokeThicknessProperty(), box_value(value)); }

// A shape requests zero size whatever it is offered, so without an explicit size or a stretching
// parent it renders nothing.
Size Shape::MeasureOverride(Size) { return Size(); }
Size Shape::ArrangeOverride(Size finalSize) { return finalSize; }

const DependencyPropertyPtr& Rectangle::RadiusXProperty() {
    static const auto p = detail::LayerProperty<double>(u"RadiusX", u"Double", kRectangle, box_value(0.0), PropertyEffects::Render);
    return p;
}
const DependencyPropertyPtr& Rectangle::RadiusYProperty() {
    static const auto p = detail::LayerProperty<double>(u"RadiusY", u"Double", kRectangle, box_value(0.0), PropertyEffects::Render);
    return p;
}
double Rectangle::RadiusX() const { return detail::Unchecked<double>(PeekValue(*RadiusXProperty())); }
void Rectangle::RadiusX(double value) { SetValue(RadiusXProperty(), box_value(value)); }
double Rectangle::RadiusY() const { return detail::Unchecked<double>(PeekValue(*RadiusYProperty())); }
void Rectangle::RadiusY(double value) { SetValue(RadiusYProperty(), box_value(value)); }

void Rectangle::OnRender(DrawingContext& context) const {
    Rect r(0, 0, RenderSize().Width, RenderSize().Height);
    if (r.IsEmpty()) return;
    // One radius is used on all four corners: the smaller of RadiusX and RadiusY, floored at 0.
    // Example: RadiusX 8 and RadiusY 4 give 4 on every corner; a RadiusX of -3 gives 0.
    double radius = std::max(0.0, std::min(RadiusX(), RadiusY()));
    // Catches NaN and infinite radii, which would otherwise reach the drawing context.
    if (!std::isfinite(radius)) radius = 0;
    CornerRadius corners{radius, radius, radius, radius};
    // A brush for which BrushColor yields no color, or a fully transparent color, skips the fill.
    if (auto c = BrushColor(Fill()); c && c->A != 0) context.FillRectangle(r, corners, *c);
    double t = StrokeThickness();
    // The stroke is drawn after the fill so it lies on top; a zero, negative, NaN or infinite
    // thickness skips it.
    if (auto c = BrushColor(Stroke()); c && c->A != 0 && t > 0 && std::isfinite(t)) {
        context.StrokeRectangle(r, corners, *c, t);
    }
}

void Ellipse::OnRender(DrawingContext& context) const {
    Rect r(0, 0, RenderSize().Width, RenderSize().Height);
    if (r.IsEmpty()) return;
    // Same order and skip rules as Rectangle::OnRender, without corner radii.
    if (auto c = BrushColor(Fill()); c && c->A != 0) context.FillEllipse(r, *c);
    double t = StrokeThickness();
    if (auto c = BrushColor(Stroke()); c && c->A != 0 && t > 0 && std::isfinite(t)) context.StrokeEllipse(r, *c, t);
}

}  // namespace xui
