// RangeBase (a value kept inside its range) and Slider (the user's drag and
// keys).

#include <algorithm>
#include <cmath>

#include "internal.h"
#include "utils/log.h"
#include "xui/controls.h"
#include "xui/scrolling.h"

namespace xui {

namespace {

// Owner type names used in property metadata: the range properties belong to RangeBase, and the
// look and behaviour properties to Slider.
constexpr std::u16string_view kRangeBase = u"Microsoft.UI.Xaml.Controls.Primitives.RangeBase";
constexpr std::u16string_view kSlider = u"Microsoft.UI.Xaml.Controls.Slider";

// The slider's look: a 4 px rail, a 20 px thumb with an accent dot.
constexpr double kThumb = 20;
// kThumb is the thumb's diameter; TrackRect insets the track by half of it at each end, so a thumb
// centred on either end stays inside the element. kRail is the rail's thickness.
constexpr double kRail = 4;
// Diameters of the accent dot inside the thumb: normal, under the pointer, and while dragging.
constexpr double kDot = 12;
constexpr double kDotHover = 14;
constexpr double kDotPressed = 10;
// Size across the track that MeasureOverride asks for.
constexpr double kSliderThickness = 32;

// Reads a boxed double and falls back to 0.0, so a missing value takes part in comparisons as
// zero.
double UnboxDouble(const std::shared_ptr<Object>& value) { return unbox_value_or<double>(value, 0.0); }

// A coercion that refuses NaN: the property keeps its current value.
std::shared_ptr<Object> KeepUnlessNaN(DependencyObject& sender, const DependencyPropertyPtr& property,
                                      const std::shared_ptr<Object>& value, const char* name) {
    // Only NaN is refused; infinities pass. Returning the current value leaves the property as it
    // was.
    if (std::isnan(UnboxDouble(value))) {
        QUOR_LOG_WARN("RangeBase: %s NaN refused", name);
        return sender.GetValue(property);
    }
    return value;
}

// Every range property is registered the same way: a Double owned by RangeBase, a default value,
// an optional change callback, a coercion, a repaint on change, and IsA<double> as the type check.
DependencyPropertyPtr RangeProperty(std::u16string_view name, double defaultValue, PropertyChangedCallback changed,
                                    CoerceValueCallback coerce) {
    PropertyMetadata metadata(box_value(defaultValue), std::move(changed));
    metadata.Coerce(std::move(coerce)).Effects(PropertyEffects::Render);
    return DependencyProperty::Register(hstring(name), detail::PrimitiveType(u"Double"), detail::MetadataType(kRangeBase),
                                        std::move(metadata), IsA<double>());
}

}  // namespace

// ---------------------------------------------------------------------------
// RangeBase

RangeBase::RangeBase() = default;
RangeBase::~RangeBase() = default;

const DependencyPropertyPtr& RangeBase::MinimumProperty() {
    static const DependencyPropertyPtr property = RangeProperty(
        u"Minimum", 0.0,
        [](DependencyObject& sender, const DependencyPropertyChangedEventArgs& args) {
            auto* range = dynamic_cast<RangeBase*>(&sender);
            if (range == nullptr) return;
            // Maximum first, so that Value is clamped into the final range.
            range->CoerceValue(MaximumProperty());
            range->CoerceValue(ValueProperty());
            range->OnMinimumChanged(UnboxDouble(args.OldValue()), UnboxDouble(args.NewValue()));
        },
        [](DependencyObject& sender, const std::shared_ptr<Object>& value) {
            return KeepUnlessNaN(sender, MinimumProperty(), value, "Minimum");
        });
    return property;
}

const DependencyPropertyPtr& RangeBase::MaximumProperty() {
    static const DependencyPropertyPtr property = RangeProperty(
        u"Maximum", 1.0,
        [](DependencyObject& sender, const DependencyPropertyChangedEventArgs& args) {
            auto* range = dynamic_cast<RangeBase*>(&sender);
            if (range == nullptr) return;
            // A lower Maximum can leave Value above it, so Value is coerced again.
            range->CoerceValue(ValueProperty());
            range->OnMaximumChanged(UnboxDouble(args.OldValue()), UnboxDouble(args.NewValue()));
        },
        [](DependencyObject& sender, const std::shared_ptr<Object>& value) -> std::shared_ptr<Object> {
            auto kept = KeepUnlessNaN(sender, MaximumProperty(), value, "Maximum");
            double minimum = UnboxDouble(sender.GetValue(MinimumProperty()));
            // Keeps Maximum at or above Minimum. Example: with Minimum 5, setting Maximum to 3
            // stores 5.
            if (UnboxDouble(kept) < minimum) return box_value(minimum);
            return kept;
        });
    return property;
}

const DependencyPropertyPtr& RangeBase::ValueProperty() {
    static const DependencyPropertyPtr property = RangeProperty(
        u"Value", 0.0,
        [](DependencyObject& sender, const DependencyPropertyChangedEventArgs& args) {
            if (auto* range = dynamic_cast<RangeBase*>(&sender)) {
                range->OnValueChanged(UnboxDouble(args.OldValue()), UnboxDouble(args.NewValue()));
            }
        },
        [](DependencyObject& sender, const std::shared_ptr<Object>& value) -> std::shared_ptr<Object> {
            auto kept = KeepUnlessNaN(sender, ValueProperty(), value, "Value");
            double v = UnboxDouble(kept);
            double minimum = UnboxDouble(sender.GetValue(MinimumProperty()));
            double maximum = UnboxDouble(sender.GetValue(MaximumProperty()));
            // Value is clamped into [Minimum, Maximum]. Example: with range 0..100, setting 150
            // stores 100 and setting -2 stores 0.
            if (v < minimum) return box_value(minimum);
            if (v > maximum) return box_value(maximum);
            return kept;
        });
    return property;
}

const DependencyPropertyPtr& RangeBase::SmallChangeProperty() {
    // SmallChange and LargeChange refuse only NaN; negative or zero steps are stored as given, and
    // no callback runs on change.
    static const DependencyPropertyPtr property = RangeProperty(
        u"SmallChange", 0.1, nullptr,
        [](DependencyObject& sender, const std::shared_ptr<Object>& value) {
            return KeepUnlessNaN(sender, SmallChangeProperty(), value, "SmallChange");
        });
    return property;
}

const DependencyPropertyPtr& RangeBase::LargeChangeProperty() {
    static const DependencyPropertyPtr property = RangeProperty(
        u"LargeChange", 1.0, nullptr,
        [](DependencyObject& sender, const std::shared_ptr<Object>& value) {
            return KeepUnlessNaN(sender, LargeChangeProperty(), value, "LargeChange");
        });
    return property;
}

XUI_PROPERTY_ACCESSORS(RangeBase, double, Minimum)
XUI_PROPERTY_ACCESSORS(RangeBase, double, Maximum)
XUI_PROPERTY_ACCESSORS(RangeBase, double, Value)
XUI_PROPERTY_ACCESSORS(RangeBase, double, SmallChange)
XUI_PROPERTY_ACCESSORS(RangeBase, double, LargeChange)

void RangeBase::OnMinimumChanged(double, double) {}
void RangeBase::OnMaximumChanged(double, double) {}

void RangeBase::OnValueChanged(double oldValue, double newValue) {
    // weak_from_this yields an empty pointer when the object is not owned by a shared_ptr, so
    // handlers then receive a null sender.
    auto self = weak_from_this().lock();
    m_ValueChanged.raise("ValueChanged handler", self, RangeBaseValueChangedEventArgs(self, oldValue, newValue));
}

// ---------------------------------------------------------------------------
// Slider

Slider::Slider() {
    // Replaces the RangeBase defaults with a 0..100 range, arrow steps of 1 and page steps of 10.
    Maximum(100.0);
    SmallChange(1.0);
    LargeChange(10.0);
}

Slider::~Slider() = default;

XUI_LAYER_PROPERTY(Slider, double, StepFrequency, u"Double", kSlider, box_value(1.0), PropertyEffects::None)
XUI_LAYER_PROPERTY(Slider, SliderSnapsTo, SnapsTo, u"Microsoft.UI.Xaml.Controls.Primitives.SliderSnapsTo", kSlider,
                   box_value(SliderSnapsTo::StepValues), PropertyEffects::None)
XUI_LAYER_PROPERTY(Slider, bool, IsDirectionReversed, u"Boolean", kSlider, box_value(false), PropertyEffects::Render)
XUI_LAYER_PROPERTY(Slider, xui::Orientation, Orientation, u"Microsoft.UI.Xaml.Controls.Orientation", kSlider,
                   box_value(xui::Orientation::Horizontal), PropertyEffects::Measure | PropertyEffects::Render)

bool Slider::AcceptsUserInput() const noexcept { return detail::AcceptsUserInput(*this); }

// The track is a zero-thickness line through the middle of the cross axis, inset by half a thumb
// at each end. Example: a horizontal slider of 200 by 32 gives Rect(10, 16, 180, 0). An element no
// longer than the thumb gets a track of length 0.
Rect Slider::TrackRect() const noexcept {
    Size size = RenderSize();
    if (Orientation() == xui::Orientation::Vertical) {
        return Rect(size.Width / 2, kThumb / 2, 0, std::max(0.0, size.Height - kThumb));
    }
    return Rect(kThumb / 2, size.Height / 2, std::max(0.0, size.Width - kThumb), 0);
}

// Where Value sits in the range, from 0 to 1. Example: range 0..100 with Value 25 gives 0.25. An
// empty, negative or infinite range gives 0, and any result outside 0..1 is clamped.
double Slider::Fraction() const {
    double minimum = Minimum(), maximum = Maximum();
    double range = maximum - minimum;
    double f = (range > 0 && std::isfinite(range)) ? (Value() - minimum) / range : 0.0;
    return std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0);
}

