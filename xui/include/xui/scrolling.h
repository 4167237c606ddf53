#pragma once

// Content taller than the room it is given scrolls: ScrollViewer and its
// overlay ScrollBar.
//
//   auto scroller = std::make_shared<ScrollViewer>();
//   scroller->Content(view);          // measured at its full height
//   scroller->ChangeView(std::nullopt, 0.0, std::nullopt);   // back to the top
//
// The ScrollViewer gives its content its own width and unlimited height, and
// shows the part of it that fits its own height (the viewport), shifted up by
// VerticalOffset. It scrolls only vertically, and only while the content
// overflows (ScrollableHeight above 0): the wheel (and a touchpad's smooth
// scroll) anywhere over it, Page Up / Page Down / Home / End, and the bar.
// Content that fits behaves as if no ScrollViewer were there: the wheel and
// the keys pass on, no bar is shown.
//
// Scrolling moves the content by a transform, so hit testing, pointer
// positions and everything drawn follow the scrolled positions; the content
// is clipped to the viewport, so nothing outside it takes the pointer. A
// change of the offset repaints the viewport and asks for a layout pass (so
// that whoever watches layout passes sees the new positions); it never
// measures the content again. A descendant that is brought into view
// (UIElement::StartBringIntoView, which keyboard focus does) scrolls the
// least that shows it whole, or its top when it is taller than the viewport.
//
// The offset is kept, clamped, when the content or the viewport changes
// size; only ChangeView moves it otherwise.

#include <cstdint>
#include <memory>
#include <optional>

#include "xui/panels.h"

namespace xui {

class ScrollViewer;

namespace detail {
class ScrollContentPresenter;
}

// The ScrollViewer's bar, made by it and laid at its right edge while the
// content overflows: a thin thumb in a strip narrow enough to stay clear of
// the content's controls, which widens (with a faint track) while the pointer
// is over it or drags it. Dragging the thumb scrolls in proportion; a press
// above or below it pages towards the press. The wheel over it scrolls as
// anywhere else.
class ScrollBar final : public FrameworkElement {
public:
    // The strip it takes at rest and while hovered or dragged, the thumb's
    // width in each, the room kept free at both ends (the window's rounded
    // corners) and the shortest thumb.
    static constexpr double kRestingWidth = 4;
    static constexpr double kHoverWidth = 12;
    static constexpr double kRestingThumb = 3;
    static constexpr double kHoverThumb = 8;
    static constexpr double kEndInset = 4;
    static constexpr double kMinThumbLength = 24;

    ScrollBar();
    ~ScrollBar() override;

    bool IsPointerOver() const noexcept { return pointerOver_; }
    bool IsDragging() const noexcept { return dragging_; }
    // Whether it is wide now (hovered or dragged).
    bool IsExpanded() const noexcept { return pointerOver_ || dragging_; }
    // In its own coordinates: the span the thumb travels, and the thumb.
    Rect TrackRect() const noexcept;
    Rect ThumbRect() const noexcept;

    void OnRender(DrawingContext& context) const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Primitives.ScrollBar"; }

protected:
    void OnPointerPressed(const PointerRoutedEventArgs& args) override;
    void OnPointerMoved(const PointerRoutedEventArgs& args) override;
    void OnPointerReleased(const PointerRoutedEventArgs& args) override;
    void OnPointerCaptureLost(const PointerRoutedEventArgs& args) override;
    void OnPointerEntered(const PointerRoutedEventArgs& args) override;
    void OnPointerExited(const PointerRoutedEventArgs& args) override;

private:
    ScrollViewer* Owner() const noexcept;
    void SetState(bool pointerOver, bool dragging);

    bool pointerOver_ = false;
    bool dragging_ = false;
    double dragStartY_ = 0;        // root coordinates
    double dragStartOffset_ = 0;
};

class ScrollViewer : public Control {
public:
    // How far one wheel notch (a delta of 120) scrolls.
    static constexpr double kWheelNotchPixels = 48;
    // An overflow smaller than this counts as fitting: it is what rounding
    // a window's height to whole pixels leaves.
    static constexpr double kMinOverflow = 1;

    ScrollViewer();
    ~ScrollViewer() override;

    static const DependencyPropertyPtr& ContentProperty();
    std::shared_ptr<UIElement> Content() const;
    void Content(const std::shared_ptr<UIElement>& value);

    double VerticalOffset() const noexcept;
    // The content's height (margins included) and the viewport's, as last
    // laid out.
    double ExtentHeight() const noexcept { return extent_; }
    double ViewportHeight() const noexcept { return viewport_; }
    // How far the content can scroll: ExtentHeight - ViewportHeight, or 0
    // while it fits.
    double ScrollableHeight() const noexcept;

    // Scrolls to `verticalOffset` (clamped to the content, in whole pixels);
    // the horizontal offset and the zoom are not supported and ignored.
    // Always at once (there is no animation). True.
    bool ChangeView(std::optional<double> horizontalOffset, std::optional<double> verticalOffset,
                    std::optional<float> zoomFactor, bool disableAnimation = true);
    // Scrolls as `key` asks while the content overflows: Page Up / Page Down
    // by most of the viewport, Home to the top, End to the bottom. False (and
    // nothing moves) for other keys and while the content fits. Used for the
    // keys that reach it and by hosts for keys that reach their root first.
    bool ScrollForKey(VirtualKey key);
    // How far Page Up / Page Down and a press beside the bar's thumb move.
    double PageLength() const noexcept;

    std::shared_ptr<ScrollBar> VerticalScrollBar() const { return bar_; }

    std::uint32_t VisualChildrenCount() const noexcept override { return 2; }
    UIElement* VisualChildAt(std::uint32_t index) const noexcept override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.ScrollViewer"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnPointerWheelChanged(const PointerRoutedEventArgs& args) override;
    void OnKeyDown(const KeyRoutedEventArgs& args) override;
    void BringDescendantIntoView(const UIElement& descendant) override;
    void ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    friend class ScrollBar;
    void ScrollTo(double offset);

    std::shared_ptr<detail::ScrollContentPresenter> presenter_;
    std::shared_ptr<ScrollBar> bar_;
    double extent_ = 0;
    double viewport_ = 0;
};

namespace detail {
// Whether `element` sits in content that scrolls now (some ScrollViewer
// above it overflows).
bool InScrollingContent(const UIElement& element) noexcept;
// Registers ScrollViewer and ScrollBar with the built-in types.
void RegisterScrollingTypes();
}  // namespace detail

}  // namespace xui
