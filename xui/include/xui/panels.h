#pragma once

// Containers: Panel with its Children, StackPanel, Grid, Border, Viewbox,
// and the control bases Control, ContentControl and UserControl.

#include <cstdint>
#include <memory>
#include <vector>

#include "xui/element.h"
#include "xui/media.h"
#include "xui/render.h"

namespace xui {

class TextBlock;

enum class Orientation : std::int32_t { Vertical = 0, Horizontal = 1 };
XUI_VALUE_TYPE_NAME(Orientation, u"Microsoft.UI.Xaml.Controls.Orientation")

// The properties of an element that draws a background and a border around
// what it holds (a panel, a border, a control).
#define XUI_CHROME_PROPERTIES                             \
    XUI_PROPERTY(std::shared_ptr<Brush>, Background)      \
    XUI_PROPERTY(std::shared_ptr<Brush>, BorderBrush)     \
    XUI_PROPERTY(Thickness, BorderThickness)              \
    XUI_PROPERTY(xui::CornerRadius, CornerRadius)         \
    XUI_PROPERTY(Thickness, Padding)

// ---------------------------------------------------------------------------
// Panel

class Panel;

// The children of a panel. Every change keeps the tree consistent: a child
// that cannot be added (empty, already has a parent, would make a cycle)
// fails with the platform's error before anything changes; an index out of
// range fails with hresult_out_of_bounds.
class UIElementCollection {
public:
    explicit UIElementCollection(Panel& owner) : owner_(owner) {}
    UIElementCollection(const UIElementCollection&) = delete;
    UIElementCollection& operator=(const UIElementCollection&) = delete;

    std::uint32_t Size() const noexcept { return static_cast<std::uint32_t>(items_.size()); }
    std::shared_ptr<UIElement> GetAt(std::uint32_t index) const;
    bool IndexOf(const std::shared_ptr<UIElement>& element, std::uint32_t& index) const noexcept;
    void Append(const std::shared_ptr<UIElement>& element);
    void InsertAt(std::uint32_t index, const std::shared_ptr<UIElement>& element);
    void SetAt(std::uint32_t index, const std::shared_ptr<UIElement>& element);
    void RemoveAt(std::uint32_t index);
    void RemoveAtEnd();
    void Clear();
    void ReplaceAll(const std::vector<std::shared_ptr<UIElement>>& elements);

    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

private:
    friend class Panel;
    Panel& owner_;
    std::vector<std::shared_ptr<UIElement>> items_;
};

class Panel : public FrameworkElement {
public:
    Panel();
    ~Panel() override;

    XUI_CHROME_PROPERTIES

    UIElementCollection& Children() noexcept { return children_; }
    const UIElementCollection& Children() const noexcept { return children_; }

    std::uint32_t VisualChildrenCount() const noexcept override { return children_.Size(); }
    UIElement* VisualChildAt(std::uint32_t index) const noexcept override;
    void OnRender(DrawingContext& context) const override;
    bool HitTestsOwnArea() const noexcept override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Panel"; }

protected:
    // Border thickness plus padding: the space around the children.
    Thickness Inset() const;

private:
    friend class UIElementCollection;
    UIElementCollection children_;
};

class StackPanel : public Panel {
public:
    XUI_PROPERTY(xui::Orientation, Orientation)
    // Space between two visible children.
    XUI_PROPERTY(double, Spacing)
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.StackPanel"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
};

// ---------------------------------------------------------------------------
// Grid

class Grid;

// What a row and a column definition share: the grid that holds it (which
// measures again when one of its properties changes) and the size the grid
// last gave it.
class GridDefinition : public DependencyObject {
protected:
    double Actual() const noexcept { return actual_; }
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    friend class Grid;
    template <class>
    friend class DefinitionCollection;
    Grid* owner_ = nullptr;
    double actual_ = 0;
};

class RowDefinition : public GridDefinition {
public:
    XUI_PROPERTY(GridLength, Height)
    XUI_PROPERTY(double, MinHeight)
    XUI_PROPERTY(double, MaxHeight)
    double ActualHeight() const noexcept { return Actual(); }
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.RowDefinition"; }
};

class ColumnDefinition : public GridDefinition {
public:
    XUI_PROPERTY(GridLength, Width)
    XUI_PROPERTY(double, MinWidth)
    XUI_PROPERTY(double, MaxWidth)
    double ActualWidth() const noexcept { return Actual(); }
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.ColumnDefinition"; }
};

// RowDefinitions / ColumnDefinitions of a grid. A definition belongs to one
// grid at a time (a second owner fails with hresult_element_already_child).
template <class T>
class DefinitionCollection {
public:
    explicit DefinitionCollection(Grid& owner) : owner_(owner) {}
    DefinitionCollection(const DefinitionCollection&) = delete;
    DefinitionCollection& operator=(const DefinitionCollection&) = delete;
    ~DefinitionCollection();

    std::uint32_t Size() const noexcept { return static_cast<std::uint32_t>(items_.size()); }
    std::shared_ptr<T> GetAt(std::uint32_t index) const;
    void Append(const std::shared_ptr<T>& definition);
    void InsertAt(std::uint32_t index, const std::shared_ptr<T>& definition);
    void RemoveAt(std::uint32_t index);
    void Clear();
    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

private:
    Grid& owner_;
    std::vector<std::shared_ptr<T>> items_;
};

using RowDefinitionCollection = DefinitionCollection<RowDefinition>;
using ColumnDefinitionCollection = DefinitionCollection<ColumnDefinition>;

class Grid : public Panel {
public:
    Grid();
    ~Grid() override;

