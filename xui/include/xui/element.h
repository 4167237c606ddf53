#pragma once

// The element tree: UIElement (visual tree, layout passes, rendering hook,
// input hooks and routed input events) and FrameworkElement (sizes, margins,
// alignments, names, theme), and the host a tree's root is attached to.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "xui/dependency.h"
#include "xui/event.h"
#include "xui/geometry.h"
#include "xui/theme.h"

namespace xui {

class DrawingContext;
class UIElement;
class FrameworkElement;

enum class Visibility : std::int32_t { Visible = 0, Collapsed = 1 };
enum class HorizontalAlignment : std::int32_t { Left = 0, Center = 1, Right = 2, Stretch = 3 };
enum class VerticalAlignment : std::int32_t { Top = 0, Center = 1, Bottom = 2, Stretch = 3 };
enum class FocusState : std::int32_t { Unfocused = 0, Pointer = 1, Keyboard = 2, Programmatic = 3 };

XUI_VALUE_TYPE_NAME(Visibility, u"Microsoft.UI.Xaml.Visibility")
XUI_VALUE_TYPE_NAME(HorizontalAlignment, u"Microsoft.UI.Xaml.HorizontalAlignment")
XUI_VALUE_TYPE_NAME(VerticalAlignment, u"Microsoft.UI.Xaml.VerticalAlignment")
XUI_VALUE_TYPE_NAME(FocusState, u"Microsoft.UI.Xaml.FocusState")

// The platform's virtual-key numbers.
enum class VirtualKey : std::int32_t {
    None = 0,
    LeftButton = 1,
    RightButton = 2,
    Cancel = 3,
    MiddleButton = 4,
    XButton1 = 5,
    XButton2 = 6,
    Back = 8,
    Tab = 9,
    Enter = 13,
    Shift = 16,
    Control = 17,
    Menu = 18,
    Escape = 27,
    Space = 32,
    PageUp = 33,
    PageDown = 34,
    End = 35,
    Home = 36,
    Left = 37,
    Up = 38,
    Right = 39,
    Down = 40,
    Delete = 46,
    Number0 = 48,
    A = 65,
    Z = 90,
    F1 = 112,
    F4 = 115,
    GoBack = 166,
    GoForward = 167,
};
XUI_VALUE_TYPE_NAME(VirtualKey, u"Windows.System.VirtualKey")

// ---------------------------------------------------------------------------
// Event arguments

class RoutedEventArgs {
public:
    RoutedEventArgs() = default;
    explicit RoutedEventArgs(std::shared_ptr<Object> originalSource) : source_(std::move(originalSource)) {}
    virtual ~RoutedEventArgs() = default;
    const std::shared_ptr<Object>& OriginalSource() const noexcept { return source_; }
    void OriginalSource(std::shared_ptr<Object> source) { source_ = std::move(source); }

private:
    std::shared_ptr<Object> source_;
};

class KeyRoutedEventArgs : public RoutedEventArgs {
public:
    KeyRoutedEventArgs(std::shared_ptr<Object> originalSource, VirtualKey key)
        : RoutedEventArgs(std::move(originalSource)), key_(key) {}
    VirtualKey Key() const noexcept { return key_; }
    VirtualKey OriginalKey() const noexcept { return key_; }
    // Handlers set Handled through the const reference they are given, as on
    // the platform.
    bool Handled() const noexcept { return handled_; }
    void Handled(bool value) const noexcept { handled_ = value; }

private:
    VirtualKey key_;
    mutable bool handled_ = false;
};

class PointerPointProperties {
public:
    bool IsLeftButtonPressed() const noexcept { return left_; }
    void IsLeftButtonPressed(bool v) noexcept { left_ = v; }
    bool IsRightButtonPressed() const noexcept { return right_; }
    void IsRightButtonPressed(bool v) noexcept { right_ = v; }
    bool IsMiddleButtonPressed() const noexcept { return middle_; }
    void IsMiddleButtonPressed(bool v) noexcept { middle_ = v; }
    bool IsXButton1Pressed() const noexcept { return x1_; }
    void IsXButton1Pressed(bool v) noexcept { x1_ = v; }
    bool IsXButton2Pressed() const noexcept { return x2_; }
    void IsXButton2Pressed(bool v) noexcept { x2_ = v; }
    // One notch of a wheel is 120.
    std::int32_t MouseWheelDelta() const noexcept { return wheel_; }
    void MouseWheelDelta(std::int32_t v) noexcept { wheel_ = v; }
    bool IsHorizontalMouseWheel() const noexcept { return horizontal_; }
    void IsHorizontalMouseWheel(bool v) noexcept { horizontal_ = v; }

private:
    bool left_ = false, right_ = false, middle_ = false, x1_ = false, x2_ = false, horizontal_ = false;
    std::int32_t wheel_ = 0;
};

class PointerPoint {
public:
    PointerPoint() = default;
    PointerPoint(Point position, PointerPointProperties properties, std::uint32_t pointerId = 1)
        : position_(position), properties_(properties), id_(pointerId) {}
    Point Position() const noexcept { return position_; }
    const PointerPointProperties& Properties() const noexcept { return properties_; }
    std::uint32_t PointerId() const noexcept { return id_; }

private:
    Point position_;
    PointerPointProperties properties_;
    std::uint32_t id_ = 1;
};

enum class PointerDeviceType : std::int32_t { Touch = 0, Pen = 1, Mouse = 2, Touchpad = 3 };

class Pointer {
public:
    Pointer() = default;
    explicit Pointer(std::uint32_t id, PointerDeviceType type = PointerDeviceType::Mouse) : id_(id), type_(type) {}
    std::uint32_t PointerId() const noexcept { return id_; }
    xui::PointerDeviceType PointerDeviceType() const noexcept { return type_; }

private:
    std::uint32_t id_ = 1;
    xui::PointerDeviceType type_ = xui::PointerDeviceType::Mouse;
};

class PointerRoutedEventArgs : public RoutedEventArgs {
public:
    // `pointInRoot` is in the coordinates of the tree's root element.
    PointerRoutedEventArgs(std::shared_ptr<Object> originalSource, PointerPoint pointInRoot)
        : RoutedEventArgs(std::move(originalSource)), point_(pointInRoot) {}
    // The pointer's position relative to `relativeTo` (nullptr: the root).
    PointerPoint GetCurrentPoint(const std::shared_ptr<UIElement>& relativeTo) const;
    PointerPoint GetCurrentPoint(const UIElement* relativeTo) const;
    xui::Pointer Pointer() const noexcept { return xui::Pointer(point_.PointerId()); }
    bool Handled() const noexcept { return handled_; }
    void Handled(bool value) const noexcept { handled_ = value; }

private:
    PointerPoint point_;
    mutable bool handled_ = false;
};

class SizeChangedEventArgs : public RoutedEventArgs {
public:
    SizeChangedEventArgs(std::shared_ptr<Object> source, Size previousSize, Size newSize)
        : RoutedEventArgs(std::move(source)), previous_(previousSize), new_(newSize) {}
    Size PreviousSize() const noexcept { return previous_; }
    Size NewSize() const noexcept { return new_; }

private:
    Size previous_;
    Size new_;
};

template <class Sender, class Args>
using TypedEventHandler = std::function<void(const std::shared_ptr<Sender>& sender, const Args& args)>;
using RoutedEventHandler = std::function<void(const std::shared_ptr<Object>& sender, const RoutedEventArgs& args)>;
using KeyEventHandler = std::function<void(const std::shared_ptr<Object>& sender, const KeyRoutedEventArgs& args)>;
using PointerEventHandler = std::function<void(const std::shared_ptr<Object>& sender, const PointerRoutedEventArgs& args)>;
using SizeChangedEventHandler = std::function<void(const std::shared_ptr<Object>& sender, const SizeChangedEventArgs& args)>;

enum class PointerEventKind { Pressed, Moved, Released, Entered, Exited, CaptureLost, WheelChanged };
enum class KeyEventKind { Down, Up };

// ---------------------------------------------------------------------------
// Host of a tree

// What a tree's root is attached to (a window). Every call comes on the UI
// thread. Rectangles are in the root's coordinates (device-independent
// pixels).
class IElementHost {
public:
    virtual ~IElementHost() = default;
    // Some element of the tree needs measure or arrange; the host runs a
    // layout pass soon (UpdateLayout, or Measure/Arrange of the root).
    // Called once per change from clean to dirty.
    virtual void OnLayoutNeeded() = 0;
    // This part of the root needs repainting.
    virtual void OnRenderInvalidated(const Rect& rectInRoot) = 0;
    // Input services the elements forward (the host's input router).
    virtual bool CapturePointer(UIElement& /*element*/, std::uint32_t /*pointerId*/) { return false; }
    virtual void ReleasePointerCapture(UIElement& /*element*/, std::uint32_t /*pointerId*/) {}
    virtual bool FocusElement(UIElement& /*element*/, FocusState /*state*/) { return false; }
    // `element` (and its subtree) has left the hosted tree: drop capture,
    // focus and hover state that refers to it.
    virtual void OnElementRemoved(UIElement& /*element*/) {}
    // Content moved without a layout change of its own (it scrolled): what
    // lies under a pointer that rests may be another element now.
    virtual void OnContentScrolled() {}
};

// Counters of the layout passes (for the benchmark and for tests that check
// that a change re-lays out only what it must).
struct LayoutStatistics {
    std::uint64_t MeasureVisits = 0;    // Measure calls, cached or not
    std::uint64_t MeasureOverrides = 0; // measures actually computed
    std::uint64_t ArrangeVisits = 0;
    std::uint64_t ArrangeOverrides = 0;
    std::uint64_t SizeChangedRaised = 0;
};
LayoutStatistics& GetLayoutStatistics() noexcept;
void ResetLayoutStatistics() noexcept;

// ---------------------------------------------------------------------------
// UIElement

class UIElement : public DependencyObject {
public:
    UIElement();
    ~UIElement() override;

