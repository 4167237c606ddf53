/*
 * Defines the text block's properties and finds font size, weight, family and foreground on the
 * nearest visual ancestor that has a local value, when the block has none of its own.
 * EffectiveFormat gathers the resolved values into one TextFormat. LayoutFor caches the text
 * engine's layout and rebuilds it only when the format, the render-services generation or a width
 * that matters changes, or when a property that affects measure has changed. Measure and arrange
 * both go through LayoutFor, so the layout reflects the final arranged width. OnRender then draws
 * the cached lines one by one.
 */
#include "xui/text.h"

#include <algorithm>
#include <cmath>

#include "internal.h"
#include "xui/image.h"
#include "xui/panels.h"
#include "xui/theme.h"

namespace xui {

namespace {
constexpr std::u16string_view kTextBlock = u"Microsoft.UI.Xaml.Controls.TextBlock";
// Text properties that change the text's extent need both a new measure and a repaint.
constexpr auto kMeasureRender = PropertyEffects::Measure | PropertyEffects::Render;

// The nearest ancestor with a local value of one of the two properties (a
// control's or a text block's). Checking the local values alone, without a
// type test, keeps a layout pass free of casts.
template <class F>
auto InheritFrom(const UIElement& element, const DependencyPropertyPtr& controlProperty,
                 const DependencyPropertyPtr& textProperty, F read) -> decltype(read(std::shared_ptr<Object>())) {
    // At each ancestor, the control's property is checked before the text block's, and the first
    // local value found wins. When no ancestor has either, read receives null and supplies the
    // default.
    for (const UIElement* e = element.VisualParentPointer(); e != nullptr; e = e->VisualParentPointer()) {
        if (e->HasLocalValue(controlProperty)) return read(e->GetValue(controlProperty));
        if (e->HasLocalValue(textProperty)) return read(e->GetValue(textProperty));
    }
    return read(nullptr);
}
}  // namespace

namespace detail {

// Example: a block inside a control whose FontSize is set locally to 20 gets 20; with no such
// ancestor, it gets kDefaultFontSize.
double InheritedFontSize(const UIElement& element) {
    return InheritFrom(element, Control::FontSizeProperty(), TextBlock::FontSizeProperty(),
                       [](const std::shared_ptr<Object>& v) { return v ? Unchecked<double>(v) : kDefaultFontSize; });
}

FontWeight InheritedFontWeight(const UIElement& element) {
    return InheritFrom(element, Control::FontWeightProperty(), TextBlock::FontWeightProperty(),
                       [](const std::shared_ptr<Object>& v) { return v ? Unchecked<FontWeight>(v) : FontWeights::Normal(); });
}

hstring InheritedFontFamily(const UIElement& element) {
    return InheritFrom(element, Control::FontFamilyProperty(), TextBlock::FontFamilyProperty(),
                       [](const std::shared_ptr<Object>& v) { return v ? Unchecked<hstring>(v) : hstring(); });
}

// Checks three properties at each ancestor, in the order control, text block, icon. Returns null
// when none is set locally, which leaves EffectiveForeground to choose a palette color.
std::shared_ptr<Brush> InheritedForeground(const UIElement& element) {
    for (const UIElement* e = element.VisualParentPointer(); e != nullptr; e = e->VisualParentPointer()) {
        for (const auto& p : {Control::ForegroundProperty(), TextBlock::ForegroundProperty(), IconElement::ForegroundProperty()}) {
            if (e->HasLocalValue(p)) return std::static_pointer_cast<Brush>(e->GetValue(p));
        }
    }
    return nullptr;
}

}  // namespace detail

const DependencyPropertyPtr& TextBlock::TextProperty() {
    static const auto p = detail::LayerProperty<hstring>(u"Text", u"String", kTextBlock, box_value(hstring()), kMeasureRender);
    return p;
}
const DependencyPropertyPtr& TextBlock::FontSizeProperty() {
    static const auto p = detail::LayerProperty<double>(u"FontSize", u"Double", kTextBlock, box_value(kDefaultFontSize),
                                                        kMeasureRender);
    return p;
}
const DependencyPropertyPtr& TextBlock::FontWeightProperty() {
    static const auto p = detail::LayerProperty<xui::FontWeight>(u"FontWeight", u"Windows.UI.Text.FontWeight", kTextBlock,
                                                                 box_value(FontWeights::Normal()), kMeasureRender);
    return p;
}
const DependencyPropertyPtr& TextBlock::FontFamilyProperty() {
    static const auto p =
        detail::LayerProperty<hstring>(u"FontFamily", u"String", kTextBlock, box_value(hstring()), kMeasureRender);
    return p;
}
const DependencyPropertyPtr& TextBlock::ForegroundProperty() {
    static const auto p = detail::LayerProperty<Brush>(u"Foreground", u"Microsoft.UI.Xaml.Media.Brush", kTextBlock, nullptr,
                                                       PropertyEffects::Render);
    return p;
}
const DependencyPropertyPtr& TextBlock::TextWrappingProperty() {
    static const auto p = detail::LayerProperty<xui::TextWrapping>(u"TextWrapping", u"Microsoft.UI.Xaml.TextWrapping",
                                                                   kTextBlock, box_value(TextWrapping::NoWrap), kMeasureRender);
    return p;
}
const DependencyPropertyPtr& TextBlock::TextTrimmingProperty() {
    static const auto p = detail::LayerProperty<xui::TextTrimming>(u"TextTrimming", u"Microsoft.UI.Xaml.TextTrimming",
                                                                   kTextBlock, box_value(TextTrimming::None), kMeasureRender);
    return p;
}
const DependencyPropertyPtr& TextBlock::TextAlignmentProperty() {
    // Alignment only repaints: it shifts each drawn line in OnRender and does not change the
    // measured extent.
    static const auto p = detail::LayerProperty<xui::TextAlignment>(
        u"TextAlignment", u"Microsoft.UI.Xaml.TextAlignment", kTextBlock, box_value(TextAlignment::Left), PropertyEffects::Render);
    return p;
}
const DependencyPropertyPtr& TextBlock::PaddingProperty() {
    static const auto p = detail::LayerProperty<Thickness>(u"Padding", u"Microsoft.UI.Xaml.Thickness", kTextBlock,
                                                           box_value(Thickness{}), kMeasureRender);
    return p;
}

TextBlock::TextBlock() = default;
TextBlock::~TextBlock() = default;

hstring TextBlock::Text() const { return detail::Unchecked<hstring>(PeekValue(*TextProperty())); }
void TextBlock::Text(const hstring& value) { SetValue(TextProperty(), box_value(value)); }
double TextBlock::FontSize() const {
    // A local value wins; otherwise the value is inherited. The same rule holds for FontWeight and
    // FontFamily.
    if (HasLocalValue(FontSizeProperty())) return detail::Unchecked<double>(PeekValue(*FontSizeProperty()));
    return detail::InheritedFontSize(*this);
}
void TextBlock::FontSize(double value) { SetValue(FontSizeProperty(), box_value(value)); }
xui::FontWeight TextBlock::FontWeight() const {
    if (HasLocalValue(FontWeightProperty())) return detail::Unchecked<xui::FontWeight>(PeekValue(*FontWeightProperty()));
    return detail::InheritedFontWeight(*this);
}
void TextBlock::FontWeight(xui::FontWeight value) { SetValue(FontWeightProperty(), box_value(value)); }
hstring TextBlock::FontFamily() const {
    if (HasLocalValue(FontFamilyProperty())) return detail::Unchecked<hstring>(PeekValue(*FontFamilyProperty()));
    return detail::InheritedFontFamily(*this);
}
void TextBlock::FontFamily(const hstring& value) { SetValue(FontFamilyProperty(), box_value(value)); }
// Returns only this block's own brush or null; inheritance is applied by EffectiveForeground.
std::shared_ptr<Brush> TextBlock::Foreground() const {
    return std::static_pointer_cast<Brush>(GetValue(ForegroundProperty()));
}
void TextBlock::Foreground(const std::shared_ptr<Brush>& value) { SetValue(ForegroundProperty(), value); }
xui::TextWrapping TextBlock::TextWrapping() const {
    return detail::Unchecked<xui::TextWrapping>(PeekValue(*TextWrappingProperty()));
}
void TextBlock::TextWrapping(xui::TextWrapping value) { SetValue(TextWrappingProperty(), box_value(value)); }
xui::TextTrimming TextBlock::TextTrimming() const {
    return detail::Unchecked<xui::TextTrimming>(PeekValue(*TextTrimmingProperty()));
}
void TextBlock::TextTrimming(xui::TextTrimming value) { SetValue(TextTrimmingProperty(), box_value(value)); }
xui::TextAlignment TextBlock::TextAlignment() const {
    return detail::Unchecked<xui::TextAlignment>(PeekValue(*TextAlignmentProperty()));
}
void TextBlock::TextAlignment(xui::TextAlignment value) { SetValue(TextAlignmentProperty(), box_value(value)); }
Thickness TextBlock::Padding() const { return detail::Unchecked<Thickness>(PeekValue(*PaddingProperty())); }
void TextBlock::Padding(const Thickness& value) { SetValue(PaddingProperty(), box_value(value)); }

TextFormat TextBlock::EffectiveFormat() const {
    TextFormat format;
    format.Font.Size = FontSize();
    // The negated comparison also catches NaN, so NaN, zero, negative and infinite sizes all fall
    // back to kDefaultFontSize.
    if (!(format.Font.Size > 0) || !std::isfinite(format.Font.Size)) format.Font.Size = kDefaultFontSize;
    format.Font.Weight = FontWeight();
    format.Font.Family = FontFamily();
    format.Alignment = TextAlignment();
    format.Wrapping = TextWrapping();
    format.Trimming = TextTrimming();
    return format;
}

// Color order: own brush, then inherited brush, then the palette's primary or disabled text color.
// A brush for which BrushColor yields no color gives a default-constructed Color, not the palette
// color.
Color TextBlock::EffectiveForeground() const {
    auto brush = Foreground();
    if (!brush) brush = detail::InheritedForeground(*this);
    if (brush) return BrushColor(brush).value_or(Color{});
    const ThemePalette& palette = Palette(ActualTheme());
    return IsEffectivelyEnabled() ? palette.TextPrimary : palette.TextDisabled;
}

void TextBlock::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    // Only measure-affecting changes drop the cached layout. Foreground and TextAlignment only
    // repaint, and LayoutFor's format comparison still catches an alignment change.
    if (HasEffect(args.Property()->GetMetadata().GetEffects(), PropertyEffects::Measure)) layoutValid_ = false;
    FrameworkElement::OnPropertyChanged(args);
}