Point Slider::ThumbCenter() const {
    Rect track = TrackRect();
    double f = Fraction();
    if (IsDirectionReversed()) f = 1 - f;
    // Vertical sliders put the minimum at the bottom, so the thumb rises as the fraction grows.
    if (Orientation() == xui::Orientation::Vertical) return Point{track.X, track.Bottom() - f * track.Height};
    // Example with the 200-wide track above: fraction 0.25 places the thumb centre at 10 + 0.25 *
    // 180 = 55.
    return Point{track.X + f * track.Width, track.Y};
}

// Maps a point back to a value. The point is projected onto the track and clamped, mirrored if the
// direction is reversed, scaled into the range and then snapped to multiples of StepFrequency
// counted from Minimum. Example with range 0..100 and step 5 on the track above: x = 57 gives
// fraction 0.261, value 26.1, 5.22 steps, rounded to 5, so 25.
double Slider::ValueAtPoint(Point local) const {
    Rect track = TrackRect();
    double f;
    if (Orientation() == xui::Orientation::Vertical) {
        f = track.Height > 0 ? (track.Bottom() - local.Y) / track.Height : 0.0;
    } else {
        f = track.Width > 0 ? (local.X - track.X) / track.Width : 0.0;
    }
    f = std::clamp(f, 0.0, 1.0);
    if (IsDirectionReversed()) f = 1 - f;
    double minimum = Minimum(), maximum = Maximum();
    double value = minimum + f * (maximum - minimum);
    double step = StepFrequency();
    if (step > 0 && std::isfinite(step) && std::isfinite(minimum)) {
        value = minimum + std::round((value - minimum) / step) * step;
    }
    // Snapping can overshoot the range. Example: range 0..10 with step 4 rounds 10 to 3 steps,
    // which is 12; the clamp brings it back to 10.
    return std::clamp(value, minimum, maximum);
}