    static const DependencyPropertyPtr& VisibilityProperty();
    static const DependencyPropertyPtr& OpacityProperty();
    static const DependencyPropertyPtr& IsHitTestVisibleProperty();
    static const DependencyPropertyPtr& IsEnabledProperty();

    xui::Visibility Visibility() const noexcept { return visibility_; }
    void Visibility(xui::Visibility value);
    double Opacity() const noexcept { return opacity_; }
    void Opacity(double value);
    bool IsHitTestVisible() const noexcept { return hitTestVisible_; }
    void IsHitTestVisible(bool value);
    // The element's own setting; a child of a disabled element is disabled
    // as well (IsEffectivelyEnabled).
    bool IsEnabled() const noexcept { return enabled_; }
    void IsEnabled(bool value);
    bool IsEffectivelyEnabled() const noexcept;
    // Visible itself and in every ancestor.
    bool IsEffectivelyVisible() const noexcept;

    // --- visual tree
    // The element whose child this is, or empty.
    std::shared_ptr<UIElement> VisualParent() const;
    UIElement* VisualParentPointer() const noexcept { return parent_; }
    virtual std::uint32_t VisualChildrenCount() const noexcept { return 0; }
    virtual UIElement* VisualChildAt(std::uint32_t index) const noexcept;
    std::shared_ptr<UIElement> VisualChild(std::uint32_t index) const;
    // The topmost ancestor (this when it has no parent).
    UIElement* VisualRoot() noexcept;
    bool IsAncestorOf(const UIElement& other) const noexcept;

