// ScrollViewer (vertical scrolling of content taller than its room) and its
// overlay ScrollBar.

#include "xui/scrolling.h"

#include <algorithm>
#include <cmath>

#include "internal.h"
#include "xui/controls.h"
#include "xui/render.h"
#include "xui/theme.h"

namespace xui {

namespace {

// Class names that the registration and GetRuntimeClassName report.
constexpr std::u16string_view kScrollViewer = u"Microsoft.UI.Xaml.Controls.ScrollViewer";
constexpr std::u16string_view kScrollBar = u"Microsoft.UI.Xaml.Controls.Primitives.ScrollBar";
constexpr std::u16string_view kPresenter = u"Microsoft.UI.Xaml.Controls.ScrollContentPresenter";

// A page keeps the last eighth of the viewport in sight, so the reader
// finds the line they were at.
constexpr double kPageFraction = 0.875;

// Stops NaN and infinities from reaching offsets and heights; an infinite desired height counts as
// 0.
double Finite(double value, double fallback = 0) { return std::isfinite(value) ? value : fallback; }

}  // namespace

namespace detail {

// Holds the content, clips it to the viewport and shifts it by the offset.
// It draws nothing of its own and takes the pointer only through the
// content.
class ScrollContentPresenter final : public FrameworkElement {
public:
    // Detaches the content before the presenter goes away, so the content is not left pointing at
    // a dead parent.
    ~ScrollContentPresenter() override { SetChild(nullptr); }

    // Setting the same child again does nothing; otherwise the old child is detached before the
    // new one is attached.
    void SetChild(UIElement* child) {
        if (child == child_) return;
        if (child_ != nullptr) DetachVisualChild(*child_);
        child_ = child;
        if (child_ != nullptr) AttachVisualChild(*child_);
    }
    void CheckChild(const UIElement& child) const {
        // The present child is already adopted here, so only a different element is checked.
        if (&child != child_) CheckCanAdopt(child);
    }
    UIElement* Child() const noexcept { return child_; }

    double Offset() const noexcept { return offset_; }
    void Offset(double offset) noexcept { offset_ = offset; }
    // The content's height (margins included) at its last measure.
    double ContentHeight() const noexcept { return contentHeight_; }

    std::uint32_t VisualChildrenCount() const noexcept override { return child_ != nullptr ? 1 : 0; }
    UIElement* VisualChildAt(std::uint32_t index) const noexcept override { return index == 0 ? child_ : nullptr; }
    // Shifts the content up by the offset: at 100, the content's top sits 100 above the viewport.
    Matrix ChildTransform() const noexcept override { return Matrix::Translation(0, -offset_); }
    bool ClipsChildren() const noexcept override { return true; }
    bool HitTestsOwnArea() const noexcept override { return false; }
    hstring GetRuntimeClassName() const override { return hstring(kPresenter); }

protected:
    Size MeasureOverride(Size availableSize) override {
        if (child_ == nullptr) {
            // The owner is told only when the height changes, since its extent comes from this
            // value.
            if (contentHeight_ != 0) {
                contentHeight_ = 0;
                if (UIElement* owner = VisualParentPointer()) owner->InvalidateArrange();
            }
            return Size();
        }
        // As wide as the viewport, as tall as it likes.
        child_->Measure(Size{availableSize.Width, kInfinity});
        const Size desired = child_->DesiredSize();
        const double height = Finite(desired.Height);
        if (height != contentHeight_) {
            contentHeight_ = height;
            // The owner's extent, bar and offset depend on it, also when the
            // part that shows keeps its size.
            if (UIElement* owner = VisualParentPointer()) owner->InvalidateArrange();
        }
        // The presenter itself asks for no more than the room it was given, so the scroll viewer
        // never grows to the content's full height.
        return Size{std::min(desired.Width, availableSize.Width), std::min(desired.Height, availableSize.Height)};
    }

