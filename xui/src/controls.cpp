// Buttons, the toggle button and the toggle switch, and the registration of
// every control class.

#include <cmath>

#include "internal.h"
#include "utils/log.h"
#include "xui/controls.h"
#include "xui/text.h"

namespace xui {

namespace {

// Markup names used both when the classes are registered and as the owner type of the layer
// properties declared here.
constexpr std::u16string_view kButtonBase = u"Microsoft.UI.Xaml.Controls.Primitives.ButtonBase";
constexpr std::u16string_view kToggleButton = u"Microsoft.UI.Xaml.Controls.Primitives.ToggleButton";
constexpr std::u16string_view kToggleSwitch = u"Microsoft.UI.Xaml.Controls.ToggleSwitch";

// The switch: a 40 x 20 pill with a 12 px knob, its content 10 px beside it.
constexpr double kTrackWidth = 40;
// The switch's track is 40 wide and 20 tall; its ends are rounded with radius 10 in OnRender.
constexpr double kTrackHeight = 20;
constexpr double kKnob = 12;
// The knob grows to this size while the pointer is over the switch or pressing it and the switch
// is enabled.
constexpr double kKnobHover = 14;
constexpr double kSwitchGap = 10;
// The switch measures at least this tall, even though the track is only 20.
constexpr double kControlHeight = 32;

// A release counts as the left button's when the left button is no longer reported as pressed.
bool IsLeftRelease(const PointerRoutedEventArgs& args) {
    return !args.GetCurrentPoint(nullptr).Properties().IsLeftButtonPressed();
}

// The bounds are half-open: a point exactly at RenderSize's width or height counts as outside.
bool Inside(const UIElement& element, Point local) {
    Size size = element.RenderSize();
    return local.X >= 0 && local.Y >= 0 && local.X < size.Width && local.Y < size.Height;
}

// Gives the text an element shows for non-element content its colour (or
// lets it inherit again).
void ColorText(const std::shared_ptr<UIElement>& element, std::optional<Color> color) {
    // Only TextBlock elements are recoloured; any other element is left unchanged.
    auto text = std::dynamic_pointer_cast<TextBlock>(element);
    if (!text) return;
    if (!color) {
        // The brush is cleared only when one is set, which avoids a needless property change.
        if (text->Foreground()) text->Foreground(nullptr);
        return;
    }
    auto current = BrushColor(text->Foreground());
    // A new brush is set only when the colour differs, so repeated calls with the same colour
    // change nothing.
    if (!current || !(*current == *color)) text->Foreground(std::make_shared<SolidColorBrush>(*color));
}

// Turns non-element content into display text. Null gives empty text, strings pass through,
// doubles use %g (2.5 gives "2.5", 1e20 gives "1e+20"), ints are written in decimal, bools give
// True or False, and anything else gives its runtime class name.
hstring ContentText(const std::shared_ptr<Object>& content) {
    if (!content) return {};
    if (auto* text = dynamic_cast<const Boxed<hstring>*>(content.get())) return text->Value();
    if (auto* number = dynamic_cast<const Boxed<double>*>(content.get())) {
        std::string s = utils::string::format("%g", number->Value());
        return hstring(s.begin(), s.end());
    }
    if (auto* number = dynamic_cast<const Boxed<std::int32_t>*>(content.get())) {
        std::string s = std::to_string(number->Value());
        return hstring(s.begin(), s.end());
    }
    if (auto* flag = dynamic_cast<const Boxed<bool>*>(content.get())) return flag->Value() ? u"True" : u"False";
    return content->GetRuntimeClassName();
}

}  // namespace

namespace detail {

bool AcceptsUserInput(const UIElement& element) noexcept {
    // Walks up the visual parents: a collapsed, non-hit-testable or disabled ancestor blocks input
    // too, such as a button inside a disabled panel.
    for (const UIElement* e = &element; e != nullptr; e = e->VisualParentPointer()) {
        if (e->Visibility() == Visibility::Collapsed || !e->IsHitTestVisible() || !e->IsEnabled()) return false;
    }
    return true;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// ButtonBase

ButtonBase::ButtonBase() {
    // The look of the platform's default button; markup may override each.
    Padding(Thickness{11, 5, 11, 6});
    BorderThickness(Thickness{1, 1, 1, 1});
    CornerRadius(xui::CornerRadius{8, 8, 8, 8});
    HorizontalContentAlignment(xui::HorizontalAlignment::Center);
    VerticalContentAlignment(xui::VerticalAlignment::Center);
    // The revoker is kept in the button, so the handler that captures this is revoked when the
    // button is destroyed.
    themeRevoker_ = ActualThemeChanged(auto_revoke, [this](auto&&, auto&&) { UpdateTextColor(); });
}

ButtonBase::~ButtonBase() = default;

bool ButtonBase::AcceptsUserInput() const noexcept { return detail::AcceptsUserInput(*this); }

void ButtonBase::OnClick() {
    // self is empty when the button is not owned by a shared_ptr, and then the handlers get an
    // empty sender.
    auto self = weak_from_this().lock();
    m_Click.raise("Click handler", self, RoutedEventArgs(self));
}

void ButtonBase::OnPointerPressed(const PointerRoutedEventArgs& args) {
    // Only a left press on a button that accepts input starts a press; other buttons pass through
    // unhandled.
    if (!args.GetCurrentPoint(nullptr).Properties().IsLeftButtonPressed() || !AcceptsUserInput()) return;
    args.Handled(true);
    pressed_ = true;
    Focus(FocusState::Pointer);
    // With the pointer captured, the release comes back here even off the button; Inside then
    // decides whether it clicks.
    CapturePointer(args.Pointer());
    InvalidateRender();
}

void ButtonBase::OnPointerReleased(const PointerRoutedEventArgs& args) {
    if (!pressed_ || !IsLeftRelease(args)) return;
    args.Handled(true);
    pressed_ = false;
    // The position is read before the capture is released.
    bool inside = Inside(*this, args.GetCurrentPoint(this).Position());
    ReleasePointerCapture(args.Pointer());
    InvalidateRender();
    // Clicks only if the pointer is released inside the button while it still accepts input;
    // releasing outside the button ends the press without a click.
    if (inside && AcceptsUserInput()) OnClick();
}

// A lost capture ends the press with no click.
void ButtonBase::OnPointerCaptureLost(const PointerRoutedEventArgs&) {
    if (!pressed_) return;
    pressed_ = false;
    InvalidateRender();
}

void ButtonBase::OnPointerEntered(const PointerRoutedEventArgs&) {
    pointerOver_ = true;
    InvalidateRender();
}

void ButtonBase::OnPointerExited(const PointerRoutedEventArgs&) {
    pointerOver_ = false;
    InvalidateRender();
}

// Space or Enter clicks on key down, with no pressed state shown.
void ButtonBase::OnKeyDown(const KeyRoutedEventArgs& args) {
    if (args.Key() != VirtualKey::Space && args.Key() != VirtualKey::Enter) return;
    if (!AcceptsUserInput()) return;
    args.Handled(true);
    OnClick();
}

void ButtonBase::OnEffectiveEnabledChanged() {
    ContentControl::OnEffectiveEnabledChanged();
    // Clears the pressed and hover states so the button does not show them when it is enabled
    // again.
    if (!IsEffectivelyEnabled()) {
        pressed_ = false;
        pointerOver_ = false;
    }
    UpdateTextColor();
    InvalidateRender();
}

void ButtonBase::OnContentChanged(const std::shared_ptr<Object>& oldContent, const std::shared_ptr<Object>& newContent) {
    ContentControl::OnContentChanged(oldContent, newContent);
    UpdateTextColor();
}

void ButtonBase::UpdateTextColor() {
    // Only content that the button shows as generated text gets a colour override.
    if (std::dynamic_pointer_cast<UIElement>(Content())) return;  // an element keeps its own colours
    ColorText(ContentElement(), TextColorOverride());
}

// nullopt lets the text inherit its colour again; only a disabled button sets one.
std::optional<Color> ButtonBase::TextColorOverride() const {
    if (!IsEffectivelyEnabled()) return Palette(ActualTheme()).TextDisabled;
    return std::nullopt;
}

// The states take priority in this order: disabled, pressed, pointer over, normal.
Color ButtonBase::FillColor() const {
    const ThemePalette& palette = Palette(ActualTheme());
    if (!IsEffectivelyEnabled()) return palette.ControlFillDisabled;
    if (pressed_) return palette.ControlFillPressed;
    if (pointerOver_) return palette.ControlFillHover;
    return palette.ControlFill;
}

void ButtonBase::OnRender(DrawingContext& context) const {
    const ThemePalette& palette = Palette(ActualTheme());
    Size size = RenderSize();
    Rect bounds(0, 0, size.Width, size.Height);
    xui::CornerRadius radius = CornerRadius();
    auto background = BrushColor(Background());
    if (background) {
        // A button with its own background (a row) keeps it and shows the
        // subtle shades of pointer over and pressed on top.
        context.FillRectangle(bounds, radius, *background);
        if (IsEffectivelyEnabled() && pressed_) {
            context.FillRectangle(bounds, radius, palette.SubtleFillPressed);
        } else if (IsEffectivelyEnabled() && pointerOver_) {
            context.FillRectangle(bounds, radius, palette.SubtleFillHover);
        }
    } else {
        context.FillRectangle(bounds, radius, FillColor());
    }
    Thickness border = BorderThickness();
    // Only the left border width is checked, and it is used as the stroke width for the whole
    // outline.
    if (border.Left > 0) {
        auto stroke = BrushColor(BorderBrush());
        context.StrokeRectangle(bounds, radius, stroke ? *stroke : palette.ControlStroke, border.Left);
    }
}

Button::Button() {
    HorizontalAlignment(xui::HorizontalAlignment::Left);
    VerticalAlignment(xui::VerticalAlignment::Center);
}

// ---------------------------------------------------------------------------
// ToggleButton

ToggleButton::ToggleButton() {
    HorizontalAlignment(xui::HorizontalAlignment::Left);
    VerticalAlignment(xui::VerticalAlignment::Center);
}

const DependencyPropertyPtr& ToggleButton::IsCheckedProperty() {
    // Defaults to false; a change only re-renders and does not re-measure.
    static const DependencyPropertyPtr property = detail::LayerProperty<bool>(
        u"IsChecked", u"Boolean", kToggleButton, box_value(false), PropertyEffects::Render);
    return property;
}

std::optional<bool> ToggleButton::IsChecked() const { return GetValueAs<bool>(*this, IsCheckedProperty()); }

// An empty value is stored as false, so no third state is ever kept.
void ToggleButton::IsChecked(const std::optional<bool>& value) {
    SetValue(IsCheckedProperty(), box_value(value.value_or(false)));
}

// An unset value counts as unchecked, so the first toggle checks the button.
void ToggleButton::OnToggle() { IsChecked(!IsChecked().value_or(false)); }

void ToggleButton::OnClick() {
    auto keep = weak_from_this().lock();  // a handler may let go of the button
    // Toggles before raising Click, so Click handlers see the new state.
    OnToggle();
    ButtonBase::OnClick();
}

Color ToggleButton::FillColor() const {
    if (!IsChecked().value_or(false)) return ButtonBase::FillColor();
    const ThemePalette& palette = Palette(ActualTheme());
    // A checked but disabled button uses the disabled text colour as its fill.
    if (!IsEffectivelyEnabled()) return palette.TextDisabled;
    if (IsPressed()) return palette.AccentPressed;
    if (IsPointerOver()) return palette.AccentHover;
    return palette.Accent;
}

std::optional<Color> ToggleButton::TextColorOverride() const {
    // A checked, enabled button shows its text in the on-accent colour over the accent fill.
    if (IsEffectivelyEnabled() && IsChecked().value_or(false)) return Palette(ActualTheme()).TextOnAccent;
    return ButtonBase::TextColorOverride();
}

void ToggleButton::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    ButtonBase::OnPropertyChanged(args);
    // Recolours the text when the checked state changes, because TextColorOverride depends on it.
    if (args.Property() == IsCheckedProperty()) UpdateTextColor();
}

// ---------------------------------------------------------------------------
// ToggleSwitch

ToggleSwitch::ToggleSwitch() {
    HorizontalAlignment(xui::HorizontalAlignment::Left);
    VerticalAlignment(xui::VerticalAlignment::Center);
    themeRevoker_ = ActualThemeChanged(auto_revoke, [this](auto&&, auto&&) { UpdateTextColor(); });
    // Shows the initial content at once: IsOn is false, so the default OffContent "Off" appears as
    // a generated TextBlock.
    Present();
}

ToggleSwitch::~ToggleSwitch() {
    // Detaches the shown child so that it can be attached to another parent later.
    if (presented_) DetachVisualChild(*presented_);
}

const DependencyPropertyPtr& ToggleSwitch::IsOnProperty() {
    // Re-measures as well as re-rendering, because the shown content changes with the state. The
    // callback re-presents the content before raising Toggled, so handlers see the new content in
    // place.
    static const DependencyPropertyPtr property = detail::LayerProperty<bool>(
        u"IsOn", u"Boolean", kToggleSwitch, box_value(false), PropertyEffects::Measure | PropertyEffects::Render,
        [](DependencyObject& sender, const DependencyPropertyChangedEventArgs&) {
            if (auto* toggle = dynamic_cast<ToggleSwitch*>(&sender)) {
                toggle->Present();
                toggle->OnToggled();
            }
        });
    return property;
}

// The On and Off contents default to the boxed strings "On" and "Off", and a change to either
// re-measures.
XUI_PROPERTY_ACCESSORS(ToggleSwitch, bool, IsOn)
XUI_LAYER_PROPERTY(ToggleSwitch, std::shared_ptr<Object>, OnContent, u"Object", kToggleSwitch, box_value(u"On"),
                   PropertyEffects::Measure | PropertyEffects::Render)
XUI_LAYER_PROPERTY(ToggleSwitch, std::shared_ptr<Object>, OffContent, u"Object", kToggleSwitch, box_value(u"Off"),
                   PropertyEffects::Measure | PropertyEffects::Render)

void ToggleSwitch::ValidatePropertyValue(const DependencyProperty& property, const std::shared_ptr<Object>& value) {
    Control::ValidatePropertyValue(property, value);
    // Only the two content properties get the extra check; all others take only Control's
    // validation.
    if (&property != OnContentProperty().get() && &property != OffContentProperty().get()) return;
    auto element = std::dynamic_pointer_cast<UIElement>(value);
    // The element already shown is skipped because it is already this switch's child; any other
    // element must be adoptable before it is stored.
    if (element && element != presented_) CheckCanAdopt(*element);
}

void ToggleSwitch::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    Control::OnPropertyChanged(args);
    // A change to either content re-presents, even when it is the one not shown, because the
    // generated text for the current state may need rebuilding.
    if (args.Property() == OnContentProperty() || args.Property() == OffContentProperty()) Present();
}

void ToggleSwitch::Present() {
    // Picks the content for the current state: an element is shown as it is, other non-null
    // content is wrapped in a new TextBlock, and null shows nothing.
    auto content = IsOn() ? OnContent() : OffContent();
    std::shared_ptr<UIElement> next = std::dynamic_pointer_cast<UIElement>(content);
    bool generated = false;
    // For example, an OnContent of boxed 1.5 is shown as a TextBlock reading "1.5".
    if (!next && content) {
        auto text = std::make_shared<TextBlock>();
        text->Text(ContentText(content));
        text->VerticalAlignment(xui::VerticalAlignment::Center);
        next = text;
        generated = true;
    }
    // Generated text is a new element on every call, so only unchanged element content or null
    // content on both sides returns here.
    if (next == presented_) return;
    if (presented_) {
        // presented_ is already empty when DetachVisualChild runs.
        auto old = std::move(presented_);
        presented_.reset();
        DetachVisualChild(*old);
    }
    if (next) {
        try {
            // When attaching throws, presented_ stays empty and the switch shows only the track.
            AttachVisualChild(*next);
            presented_ = next;
            presentedIsGenerated_ = generated;
        } catch (const std::exception& e) {
            // The other state's element found another parent meanwhile.
            QUOR_LOG_ERROR("ToggleSwitch content not shown: %s", e.what());
        }
    }
    UpdateTextColor();
    InvalidateMeasure();
    InvalidateRender();
}

void ToggleSwitch::UpdateTextColor() {
    // Content the app supplied as an element keeps its own colours; only generated text is greyed
    // when the switch is disabled.
    if (!presentedIsGenerated_) return;
    std::optional<Color> color;
    if (!IsEffectivelyEnabled()) color = Palette(ActualTheme()).TextDisabled;
    ColorText(presented_, color);
}

void ToggleSwitch::OnEffectiveEnabledChanged() {
    Control::OnEffectiveEnabledChanged();
    if (!IsEffectivelyEnabled()) {
        pressed_ = false;
        pointerOver_ = false;
    }
    UpdateTextColor();
    InvalidateRender();
}

void ToggleSwitch::OnToggled() {
    auto self = weak_from_this().lock();
    m_Toggled.raise("Toggled handler", self, RoutedEventArgs(self));
}

bool ToggleSwitch::AcceptsUserInput() const noexcept { return detail::AcceptsUserInput(*this); }

Rect ToggleSwitch::TrackRect() const noexcept {
    Thickness inset = Inset();
    double height = RenderSize().Height - inset.Top - inset.Bottom;
    // The track is centred vertically within the inset, or placed at the top when the room is
    // shorter than 20. A height of 32 with no inset gives Y = 6.
    return Rect(inset.Left, inset.Top + std::max(0.0, (height - kTrackHeight) / 2), kTrackWidth, kTrackHeight);
}

Size ToggleSwitch::MeasureOverride(Size availableSize) {
    Thickness inset = Inset();
    double width = kTrackWidth;
    // Gives 32, since kControlHeight is larger than the track height.
    double height = std::max(kControlHeight, kTrackHeight);
    if (presented_) {
        // The content gets the width left after the track and the gap; 200 available with no inset
        // gives 150.
        double room = std::max(0.0, availableSize.Width - inset.Left - inset.Right - kTrackWidth - kSwitchGap);
        presented_->Measure(Size{room, std::max(0.0, availableSize.Height - inset.Top - inset.Bottom)});
        Size content = presented_->DesiredSize();
        // The gap is added only when the content has width, so empty text measures as the 40-wide
        // track alone.
        if (content.Width > 0) width += kSwitchGap + content.Width;
        height = std::max(height, content.Height);
    }
    return Size{width + inset.Left + inset.Right, height + inset.Top + inset.Bottom};
}

Size ToggleSwitch::ArrangeOverride(Size finalSize) {
    if (presented_) {
        Thickness inset = Inset();
        double x = inset.Left + kTrackWidth + kSwitchGap;
        double height = std::max(0.0, finalSize.Height - inset.Top - inset.Bottom);
        Size content = presented_->DesiredSize();
        // The content is no taller than the room and is centred in it, starting just past the
        // track and gap.
        double contentHeight = std::min(content.Height, height);
        presented_->Arrange(Rect(x, inset.Top + (height - contentHeight) / 2,
                                 std::max(0.0, finalSize.Width - x - inset.Right), contentHeight));
    }
    return finalSize;
}

void ToggleSwitch::OnRender(DrawingContext& context) const {
    Control::OnRender(context);  // Background and border when set
    const ThemePalette& palette = Palette(ActualTheme());
    bool enabled = IsEffectivelyEnabled();
    bool on = IsOn();
    Rect track = TrackRect();
    xui::CornerRadius pill{kTrackHeight / 2, kTrackHeight / 2, kTrackHeight / 2, kTrackHeight / 2};
    // 14 while hovered or pressed and enabled, otherwise 12.
    double knob = (pointerOver_ || pressed_) && enabled ? kKnobHover : kKnob;
    // The knob's centre sits 10 in from the end of the track: for a track at X 0, the centre is 10
    // when off and 30 when on.
    double knobX = on ? track.Right() - kTrackHeight / 2 : track.X + kTrackHeight / 2;
    // A 12 knob on a 20 track starts 4 below the track's top, so it is centred vertically.
    Rect knobRect(knobX - knob / 2, track.Y + (kTrackHeight - knob) / 2, knob, knob);
    if (on) {
        Color fill = !enabled ? palette.TextDisabled : pressed_ ? palette.AccentPressed
                                                   : pointerOver_ ? palette.AccentHover
                                                                  : palette.Accent;
        context.FillRectangle(track, pill, fill);
        context.FillEllipse(knobRect, palette.TextOnAccent);
    } else {
        Color fill = !enabled ? palette.ControlFillDisabled : pressed_ ? palette.ControlFillPressed
                                                          : pointerOver_ ? palette.ControlFillHover
                                                                         : palette.ControlFill;
        Color stroke = enabled ? palette.ControlStrongStroke : palette.TextDisabled;
        context.FillRectangle(track, pill, fill);
        context.StrokeRectangle(track, pill, stroke, 1);
        // When the switch is off, the knob is drawn in the outline colour; when it is on, in the
        // on-accent colour.
        context.FillEllipse(knobRect, stroke);
    }
}

void ToggleSwitch::OnPointerPressed(const PointerRoutedEventArgs& args) {
    if (!args.GetCurrentPoint(nullptr).Properties().IsLeftButtonPressed() || !AcceptsUserInput()) return;
    args.Handled(true);
    pressed_ = true;
    Focus(FocusState::Pointer);
    CapturePointer(args.Pointer());
    InvalidateRender();
}

void ToggleSwitch::OnPointerReleased(const PointerRoutedEventArgs& args) {
    if (!pressed_ || !IsLeftRelease(args)) return;
    args.Handled(true);
    pressed_ = false;
    bool inside = Inside(*this, args.GetCurrentPoint(this).Position());
    ReleasePointerCapture(args.Pointer());
    InvalidateRender();
    // Toggles through IsOn, whose property callback re-presents the content and raises Toggled.
    if (inside && AcceptsUserInput()) IsOn(!IsOn());
}

void ToggleSwitch::OnPointerCaptureLost(const PointerRoutedEventArgs&) {
    if (!pressed_) return;
    pressed_ = false;
    InvalidateRender();
}

void ToggleSwitch::OnPointerEntered(const PointerRoutedEventArgs&) {
    pointerOver_ = true;
    InvalidateRender();
}

void ToggleSwitch::OnPointerExited(const PointerRoutedEventArgs&) {
    pointerOver_ = false;
    InvalidateRender();
}

void ToggleSwitch::OnKeyDown(const KeyRoutedEventArgs& args) {
    // Only Space toggles the switch; Enter, which clicks buttons, does nothing here.
    if (args.Key() != VirtualKey::Space || !AcceptsUserInput()) return;
    args.Handled(true);
    IsOn(!IsOn());
}

// ---------------------------------------------------------------------------
// Registration

namespace detail {

namespace {

// Unlike Class in builtins.cpp, this always sets Activate for any non-abstract T, with no
// constructible flag, so T must be default-constructible.
template <class T>
void ControlClass(std::u16string_view name, std::u16string_view base, std::u16string_view content = {}) {
    ClassInfo info;
    info.Name = hstring(name);
    info.BaseName = hstring(base);
    info.IsInstance = InstanceTest<T>();
    if constexpr (!std::is_abstract_v<T>) {
        info.Activate = [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); };
    }
    info.ContentProperty = hstring(content);
    RegisterClass(std::move(info));
}

}  // namespace

void RegisterControlTypes() {
    RegisterEnum<SliderSnapsTo>(u"Microsoft.UI.Xaml.Controls.Primitives.SliderSnapsTo",
                                {{u"StepValues", SliderSnapsTo::StepValues}, {u"Ticks", SliderSnapsTo::Ticks}});

    // ButtonBase is registered by hand, with a content property but no Activate, so it gets no
    // factory.
    ClassInfo buttonBase;
    buttonBase.Name = hstring(kButtonBase);
    buttonBase.BaseName = u"Microsoft.UI.Xaml.Controls.ContentControl";
    buttonBase.IsInstance = InstanceTest<ButtonBase>();
    buttonBase.ContentProperty = u"Content";
    RegisterClass(std::move(buttonBase));
    ControlClass<Button>(u"Microsoft.UI.Xaml.Controls.Button", kButtonBase, u"Content");
    ControlClass<ToggleButton>(kToggleButton, kButtonBase, u"Content");
    ControlClass<ToggleSwitch>(kToggleSwitch, u"Microsoft.UI.Xaml.Controls.Control");
    // RangeBase likewise gets no factory and no content property; Slider, registered below,
    // derives from it.
    ClassInfo rangeBase;
    rangeBase.Name = u"Microsoft.UI.Xaml.Controls.Primitives.RangeBase";
    rangeBase.BaseName = u"Microsoft.UI.Xaml.Controls.Control";
    rangeBase.IsInstance = InstanceTest<RangeBase>();
    RegisterClass(std::move(rangeBase));
    ControlClass<Slider>(u"Microsoft.UI.Xaml.Controls.Slider", u"Microsoft.UI.Xaml.Controls.Primitives.RangeBase");

    // Touches each control property accessor so the property is registered with its owner.
    ToggleButton::IsCheckedProperty();
    ToggleSwitch::IsOnProperty();
    ToggleSwitch::OnContentProperty();
    ToggleSwitch::OffContentProperty();
    RangeBase::MinimumProperty();
    RangeBase::MaximumProperty();
    RangeBase::ValueProperty();
    RangeBase::SmallChangeProperty();
    RangeBase::LargeChangeProperty();
    Slider::StepFrequencyProperty();
    Slider::SnapsToProperty();
    Slider::IsDirectionReversedProperty();
    Slider::OrientationProperty();
}

}  // namespace detail

}  // namespace xui