    // --- host
    // Attaches a root to its host (nullptr detaches). The host must outlive
    // the attachment.
    void SetElementHost(IElementHost* host) noexcept;
    // The host of this element's tree, or nullptr.
    IElementHost* ElementHost() const noexcept;

    // --- layout
    // A measure by anyone but the parent outside a layout pass that changes
    // DesiredSize makes the parent measure again (it laid the element out
    // with the old size).
    void Measure(Size availableSize);
    void Arrange(Rect finalRect);
    // Margins included; zero while collapsed.
    Size DesiredSize() const noexcept { return desired_; }
    Size RenderSize() const noexcept { return renderSize_; }
    void InvalidateMeasure() noexcept;
    void InvalidateArrange() noexcept;
    // Runs measure and arrange over the dirty parts of this element's tree
    // (from its root, with the root's last available size and rectangle, or
    // unbounded / its desired size the first time) until nothing is dirty,
    // raising SizeChanged after each arrange. Bounded: a tree that never
    // settles is logged and left.
    void UpdateLayout();
    bool IsMeasureValid() const noexcept { return !measureDirty_; }
    bool IsArrangeValid() const noexcept { return !arrangeDirty_; }
    bool NeedsLayout() const noexcept;
    // The last arguments of Measure and Arrange.
    Size PreviousAvailableSize() const noexcept { return previousAvailable_; }
    Rect PreviousFinalRect() const noexcept { return previousFinal_; }