void Slider::SetUserValue(double value) {
    // NaN is ignored. The value is clamped here as well, and Value is only set when it differs,
    // which avoids a needless property write.
    if (std::isnan(value)) return;
    value = std::clamp(value, Minimum(), Maximum());
    if (value != Value()) Value(value);
}

Size Slider::MeasureOverride(Size) {
    // Asks for room for two thumbs along the track and a fixed thickness across it, whatever size
    // is offered.
    if (Orientation() == xui::Orientation::Vertical) return Size{kSliderThickness, 2 * kThumb};
    return Size{2 * kThumb, kSliderThickness};
}

Size Slider::ArrangeOverride(Size finalSize) { return finalSize; }

void Slider::OnRender(DrawingContext& context) const {
    Control::OnRender(context);  // Background and border when set
    const ThemePalette& palette = Palette(ActualTheme());
    bool enabled = IsEffectivelyEnabled();
    bool vertical = Orientation() == xui::Orientation::Vertical;
    Rect track = TrackRect();
    Point thumb = ThumbCenter();
    xui::CornerRadius round{kRail / 2, kRail / 2, kRail / 2, kRail / 2};

    // The rail is kRail thick and centred on the track line.
    Rect rail = vertical ? Rect(track.X - kRail / 2, track.Y, kRail, track.Height)
                         : Rect(track.X, track.Y - kRail / 2, track.Width, kRail);
    context.FillRectangle(rail, round, enabled ? palette.ControlStrongStroke : palette.ControlStroke);

    // The filled part runs from the minimum's end to the thumb.
    bool reversed = IsDirectionReversed();
    // Example, horizontal and not reversed: the accent part runs from the rail's left end to the
    // thumb centre. When reversed, it runs from the thumb to the right end. With the thumb at the
    // minimum end, the part is empty and is skipped.
    Rect filled;
    if (vertical) {
        filled = reversed ? Rect(rail.X, rail.Y, kRail, thumb.Y - rail.Y)
                          : Rect(rail.X, thumb.Y, kRail, rail.Bottom() - thumb.Y);
    } else {
        filled = reversed ? Rect(thumb.X, rail.Y, rail.Right() - thumb.X, kRail)
                          : Rect(rail.X, rail.Y, thumb.X - rail.X, kRail);
    }
    Color accent = enabled ? palette.Accent : palette.TextDisabled;
    if (!filled.IsEmpty()) context.FillRectangle(filled, round, accent);

    bool dark = ActualTheme() == ElementTheme::Dark;
    // The thumb's fill depends only on the theme and is not read from the palette.
    Color thumbFill = dark ? Color{255, 0x45, 0x45, 0x45} : Color{255, 0xFF, 0xFF, 0xFF};
    Rect outer(thumb.X - kThumb / 2, thumb.Y - kThumb / 2, kThumb, kThumb);
    context.FillEllipse(outer, thumbFill);
    context.StrokeEllipse(outer, palette.ControlStroke, 1);
    // Disabled wins over dragging, and dragging wins over hover, for both the dot's size and its
    // color.
    double dot = !enabled ? kDot : dragging_ ? kDotPressed : pointerOver_ ? kDotHover : kDot;
    Color dotColor = !enabled ? palette.TextDisabled : dragging_ ? palette.AccentPressed
                                                     : pointerOver_ ? palette.AccentHover
                                                                    : palette.Accent;
    context.FillEllipse(Rect(thumb.X - dot / 2, thumb.Y - dot / 2, dot, dot), dotColor);
}