    Size ArrangeOverride(Size finalSize) override {
        if (child_ != nullptr) {
            // The content gets at least the viewport's height and its full height when taller;
            // scrolling moves it through ChildTransform and not through this rect.
            child_->Arrange(Rect(0, 0, finalSize.Width, std::max(finalSize.Height, contentHeight_)));
        }
        return finalSize;
    }

private:
    UIElement* child_ = nullptr;
    double offset_ = 0;
    double contentHeight_ = 0;
};

// True when any ancestor scroll viewer has content to scroll; a scroll viewer with nothing to
// scroll does not count.
bool InScrollingContent(const UIElement& element) noexcept {
    for (const UIElement* e = element.VisualParentPointer(); e != nullptr; e = e->VisualParentPointer()) {
        if (auto* scroller = dynamic_cast<const ScrollViewer*>(e); scroller != nullptr && scroller->ScrollableHeight() > 0) {
            return true;
        }
    }
    return false;
}

void RegisterScrollingTypes() {
    ClassInfo viewer;
    viewer.Name = hstring(kScrollViewer);
    viewer.BaseName = u"Microsoft.UI.Xaml.Controls.Control";
    viewer.IsInstance = InstanceTest<ScrollViewer>();
    viewer.Activate = [] { return std::static_pointer_cast<Object>(std::make_shared<ScrollViewer>()); };
    viewer.ContentProperty = u"Content";
    RegisterClass(std::move(viewer));
    ClassInfo bar;
    bar.Name = hstring(kScrollBar);
    bar.BaseName = u"Microsoft.UI.Xaml.FrameworkElement";
    bar.IsInstance = InstanceTest<ScrollBar>();
    RegisterClass(std::move(bar));
    // Creates the Content property object during registration rather than on its first use.
    ScrollViewer::ContentProperty();
}

}  // namespace detail

// ---------------------------------------------------------------------------
// ScrollBar

ScrollBar::ScrollBar() = default;
ScrollBar::~ScrollBar() = default;

ScrollViewer* ScrollBar::Owner() const noexcept { return dynamic_cast<ScrollViewer*>(VisualParentPointer()); }

Rect ScrollBar::TrackRect() const noexcept {
    const Size size = RenderSize();
    // The track is the bar's height less kEndInset at each end, and never negative.
    return Rect(0, kEndInset, size.Width, std::max(0.0, size.Height - 2 * kEndInset));
}

Rect ScrollBar::ThumbRect() const noexcept {
    const ScrollViewer* owner = Owner();
    const Rect track = TrackRect();
    if (owner == nullptr || track.IsEmpty()) return Rect();
    const double scrollable = owner->ScrollableHeight();
    const double extent = owner->ExtentHeight();
    if (!(scrollable > 0) || !(extent > 0)) return Rect();
    const double length =
        std::min(track.Height, std::max(kMinThumbLength, track.Height * owner->ViewportHeight() / extent));
    // Example, going on: an offset of 150 out of 300 scrollable gives 0.5, so the thumb's top is
    // 75 below the track's top.
    const double fraction = std::clamp(owner->VerticalOffset() / scrollable, 0.0, 1.0);
    const double width = IsExpanded() ? kHoverThumb : kRestingThumb;
    // Against the right edge, one pixel in at rest, two when wide.
    const double right = track.Right() - (IsExpanded() ? 2 : 1);
    return Rect(right - width, track.Y + (track.Height - length) * fraction, width, length);
}

void ScrollBar::OnRender(DrawingContext& context) const {
    const Rect thumb = ThumbRect();
    if (thumb.IsEmpty()) return;
    const bool dark = ActualTheme() == ElementTheme::Dark;
    const double radius = thumb.Width / 2;
    if (IsExpanded()) {
        const Rect track = TrackRect();
        // The groove reaches one pixel beyond the thumb on each side and runs along the whole
        // track.
        const Rect groove(thumb.X - 1, track.Y, thumb.Width + 2, track.Height);
        const double r = groove.Width / 2;
        context.FillRectangle(groove, CornerRadius{r, r, r, r}, dark ? Color{0x24, 0xFF, 0xFF, 0xFF}
                                                                     : Color{0x18, 0x00, 0x00, 0x00});
    }
    const Color color = dragging_ ? (dark ? Color{0xE0, 0xFF, 0xFF, 0xFF} : Color{0xC0, 0x00, 0x00, 0x00})
                        : IsExpanded() ? (dark ? Color{0xB0, 0xFF, 0xFF, 0xFF} : Color{0x90, 0x00, 0x00, 0x00})
                                       : (dark ? Color{0x8C, 0xFF, 0xFF, 0xFF} : Color{0x72, 0x00, 0x00, 0x00});
    context.FillRectangle(thumb, CornerRadius{radius, radius, radius, radius}, color);
}

void ScrollBar::SetState(bool pointerOver, bool dragging) {
    const bool wasExpanded = IsExpanded();
    pointerOver_ = pointerOver;
    dragging_ = dragging;
    // Colors depend on both flags, so each call redraws.
    InvalidateRender();
    // Wider or narrower: the owner lays the strip out again.
    if (wasExpanded != IsExpanded()) {
        // The width of the bar strip is chosen in ScrollViewer::ArrangeOverride from IsExpanded.
        if (ScrollViewer* owner = Owner()) owner->InvalidateArrange();
    }
}

void ScrollBar::OnPointerPressed(const PointerRoutedEventArgs& args) {
    ScrollViewer* owner = Owner();
    if (owner == nullptr || !args.GetCurrentPoint(nullptr).Properties().IsLeftButtonPressed() ||
        !detail::AcceptsUserInput(*this)) {
        return;
    }
    // Marked handled before the empty-thumb check, so a left press on the bar never reaches the
    // content below it.
    args.Handled(true);
    const Rect thumb = ThumbRect();
    const double y = args.GetCurrentPoint(this).Position().Y;
    if (thumb.IsEmpty()) return;
    // A press above or below the thumb moves one page toward it, as the keyboard's PageUp and
    // PageDown do.
    if (y < thumb.Top()) {
        owner->ScrollTo(owner->VerticalOffset() - owner->PageLength());
    } else if (y >= thumb.Bottom()) {
        owner->ScrollTo(owner->VerticalOffset() + owner->PageLength());
    } else {
        // Root coordinates are used because the bar is not inside the scrolled presenter, so
        // scrolling does not move the pointer's reference.
        dragStartY_ = args.GetCurrentPoint(nullptr).Position().Y;
        dragStartOffset_ = owner->VerticalOffset();
        // Dragging starts only when the capture succeeds; without it there is no drag.
        SetState(pointerOver_, CapturePointer(args.Pointer()));
    }
}

void ScrollBar::OnPointerMoved(const PointerRoutedEventArgs& args) {
    if (!dragging_) return;
    args.Handled(true);
    ScrollViewer* owner = Owner();
    if (owner == nullptr) return;
    // The thumb follows the pointer: its travel stands for the whole
    // scrollable height.
    const double travel = TrackRect().Height - ThumbRect().Height;
    if (!(travel > 0)) return;
    const double moved = args.GetCurrentPoint(nullptr).Position().Y - dragStartY_;
    // Example: a track of 200 with a thumb of 50 gives 150 of travel; with 300 scrollable, moving
    // the pointer 30 scrolls 60.
    owner->ScrollTo(dragStartOffset_ + moved * owner->ScrollableHeight() / travel);
}

void ScrollBar::OnPointerReleased(const PointerRoutedEventArgs& args) {
    // Ignored while the left button is still down, as happens when some other button is released.
    if (!dragging_ || args.GetCurrentPoint(nullptr).Properties().IsLeftButtonPressed()) return;
    args.Handled(true);
    // Clears dragging before the capture is released, so OnPointerCaptureLost finds nothing left
    // to undo.
    SetState(pointerOver_, false);
    ReleasePointerCapture(args.Pointer());
}

void ScrollBar::OnPointerCaptureLost(const PointerRoutedEventArgs&) {
    if (dragging_) SetState(pointerOver_, false);
}

void ScrollBar::OnPointerEntered(const PointerRoutedEventArgs&) { SetState(true, dragging_); }

void ScrollBar::OnPointerExited(const PointerRoutedEventArgs&) { SetState(false, dragging_); }

// ---------------------------------------------------------------------------
// ScrollViewer

ScrollViewer::ScrollViewer()
    : presenter_(std::make_shared<detail::ScrollContentPresenter>()), bar_(std::make_shared<ScrollBar>()) {
    // The presenter is child 0 and the bar child 1, matching VisualChildAt, so the bar is drawn
    // over the content.
    AttachVisualChild(*presenter_);
    AttachVisualChild(*bar_);
}

ScrollViewer::~ScrollViewer() {
    // The content is detached from the presenter first, then both parts are detached from this
    // element.
    presenter_->SetChild(nullptr);
    DetachVisualChild(*bar_);
    DetachVisualChild(*presenter_);
}

const DependencyPropertyPtr& ScrollViewer::ContentProperty() {
    static const auto p = detail::LayerProperty<UIElement>(u"Content", u"Microsoft.UI.Xaml.UIElement", kScrollViewer,
                                                           nullptr, PropertyEffects::Measure);
    return p;
}

std::shared_ptr<UIElement> ScrollViewer::Content() const {
    return std::static_pointer_cast<UIElement>(GetValue(ContentProperty()));
}
void ScrollViewer::Content(const std::shared_ptr<UIElement>& value) { SetValue(ContentProperty(), value); }

void ScrollViewer::ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) {
    // Checked before the value is stored, so content that cannot be adopted is turned away without
    // changing the property.
    if (&property == ContentProperty().get() && value) presenter_->CheckChild(static_cast<const UIElement&>(*value));
    Control::ValidatePropertyValue(property, value);
}