    // --- coordinates
    // Where the element's (0,0) lies in its parent, and its scale there.
    Matrix TransformToParent() const noexcept;
    Matrix TransformToRoot() const noexcept;
    // This element's rectangle (0, 0, RenderSize) in the root's coordinates.
    Rect BoundsInRoot() const noexcept;
    // A point of the root's coordinates in this element's coordinates.
    Point PointFromRoot(Point pointInRoot) const noexcept;

    // --- rendering
    // Draws the element in its own coordinates (0,0)-(RenderSize); children
    // are drawn after it by the tree walker.
    virtual void OnRender(DrawingContext& context) const;
    // Whether children are clipped to the element's rectangle.
    virtual bool ClipsChildren() const noexcept { return false; }
    // Whether the element itself takes a pointer where none of its children
    // is. Containers that draw nothing there (no background) let the
    // pointer through to what lies under them, so that a row laid over a
    // button does not swallow the button's clicks.
    virtual bool HitTestsOwnArea() const noexcept { return true; }
    // The transform applied to every child on top of its layout offset
    // (Viewbox scales its child).
    virtual Matrix ChildTransform() const noexcept { return Matrix::Identity(); }
    // Asks the host to repaint this element's area (old and new).
    void InvalidateRender() noexcept;
    // Where the element was last painted (root coordinates); set by RenderTree.
    const Rect& LastPaintedBounds() const noexcept { return lastPainted_; }
    void LastPaintedBounds(const Rect& r) noexcept { lastPainted_ = r; }

    // --- input (routed by the host's input router)
    bool CapturePointer(const Pointer& pointer);
    void ReleasePointerCapture(const Pointer& pointer);
    bool Focus(FocusState state);
    // Asks every scrolling ancestor to scroll this element into sight.
    void StartBringIntoView();
    // Runs the class hook (OnPointerPressed, ...) and then, unless the
    // arguments are Handled, the event's handlers. The router calls it on
    // each element of the route.
    void DispatchPointerEvent(PointerEventKind kind, const PointerRoutedEventArgs& args);
    void DispatchKeyEvent(KeyEventKind kind, const KeyRoutedEventArgs& args);
    void DispatchFocusEvent(bool gotFocus, const RoutedEventArgs& args);

    XUI_EVENT(PointerPressed, PointerEventHandler)
    XUI_EVENT(PointerMoved, PointerEventHandler)
    XUI_EVENT(PointerReleased, PointerEventHandler)
    XUI_EVENT(PointerEntered, PointerEventHandler)
    XUI_EVENT(PointerExited, PointerEventHandler)
    XUI_EVENT(PointerCaptureLost, PointerEventHandler)
    XUI_EVENT(PointerWheelChanged, PointerEventHandler)
    XUI_EVENT(KeyDown, KeyEventHandler)
    XUI_EVENT(KeyUp, KeyEventHandler)
    XUI_EVENT(GotFocus, RoutedEventHandler)
    XUI_EVENT(LostFocus, RoutedEventHandler)

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.UIElement"; }

protected:
    // Layout cores: FrameworkElement implements them (margins, sizes,
    // alignment) on top of MeasureOverride/ArrangeOverride.
    virtual Size MeasureCore(Size availableSize);
    virtual void ArrangeCore(Rect finalRect);
    // Called by ArrangeCore: the element's size and its offset in the parent.
    void SetRenderSize(Size size) noexcept { renderSize_ = size; }
    void SetLayoutOffset(Point offset) noexcept { layoutOffset_ = offset; }
    Point LayoutOffset() const noexcept { return layoutOffset_; }

