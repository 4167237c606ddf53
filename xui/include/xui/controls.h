#pragma once

// The interactive controls: ButtonBase, Button, ToggleButton, ToggleSwitch,
// RangeBase and Slider.
//
// They take user input only from the input router (input.h): a Click, a
// toggle or a drag comes only while the control is enabled, hit-test visible
// and visible. Code changes their state through the properties, which raise
// the controls' events as the platform does: ToggleSwitch raises Toggled on
// every change of IsOn, RangeBase raises ValueChanged on every change of
// Value, and a ToggleButton raises Click only for a user's click (after it has
// flipped IsChecked).
//
// Each control draws itself with the theme's palette (theme.h): 8 px rounded
// buttons, the accent colour for the slider's fill, the switch when on and a
// checked toggle button.

#include <cstdint>
#include <memory>
#include <optional>

#include "xui/panels.h"

namespace xui {

// ---------------------------------------------------------------------------
// Buttons

// A control that raises Click when the user clicks it: the left button goes
// down and comes up again over it, or Space or Enter while it has the focus.
class ButtonBase : public ContentControl {
public:
    ButtonBase();
    ~ButtonBase() override;

    // Whether the pointer (left button) is down on the control now.
    bool IsPressed() const noexcept { return pressed_; }
    bool IsPointerOver() const noexcept { return pointerOver_; }

    XUI_EVENT(Click, RoutedEventHandler)

public:
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Primitives.ButtonBase"; }
    // A button's whole face is clickable, drawn or not.
    bool HitTestsOwnArea() const noexcept override { return true; }
    void OnRender(DrawingContext& context) const override;

protected:
    // A user's click: raises Click. ToggleButton flips IsChecked first.
    virtual void OnClick();
    // Whether user input may click the control now: enabled, visible and
    // hit-test visible, itself and every ancestor.
    bool AcceptsUserInput() const noexcept;

    // The fill of the current state (pressed, pointer over, disabled).
    virtual Color FillColor() const;
    // The colour the text made for non-element content must take now, or
    // nothing to let it inherit Foreground.
    virtual std::optional<Color> TextColorOverride() const;

    void OnPointerPressed(const PointerRoutedEventArgs& args) override;
    void OnPointerReleased(const PointerRoutedEventArgs& args) override;
    void OnPointerCaptureLost(const PointerRoutedEventArgs& args) override;
    void OnPointerEntered(const PointerRoutedEventArgs& args) override;
    void OnPointerExited(const PointerRoutedEventArgs& args) override;
    void OnKeyDown(const KeyRoutedEventArgs& args) override;
    void OnEffectiveEnabledChanged() override;
    void OnContentChanged(const std::shared_ptr<Object>& oldContent, const std::shared_ptr<Object>& newContent) override;
    // Re-colours the text the control made for non-element content.
    void UpdateTextColor();

private:
    bool pressed_ = false;
    bool pointerOver_ = false;
    event_revoker themeRevoker_;
};

class Button : public ButtonBase {
public:
    Button();
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Button"; }
};

class ToggleButton : public ButtonBase {
public:
    ToggleButton();
    // Always holds a value here (the layer has no third state); setting an
    // empty value unchecks. Setting it by code raises no Click.
    XUI_PROPERTY(std::optional<bool>, IsChecked)

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Primitives.ToggleButton"; }

protected:
    void OnClick() override;
    // Flips IsChecked (a user's click does this before Click).
    virtual void OnToggle();
    Color FillColor() const override;
    std::optional<Color> TextColorOverride() const override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
};

// ---------------------------------------------------------------------------
// ToggleSwitch

// An on/off switch with a content for each state beside it ("On" and "Off"
// by default). A click anywhere on it (or Space) flips IsOn.
class ToggleSwitch : public Control {
public:
    ToggleSwitch();
    ~ToggleSwitch() override;

    XUI_PROPERTY(bool, IsOn)
    XUI_PROPERTY(std::shared_ptr<Object>, OnContent)
    XUI_PROPERTY(std::shared_ptr<Object>, OffContent)
    // The element showing the content of the current state, or nullptr.
    std::shared_ptr<UIElement> ContentElement() const { return presented_; }

    // Raised on every change of IsOn, by code or by the user.
    XUI_EVENT(Toggled, RoutedEventHandler)

public:
    std::uint32_t VisualChildrenCount() const noexcept override { return presented_ ? 1 : 0; }
    UIElement* VisualChildAt(std::uint32_t index) const noexcept override {
        return index == 0 ? presented_.get() : nullptr;
    }
    void OnRender(DrawingContext& context) const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.ToggleSwitch"; }

    // The switch's track in the control's coordinates.
    Rect TrackRect() const noexcept;

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
    void ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnPointerPressed(const PointerRoutedEventArgs& args) override;
    void OnPointerReleased(const PointerRoutedEventArgs& args) override;
    void OnPointerCaptureLost(const PointerRoutedEventArgs& args) override;
    void OnPointerEntered(const PointerRoutedEventArgs& args) override;
    void OnPointerExited(const PointerRoutedEventArgs& args) override;
    void OnKeyDown(const KeyRoutedEventArgs& args) override;
    virtual void OnToggled();

    void OnEffectiveEnabledChanged() override;

private:
    void Present();
    void UpdateTextColor();
    bool AcceptsUserInput() const noexcept;