    XUI_ATTACHED_PROPERTY(std::int32_t, Row, FrameworkElement)
    XUI_ATTACHED_PROPERTY(std::int32_t, Column, FrameworkElement)
    XUI_ATTACHED_PROPERTY(std::int32_t, RowSpan, FrameworkElement)
    XUI_ATTACHED_PROPERTY(std::int32_t, ColumnSpan, FrameworkElement)

    RowDefinitionCollection& RowDefinitions() noexcept { return rows_; }
    ColumnDefinitionCollection& ColumnDefinitions() noexcept { return columns_; }
    XUI_PROPERTY(double, RowSpacing)
    XUI_PROPERTY(double, ColumnSpacing)
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Grid"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;

private:
    struct Track {
        GridLength length;
        double min = 0;
        double max = kInfinity;
        double size = 0;     // resolved size
        double content = 0;  // largest desired size of single-span content
    };
    struct Cell {
        UIElement* element;
        std::uint32_t row, column, rowSpan, columnSpan;
    };
    std::vector<Cell> Cells(std::uint32_t rowCount, std::uint32_t columnCount) const;
    static void ResolveStars(std::vector<Track>& tracks, double available);

    RowDefinitionCollection rows_;
    ColumnDefinitionCollection columns_;
    std::vector<Track> rowTracks_;
    std::vector<Track> columnTracks_;
};

// ---------------------------------------------------------------------------
// Border and Viewbox

class Border : public FrameworkElement {
public:
    Border();
    ~Border() override;
    XUI_PROPERTY(std::shared_ptr<UIElement>, Child)
    XUI_CHROME_PROPERTIES

    std::uint32_t VisualChildrenCount() const noexcept override { return child_ ? 1 : 0; }
    UIElement* VisualChildAt(std::uint32_t index) const noexcept override { return index == 0 ? child_ : nullptr; }
    void OnRender(DrawingContext& context) const override;
    bool HitTestsOwnArea() const noexcept override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Border"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
    void ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    UIElement* child_ = nullptr;
};

class Viewbox : public FrameworkElement {
public:
    Viewbox();
    ~Viewbox() override;
    XUI_PROPERTY(std::shared_ptr<UIElement>, Child)
    XUI_PROPERTY(xui::Stretch, Stretch)
    XUI_PROPERTY(xui::StretchDirection, StretchDirection)

    std::uint32_t VisualChildrenCount() const noexcept override { return child_ ? 1 : 0; }
    UIElement* VisualChildAt(std::uint32_t index) const noexcept override { return index == 0 ? child_ : nullptr; }
    Matrix ChildTransform() const noexcept override { return Matrix{scale_.Width, scale_.Height, 0, 0}; }
    bool ClipsChildren() const noexcept override { return true; }
    // Draws nothing of its own: only its (scaled) child takes the pointer.
    bool HitTestsOwnArea() const noexcept override { return false; }
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Viewbox"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
    void ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    UIElement* child_ = nullptr;
    Size scale_{1, 1};
};

// ---------------------------------------------------------------------------
// Controls

// The base of controls: the brushes, font and content alignment that a
// control's look uses. Font and foreground are read by the text inside it
// (a TextBlock without its own value takes the nearest control's).
class Control : public FrameworkElement {
public:
    XUI_PROPERTY(std::shared_ptr<Brush>, Foreground)
    XUI_CHROME_PROPERTIES
    XUI_PROPERTY(double, FontSize)
    XUI_PROPERTY(xui::FontWeight, FontWeight)
    XUI_PROPERTY(hstring, FontFamily)
    XUI_PROPERTY(xui::HorizontalAlignment, HorizontalContentAlignment)
    XUI_PROPERTY(xui::VerticalAlignment, VerticalContentAlignment)
    XUI_PROPERTY(bool, IsTabStop)

    // Draws Background and BorderBrush (rounded by CornerRadius) when set.
    void OnRender(DrawingContext& context) const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Control"; }

protected:
    // Border thickness plus padding.
    Thickness Inset() const;
    // Measures `child` inside the inset and returns the control's size.
    Size MeasureChildInset(UIElement* child, Size availableSize);
    // Arranges `child` inside the inset by the content alignments.
    void ArrangeChildInset(UIElement* child, Size finalSize, bool useContentAlignment);
};

// A control with one piece of content: an element is shown as it is; any
// other value (text, a number) is shown as text in a TextBlock the control
// makes for it.
class ContentControl : public Control {
public:
    ContentControl();
    ~ContentControl() override;
    XUI_PROPERTY(std::shared_ptr<Object>, Content)
    // The element that shows the content (the content itself or the
    // generated TextBlock), or nullptr.
    std::shared_ptr<UIElement> ContentElement() const;

    std::uint32_t VisualChildrenCount() const noexcept override { return presented_ ? 1 : 0; }
    UIElement* VisualChildAt(std::uint32_t index) const noexcept override { return index == 0 ? presented_.get() : nullptr; }
    bool HitTestsOwnArea() const noexcept override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.ContentControl"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
    void ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    // Content changed (after the visual child was replaced).
    virtual void OnContentChanged(const std::shared_ptr<Object>& oldContent, const std::shared_ptr<Object>& newContent);

private:
    std::shared_ptr<UIElement> presented_;
};

// The base of the program's components: one element of content, sized to it.
// Subclasses may override MeasureOverride (the status badges do).
class UserControl : public Control {
public:
    UserControl();
    ~UserControl() override;
    XUI_PROPERTY(std::shared_ptr<UIElement>, Content)

    std::uint32_t VisualChildrenCount() const noexcept override { return content_ ? 1 : 0; }
    UIElement* VisualChildAt(std::uint32_t index) const noexcept override { return index == 0 ? content_ : nullptr; }
    bool HitTestsOwnArea() const noexcept override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.UserControl"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
    void ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    UIElement* content_ = nullptr;
};

}  // namespace xui