    // Containers call these when a child enters or leaves them: the child's
    // parent link, the one-parent rule (throws hresult_element_already_child,
    // or hresult_invalid_argument for a cycle), theme and layout follow.
    void CheckCanAdopt(const UIElement& child) const;
    void AttachVisualChild(UIElement& child);
    void DetachVisualChild(UIElement& child) noexcept;

    // Input hooks for controls.
    virtual void OnPointerPressed(const PointerRoutedEventArgs&) {}
    virtual void OnPointerMoved(const PointerRoutedEventArgs&) {}
    virtual void OnPointerReleased(const PointerRoutedEventArgs&) {}
    virtual void OnPointerEntered(const PointerRoutedEventArgs&) {}
    virtual void OnPointerExited(const PointerRoutedEventArgs&) {}
    virtual void OnPointerCaptureLost(const PointerRoutedEventArgs&) {}
    virtual void OnPointerWheelChanged(const PointerRoutedEventArgs&) {}
    virtual void OnKeyDown(const KeyRoutedEventArgs&) {}
    virtual void OnKeyUp(const KeyRoutedEventArgs&) {}
    virtual void OnGotFocus(const RoutedEventArgs&) {}
    virtual void OnLostFocus(const RoutedEventArgs&) {}
    // A descendant asks to be seen (StartBringIntoView): elements that
    // scroll their content scroll it into their viewport.
    virtual void BringDescendantIntoView(const UIElement& /*descendant*/) {}

    // A real arrange (not a cached one) has just finished.
    virtual void OnArrangeCompleted();
    // The tree this element belongs to was attached to or left a parent:
    // FrameworkElement re-evaluates its theme here.
    virtual void OnAncestryChanged() {}
    // IsEffectivelyEnabled may have changed (own or an ancestor's IsEnabled).
    virtual void OnEffectiveEnabledChanged() {}

    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    void MeasureSelf(Size availableSize);
    void MarkAncestorsMeasureDirty() noexcept;
    void MarkAncestorsArrangeDirty() noexcept;
    void NotifyHostLayoutNeeded() noexcept;
    void ProcessDirtyMeasure();
    void ProcessDirtyArrange();
    void NotifyEnabledChangedInSubtree();

    UIElement* parent_ = nullptr;
    IElementHost* host_ = nullptr;
    Size desired_;
    Size renderSize_;
    Size previousAvailable_;
    Rect previousFinal_;
    Point layoutOffset_;
    Rect lastPainted_;
    double opacity_ = 1.0;
    xui::Visibility visibility_ = xui::Visibility::Visible;
    bool hitTestVisible_ = true;
    bool enabled_ = true;
    bool measureDirty_ = true;
    bool arrangeDirty_ = true;
    bool subtreeMeasureDirty_ = false;  // some descendant's measure is invalid
    bool subtreeArrangeDirty_ = false;
    bool measuredOnce_ = false;
    bool arrangedOnce_ = false;
    bool inMeasure_ = false;
    bool autoSizedRoot_ = false;  // UpdateLayout sized this root to its desired size
};

// ---------------------------------------------------------------------------
// FrameworkElement

class FrameworkElement : public UIElement {
public:
    FrameworkElement();
    ~FrameworkElement() override;

    static const DependencyPropertyPtr& WidthProperty();
    static const DependencyPropertyPtr& HeightProperty();
    static const DependencyPropertyPtr& MinWidthProperty();
    static const DependencyPropertyPtr& MinHeightProperty();
    static const DependencyPropertyPtr& MaxWidthProperty();
    static const DependencyPropertyPtr& MaxHeightProperty();
    static const DependencyPropertyPtr& MarginProperty();
    static const DependencyPropertyPtr& HorizontalAlignmentProperty();
    static const DependencyPropertyPtr& VerticalAlignmentProperty();
    static const DependencyPropertyPtr& NameProperty();
    static const DependencyPropertyPtr& RequestedThemeProperty();
    static const DependencyPropertyPtr& TagProperty();