void ScrollViewer::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    // The property value holds the shared pointer, and the presenter keeps only the raw one.
    if (args.Property() == ContentProperty()) presenter_->SetChild(static_cast<UIElement*>(args.NewValue().get()));
    Control::OnPropertyChanged(args);
}

UIElement* ScrollViewer::VisualChildAt(std::uint32_t index) const noexcept {
    if (index == 0) return presenter_.get();
    if (index == 1) return bar_.get();
    return nullptr;
}

double ScrollViewer::VerticalOffset() const noexcept { return presenter_->Offset(); }

double ScrollViewer::ScrollableHeight() const noexcept {
    const double overflow = extent_ - viewport_;
    // Overflow below kMinOverflow counts as none, so there is no bar and no scrolling.
    return overflow >= kMinOverflow ? overflow : 0.0;
}

// Example: a viewport of 300 pages by 262; the result is at least 1 even for a tiny viewport.
double ScrollViewer::PageLength() const noexcept { return std::max(1.0, std::floor(viewport_ * kPageFraction)); }

void ScrollViewer::ScrollTo(double offset) {
    const double scrollable = ScrollableHeight();
    // NaN or infinity goes to 0; every other value is clamped into 0..scrollable and rounded to
    // whole pixels.
    offset = std::round(std::clamp(Finite(offset), 0.0, scrollable));
    // Rounding may not stop short of the end: the last line stays in sight.
    if (offset < scrollable && scrollable - offset < 1) offset = std::ceil(scrollable);
    if (offset == presenter_->Offset()) return;
    presenter_->Offset(offset);
    presenter_->InvalidateRender();
    bar_->InvalidateRender();
    // No measure: a layout pass that finds nothing to do but tells its
    // watchers where everything is now.
    InvalidateArrange();
    if (IElementHost* host = ElementHost()) host->OnContentScrolled();
}