void Slider::OnPointerPressed(const PointerRoutedEventArgs& args) {
    // Only a left-button press on a slider that accepts input starts anything.
    if (!args.GetCurrentPoint(nullptr).Properties().IsLeftButtonPressed() || !AcceptsUserInput()) return;
    args.Handled(true);
    // Records whether focus came from the pointer; OnPointerWheelChanged uses this to let the
    // slider keep the wheel.
    focusedByPointer_ = Focus(FocusState::Pointer);
    // Dragging starts only if capture succeeds; otherwise the press still moves the value once,
    // but later moves are ignored.
    dragging_ = CapturePointer(args.Pointer());
    InvalidateRender();
    // The value jumps straight to the press point, not only on the first move.
    SetUserValue(ValueAtPoint(args.GetCurrentPoint(this).Position()));
}

void Slider::OnPointerMoved(const PointerRoutedEventArgs& args) {
    if (!dragging_) return;
    args.Handled(true);
    // If the slider stops accepting input in the middle of a drag, the drag ends and the pointer
    // is released.
    if (!AcceptsUserInput()) {
        dragging_ = false;
        ReleasePointerCapture(args.Pointer());
        InvalidateRender();
        return;
    }
    SetUserValue(ValueAtPoint(args.GetCurrentPoint(this).Position()));
}