const TextLayoutResult& TextBlock::LayoutFor(double maxWidth) {
    TextFormat format = EffectiveFormat();
    std::uint64_t generation = RenderServicesGeneration();
    // With NoWrap and no ellipsis trimming, the layout does not depend on width, so a width change
    // alone reuses the cache.
    bool widthMatters = format.Wrapping != xui::TextWrapping::NoWrap || format.Trimming == xui::TextTrimming::CharacterEllipsis ||
                        format.Trimming == xui::TextTrimming::WordEllipsis;
    // A new render-services generation invalidates the cache even when nothing else changed.
    if (layoutValid_ && layoutGeneration_ == generation && layoutFormat_ == format &&
        (!widthMatters || detail::SameDouble(layoutWidth_, maxWidth))) {
        return layout_;
    }
    layout_ = GetTextEngine().Layout(Text(), format, maxWidth);
    layoutWidth_ = maxWidth;
    layoutFormat_ = format;
    layoutGeneration_ = generation;
    layoutValid_ = true;
    // Returns a reference to the member layout_, which the next LayoutFor call replaces.
    return layout_;
}

Size TextBlock::MeasureOverride(Size availableSize) {
    // Inherited font values may have changed without this element's own
    // properties changing; the cache compares the whole format.
    Thickness padding = Padding();
    // Example: 100 available with Padding 4 left and 4 right lays the text out in 92, and the
    // padding is added back to the returned size.
    double maxWidth = std::max(0.0, availableSize.Width - padding.Left - padding.Right);
    const TextLayoutResult& layout = LayoutFor(maxWidth);
    return Size{layout.Extent.Width + padding.Left + padding.Right, layout.Extent.Height + padding.Top + padding.Bottom};
}