bool ScrollViewer::ChangeView(std::optional<double> /*horizontalOffset*/, std::optional<double> verticalOffset,
                              std::optional<float> /*zoomFactor*/, bool /*disableAnimation*/) {
    // Only the vertical offset is used; the horizontal offset, the zoom and the animation flag are
    // ignored, and the call always reports success.
    if (verticalOffset) ScrollTo(*verticalOffset);
    return true;
}

bool ScrollViewer::ScrollForKey(VirtualKey key) {
    // Returns false when there is nothing to scroll, so the key stays unhandled for others.
    if (!(ScrollableHeight() > 0)) return false;
    switch (key) {
        case VirtualKey::PageUp: ScrollTo(VerticalOffset() - PageLength()); return true;
        case VirtualKey::PageDown: ScrollTo(VerticalOffset() + PageLength()); return true;
        case VirtualKey::Home: ScrollTo(0); return true;
        case VirtualKey::End: ScrollTo(ScrollableHeight()); return true;
        default: return false;
    }
}

Size ScrollViewer::MeasureOverride(Size availableSize) {
    presenter_->Measure(availableSize);
    bar_->Measure(availableSize);
    // The bar's size is not counted, since it lies over the content.
    return presenter_->DesiredSize();
}

Size ScrollViewer::ArrangeOverride(Size finalSize) {
    presenter_->Arrange(Rect(0, 0, finalSize.Width, finalSize.Height));
    // extent_ and viewport_ change only here, so ScrollableHeight and PageLength reflect the last
    // arrange.
    extent_ = presenter_->ContentHeight();
    viewport_ = finalSize.Height;
    // Content that shrank (or a viewport that grew) pulls the offset back.
    const double scrollable = ScrollableHeight();
    if (presenter_->Offset() > std::ceil(scrollable)) {
        presenter_->Offset(std::ceil(scrollable));
        presenter_->InvalidateRender();
    }
    if (scrollable > 0) {
        const double width = std::min(finalSize.Width, bar_->IsExpanded() ? ScrollBar::kHoverWidth : ScrollBar::kRestingWidth);
        // The bar overlays the right edge of the content, and its width follows its expanded
        // state.
        bar_->Arrange(Rect(finalSize.Width - width, 0, width, finalSize.Height));
    } else {
        // An empty rect at the right edge hides the bar when there is nothing to scroll.
        bar_->Arrange(Rect(finalSize.Width, 0, 0, 0));
    }
    // The thumb moves with the extent and the viewport too.
    bar_->InvalidateRender();
    return finalSize;
}