    // NaN (the default) means "auto".
    double Width() const noexcept { return width_; }
    void Width(double value);
    double Height() const noexcept { return height_; }
    void Height(double value);
    double MinWidth() const noexcept { return minWidth_; }
    void MinWidth(double value);
    double MinHeight() const noexcept { return minHeight_; }
    void MinHeight(double value);
    double MaxWidth() const noexcept { return maxWidth_; }
    void MaxWidth(double value);
    double MaxHeight() const noexcept { return maxHeight_; }
    void MaxHeight(double value);
    Thickness Margin() const noexcept { return margin_; }
    void Margin(const Thickness& value);
    xui::HorizontalAlignment HorizontalAlignment() const noexcept { return hAlign_; }
    void HorizontalAlignment(xui::HorizontalAlignment value);
    xui::VerticalAlignment VerticalAlignment() const noexcept { return vAlign_; }
    void VerticalAlignment(xui::VerticalAlignment value);
    hstring Name() const;
    void Name(const hstring& value);
    std::shared_ptr<Object> Tag() const;
    void Tag(const std::shared_ptr<Object>& value);

    // The arranged size (0 before the first arrange).
    double ActualWidth() const noexcept { return RenderSize().Width; }
    double ActualHeight() const noexcept { return RenderSize().Height; }

    // The logical parent (the panel, border, viewbox or user control that
    // holds this element), or empty; a weak link.
    std::shared_ptr<DependencyObject> Parent() const;

    ElementTheme RequestedTheme() const noexcept { return requestedTheme_; }
    void RequestedTheme(ElementTheme value);
    // Light or Dark: the nearest RequestedTheme up the tree, else the
    // application's theme.
    ElementTheme ActualTheme() const noexcept { return actualTheme_; }

    // This element or the first descendant whose Name is `name`.
    std::shared_ptr<FrameworkElement> FindName(std::u16string_view name);

    XUI_EVENT(SizeChanged, SizeChangedEventHandler)
    using ActualThemeChangedHandler = TypedEventHandler<FrameworkElement, std::shared_ptr<Object>>;
    XUI_EVENT(ActualThemeChanged, ActualThemeChangedHandler)

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.FrameworkElement"; }

    // Re-evaluates ActualTheme of this element and its subtree, raising
    // ActualThemeChanged where it changed (the layer calls it; public for
    // hosts that switch themes).
    void RefreshActualTheme();

protected:
    // Size the content wants inside `availableSize` (margins already taken
    // off); default: the largest desired size of the visual children.
    virtual Size MeasureOverride(Size availableSize);
    // Arranges the content in `finalSize`; returns the size used. Default:
    // every visual child gets (0, 0, finalSize).
    virtual Size ArrangeOverride(Size finalSize);

    Size MeasureCore(Size availableSize) override;
    void ArrangeCore(Rect finalRect) override;
    void OnArrangeCompleted() override;
    void OnAncestryChanged() override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    friend class UIElement;
    void QueueSizeChanged();
    static void FlushSizeChanged();

    double width_ = std::numeric_limits<double>::quiet_NaN();
    double height_ = std::numeric_limits<double>::quiet_NaN();
    double minWidth_ = 0;
    double minHeight_ = 0;
    double maxWidth_ = kInfinity;
    double maxHeight_ = kInfinity;
    Thickness margin_;
    xui::HorizontalAlignment hAlign_ = xui::HorizontalAlignment::Stretch;
    xui::VerticalAlignment vAlign_ = xui::VerticalAlignment::Stretch;
    ElementTheme requestedTheme_ = ElementTheme::Default;
    ElementTheme actualTheme_;
    Size unclippedDesired_;
    Size lastReportedSize_;
    bool sizeReportedOnce_ = false;
    bool sizeQueued_ = false;
};

}  // namespace xui