    std::shared_ptr<UIElement> presented_;
    bool presentedIsGenerated_ = false;
    bool pressed_ = false;
    bool pointerOver_ = false;
    event_revoker themeRevoker_;
};

// ---------------------------------------------------------------------------
// RangeBase and Slider

class RangeBaseValueChangedEventArgs : public RoutedEventArgs {
public:
    RangeBaseValueChangedEventArgs(std::shared_ptr<Object> source, double oldValue, double newValue)
        : RoutedEventArgs(std::move(source)), old_(oldValue), new_(newValue) {}
    double OldValue() const noexcept { return old_; }
    double NewValue() const noexcept { return new_; }

private:
    double old_;
    double new_;
};

using RangeBaseValueChangedEventHandler =
    std::function<void(const std::shared_ptr<Object>& sender, const RangeBaseValueChangedEventArgs& args)>;

// A value inside a range. Value is kept inside [Minimum, Maximum] and
// Maximum at least Minimum: every change is coerced as it is set, so the
// stored values always satisfy both rules (a value moved by a change of the
// range is not restored when the range widens again). NaN is refused (logged,
// nothing changes). ValueChanged is raised synchronously inside the setter on
// every change of Value, also for changes made from inside a ValueChanged
// handler (a nested event with the intermediate value as its old value). The
// layer never snaps Value to steps.
class RangeBase : public Control {
public:
    RangeBase();
    ~RangeBase() override;

    XUI_PROPERTY(double, Minimum)
    XUI_PROPERTY(double, Maximum)
    XUI_PROPERTY(double, Value)
    XUI_PROPERTY(double, SmallChange)
    XUI_PROPERTY(double, LargeChange)

    XUI_EVENT(ValueChanged, RangeBaseValueChangedEventHandler)

public:
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Primitives.RangeBase"; }

protected:
    virtual void OnMinimumChanged(double oldMinimum, double newMinimum);
    virtual void OnMaximumChanged(double oldMaximum, double newMaximum);
    // Raises ValueChanged.
    virtual void OnValueChanged(double oldValue, double newValue);
};

enum class SliderSnapsTo : std::int32_t { StepValues = 0, Ticks = 1 };
XUI_VALUE_TYPE_NAME(SliderSnapsTo, u"Microsoft.UI.Xaml.Controls.Primitives.SliderSnapsTo")

// A RangeBase the user drags (or moves with the arrow keys, Home, End, Page
// Up/Down and the wheel). A press on the slider moves the value to the
// pointer and captures it; moving the pointer drags. StepFrequency shapes the
// values a drag produces (Minimum plus whole steps, at most Maximum) and
// SmallChange / LargeChange the key steps; values set by code are kept as
// they are. Default range 0 to 100, StepFrequency 1, SmallChange 1,
// LargeChange 10. Inside content that scrolls (scrolling.h) the wheel over a
// slider scrolls instead, so that scrolling past it never changes it; a
// slider being dragged, or one the user has clicked (focused by the
// pointer), still takes the wheel.
class Slider : public RangeBase {
public:
    Slider();
    ~Slider() override;

    XUI_PROPERTY(double, StepFrequency)
    XUI_PROPERTY(SliderSnapsTo, SnapsTo)
    XUI_PROPERTY(bool, IsDirectionReversed)
    XUI_PROPERTY(xui::Orientation, Orientation)

    bool IsDragging() const noexcept { return dragging_; }

    void OnRender(DrawingContext& context) const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.Slider"; }

    // Where the thumb's centre may go, in the slider's coordinates: the
    // track's usable span (horizontal: left to right at the vertical centre).
    Rect TrackRect() const noexcept;
    // The value a user's pointer at `local` (slider coordinates) asks for,
    // shaped by StepFrequency.
    double ValueAtPoint(Point local) const;
    // The thumb's centre for the current value.
    Point ThumbCenter() const;

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnPointerPressed(const PointerRoutedEventArgs& args) override;
    void OnPointerMoved(const PointerRoutedEventArgs& args) override;
    void OnPointerReleased(const PointerRoutedEventArgs& args) override;
    void OnPointerCaptureLost(const PointerRoutedEventArgs& args) override;
    void OnPointerEntered(const PointerRoutedEventArgs& args) override;
    void OnPointerExited(const PointerRoutedEventArgs& args) override;
    void OnPointerWheelChanged(const PointerRoutedEventArgs& args) override;
    void OnKeyDown(const KeyRoutedEventArgs& args) override;
    void OnLostFocus(const RoutedEventArgs& args) override;
    void OnValueChanged(double oldValue, double newValue) override;
    void OnMinimumChanged(double oldMinimum, double newMinimum) override;
    void OnMaximumChanged(double oldMaximum, double newMaximum) override;

private:
    bool AcceptsUserInput() const noexcept;
    // A user's change: the value clamped to the range, set if it differs.
    void SetUserValue(double value);
    // Position along the track, 0 at the minimum's end, 1 at the maximum's.
    double Fraction() const;

    bool dragging_ = false;
    bool pointerOver_ = false;
    bool focusedByPointer_ = false;
};

namespace detail {
// Registers the controls' classes and enumerations (called with the layer's
// own built-in types).
void RegisterControlTypes();
// Whether user input may reach `element` now: enabled, visible and hit-test
// visible, itself and every ancestor.
bool AcceptsUserInput(const UIElement& element) noexcept;
}  // namespace detail

}  // namespace xui