void ScrollViewer::OnPointerWheelChanged(const PointerRoutedEventArgs& args) {
    const std::int32_t delta = args.GetCurrentPoint(nullptr).Properties().MouseWheelDelta();
    if (delta == 0 || !(ScrollableHeight() > 0) || !detail::AcceptsUserInput(*this)) return;
    args.Handled(true);
    // Away from the user (a positive delta) scrolls up.
    ScrollTo(VerticalOffset() - delta * kWheelNotchPixels / 120.0);
}

void ScrollViewer::OnKeyDown(const KeyRoutedEventArgs& args) {
    if (!detail::AcceptsUserInput(*this)) return;
    if (ScrollForKey(args.Key())) args.Handled(true);
}

void ScrollViewer::BringDescendantIntoView(const UIElement& descendant) {
    if (!(ScrollableHeight() > 0) || !presenter_->IsAncestorOf(descendant)) return;
    const Rect target = descendant.BoundsInRoot();
    const Rect viewport = presenter_->BoundsInRoot();
    if (!(target.Height > 0)) return;
    double offset = VerticalOffset();
    // A target above the viewport, or one taller than it, is brought in with its top aligned; one
    // below is brought in with its bottom aligned. Example: with the viewport at 100..400 and the
    // target at 450..480, the offset grows by 80.
    if (target.Top() < viewport.Top() || target.Height > viewport.Height) {
        offset -= viewport.Top() - target.Top();
    } else if (target.Bottom() > viewport.Bottom()) {
        offset += target.Bottom() - viewport.Bottom();
    } else {
        return;
    }
    ScrollTo(offset);
}

}  // namespace xui
