/*
 * Shape keeps the fill brush, stroke brush and stroke thickness that both concrete shapes use, and
 * decides their size during layout. Rectangle adds two corner radii, and Ellipse adds no
 * properties. Each draws itself in OnRender through a DrawingContext.
 */
#pragma once

// Shapes: a rectangle or an ellipse filling the element's size.

#include <memory>

#include "xui/element.h"
#include "xui/media.h"

namespace xui {

class Shape : public FrameworkElement {
public:
    // These are the dependency properties behind the Fill, Stroke and StrokeThickness accessors
    // below. Each getter and setter pair reads or writes its own property.
    static const DependencyPropertyPtr& FillProperty();
    static const DependencyPropertyPtr& StrokeProperty();
    static const DependencyPropertyPtr& StrokeThicknessProperty();
    std::shared_ptr<Brush> Fill() const;
    void Fill(const std::shared_ptr<Brush>& value);
    std::shared_ptr<Brush> Stroke() const;
    void Stroke(const std::shared_ptr<Brush>& value);
    double StrokeThickness() const;
    void StrokeThickness(double value);
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Shapes.Shape"; }

protected:
    // A shape has no size of its own: Width/Height (or the slot) give it one.
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
};

class Rectangle : public Shape {
public:
    // RadiusX and RadiusY are separate properties, each with its own getter and setter.
    static const DependencyPropertyPtr& RadiusXProperty();
    static const DependencyPropertyPtr& RadiusYProperty();
    double RadiusX() const;
    void RadiusX(double value);
    double RadiusY() const;
    void RadiusY(double value);
    void OnRender(DrawingContext& context) const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Shapes.Rectangle"; }
};

class Ellipse : public Shape {
public:
    // Ellipse has only its drawing; its properties and sizing come from Shape.
    void OnRender(DrawingContext& context) const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Shapes.Ellipse"; }
};

}  // namespace xui
