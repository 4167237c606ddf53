#pragma once

// TextBlock: a run of text, measured through the current text engine.

#include <memory>

#include "xui/element.h"
#include "xui/media.h"
#include "xui/render.h"

namespace xui {

class TextBlock : public FrameworkElement {
public:
    TextBlock();
    ~TextBlock() override;

    static const DependencyPropertyPtr& TextProperty();
    static const DependencyPropertyPtr& FontSizeProperty();
    static const DependencyPropertyPtr& FontWeightProperty();
    static const DependencyPropertyPtr& FontFamilyProperty();
    static const DependencyPropertyPtr& ForegroundProperty();
    static const DependencyPropertyPtr& TextWrappingProperty();
    static const DependencyPropertyPtr& TextTrimmingProperty();
    static const DependencyPropertyPtr& TextAlignmentProperty();
    static const DependencyPropertyPtr& PaddingProperty();

    hstring Text() const;
    void Text(const hstring& value);
    // Own value, else the nearest enclosing control's or text block's, else 14.
    double FontSize() const;
    void FontSize(double value);
    xui::FontWeight FontWeight() const;
    void FontWeight(xui::FontWeight value);
    hstring FontFamily() const;
    void FontFamily(const hstring& value);
    // The brush set on this element (may be empty: the text then takes the
    // nearest enclosing control's foreground, else the theme's text colour).
    std::shared_ptr<Brush> Foreground() const;
    void Foreground(const std::shared_ptr<Brush>& value);
    xui::TextWrapping TextWrapping() const;
    void TextWrapping(xui::TextWrapping value);
    xui::TextTrimming TextTrimming() const;
    void TextTrimming(xui::TextTrimming value);
    xui::TextAlignment TextAlignment() const;
    void TextAlignment(xui::TextAlignment value);
    Thickness Padding() const;
    void Padding(const Thickness& value);

    // The font and format the text is measured and drawn with.
    TextFormat EffectiveFormat() const;
    // The colour the text is drawn in.
    Color EffectiveForeground() const;
    // The lines of the last layout (after arrange: at the arranged width).
    const TextLayoutResult& LastLayout() const noexcept { return layout_; }

    void OnRender(DrawingContext& context) const override;
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Controls.TextBlock"; }

protected:
    Size MeasureOverride(Size availableSize) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    const TextLayoutResult& LayoutFor(double maxWidth);

    TextLayoutResult layout_;
    double layoutWidth_ = -1;
    TextFormat layoutFormat_;
    std::uint64_t layoutGeneration_ = 0;
    bool layoutValid_ = false;
};

namespace detail {
// What an element inherits for text from its nearest enclosing control or
// text block that has a local value.
double InheritedFontSize(const UIElement& element);
FontWeight InheritedFontWeight(const UIElement& element);
hstring InheritedFontFamily(const UIElement& element);
std::shared_ptr<Brush> InheritedForeground(const UIElement& element);
}  // namespace detail

}  // namespace xui