void Slider::OnPointerReleased(const PointerRoutedEventArgs& args) {
    // A release while the left button is still down comes from another button and does not end the
    // drag.
    if (!dragging_ || args.GetCurrentPoint(nullptr).Properties().IsLeftButtonPressed()) return;
    // The value followed the moves; the release only ends the drag.
    args.Handled(true);
    dragging_ = false;
    ReleasePointerCapture(args.Pointer());
    InvalidateRender();
}

void Slider::OnPointerCaptureLost(const PointerRoutedEventArgs&) {
    // Capture is already gone, so the drag only ends and the thumb is repainted; nothing is
    // released.
    if (!dragging_) return;
    dragging_ = false;
    InvalidateRender();
}

void Slider::OnPointerEntered(const PointerRoutedEventArgs&) {
    pointerOver_ = true;
    InvalidateRender();
}

void Slider::OnPointerExited(const PointerRoutedEventArgs&) {
    pointerOver_ = false;
    InvalidateRender();
}

void Slider::OnPointerWheelChanged(const PointerRoutedEventArgs& args) {
    int delta = args.GetCurrentPoint(nullptr).Properties().MouseWheelDelta();
    if (delta == 0 || !AcceptsUserInput()) return;
    // Left to the scrolling content around it, unless the user is working
    // the slider.
    if (!dragging_ && !focusedByPointer_ && detail::InScrollingContent(*this)) return;
    args.Handled(true);
    // Example: a delta of 240 gives 2 notches and -360 gives -3. A delta of 60 divides to 0 and is
    // raised to 1, so any nonzero delta moves the value at least one SmallChange.
    int notches = delta / 120;
    if (notches == 0) notches = delta > 0 ? 1 : -1;
    SetUserValue(Value() + notches * SmallChange());
}

// Arrow and page keys step relative to Value and are mirrored when the direction is reversed. Home
// and End jump straight to Minimum and Maximum and are never mirrored. Other keys are left
// unhandled.
void Slider::OnKeyDown(const KeyRoutedEventArgs& args) {
    if (!AcceptsUserInput()) return;
    double step = 0;
    switch (args.Key()) {
    case VirtualKey::Left:
    case VirtualKey::Down: step = -SmallChange(); break;
    case VirtualKey::Right:
    case VirtualKey::Up: step = SmallChange(); break;
    case VirtualKey::PageDown: step = -LargeChange(); break;
    case VirtualKey::PageUp: step = LargeChange(); break;
    case VirtualKey::Home:
        args.Handled(true);
        SetUserValue(Minimum());
        return;
    case VirtualKey::End:
        args.Handled(true);
        SetUserValue(Maximum());
        return;
    default: return;
    }
    args.Handled(true);
    if (IsDirectionReversed()) step = -step;
    SetUserValue(Value() + step);
}

// After focus is lost, the wheel goes back to any scrolling content around the slider.
void Slider::OnLostFocus(const RoutedEventArgs&) { focusedByPointer_ = false; }

void Slider::OnValueChanged(double oldValue, double newValue) {
    // The thumb is repainted before the base raises ValueChanged.
    InvalidateRender();
    RangeBase::OnValueChanged(oldValue, newValue);
}

void Slider::OnMinimumChanged(double oldMinimum, double newMinimum) {
    RangeBase::OnMinimumChanged(oldMinimum, newMinimum);
    InvalidateRender();
}

void Slider::OnMaximumChanged(double oldMaximum, double newMaximum) {
    RangeBase::OnMaximumChanged(oldMaximum, newMaximum);
    InvalidateRender();
}

}  // namespace xui