Size TextBlock::ArrangeOverride(Size finalSize) {
    Thickness padding = Padding();
    // A new layout is made at the arranged width, which can differ from the measured one, so
    // wrapping matches the size that is drawn.
    LayoutFor(std::max(0.0, finalSize.Width - padding.Left - padding.Right));
    return finalSize;
}

void TextBlock::OnRender(DrawingContext& context) const {
    // Draws from the layout of the last measure or arrange; with no lines, nothing is drawn.
    if (layout_.Lines.empty()) return;
    Color color = EffectiveForeground();
    if (color.A == 0) return;
    Thickness padding = Padding();
    Size size = RenderSize();
    double width = std::max(0.0, size.Width - padding.Left - padding.Right);
    // The 0.01 tolerance avoids clipping on rounding noise; a clip is pushed only when the text
    // really exceeds the element.
    bool overflow = layout_.Extent.Width > width + 0.01 || layout_.Extent.Height + padding.Top + padding.Bottom > size.Height + 0.01;
    if (overflow) context.PushClip(Rect(0, 0, size.Width, size.Height));
    // Lines are already broken, so each is drawn as one left-aligned line with no wrapping or
    // trimming, and alignment comes from its x offset.
    TextFormat lineFormat = layoutFormat_;
    lineFormat.Wrapping = xui::TextWrapping::NoWrap;
    lineFormat.Trimming = xui::TextTrimming::None;
    lineFormat.Alignment = xui::TextAlignment::Left;
    double y = padding.Top;
    for (const TextLine& line : layout_.Lines) {
        // Lines that start below the element stop the loop. Empty lines draw nothing but still
        // advance y.
        if (y >= size.Height) break;  // below the element: clipped anyway
        if (!line.Text.empty()) {
            double x = padding.Left;
            switch (layoutFormat_.Alignment) {
                case xui::TextAlignment::Center: x += (width - line.Width) / 2; break;
                case xui::TextAlignment::Right: x += width - line.Width; break;
                default: break;
            }
            context.DrawText(line.Text, Rect(x, y, line.Width, layout_.LineHeight), lineFormat, color);
        }
        y += layout_.LineHeight;
    }
    if (overflow) context.PopClip();
}

}  // namespace xui
