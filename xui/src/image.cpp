/*
 * Sizes and draws decoded bitmaps for three elements: Image, which has a settable Stretch, and two
 * icons that always use Uniform. Each measures its content as the image's pixel size scaled by
 * ComputeStretchScale, and draws into a rect that FitRect centres within RenderSize. Image and
 * ImageIcon read an ImageSource and subscribe to its Changed event through Follow, which swaps the
 * subscription on each Source change; their destructors remove it. BitmapIcon decodes its
 * UriSource itself and caches the result until UriSource changes or the render-services generation
 * moves on. When ShowAsMonochrome is set, BitmapIcon tints the bitmap with the icon's effective
 * foreground.
 */
#include "xui/image.h"

#include "internal.h"
#include "xui/render.h"
#include "xui/text.h"
#include "xui/theme.h"

namespace xui {

namespace {
// Platform type name shared by the Source registrations of Image and ImageIcon.
constexpr std::u16string_view kImageSourceType = u"Microsoft.UI.Xaml.Media.ImageSource";

// With no decoded image this returns a default-constructed Size, so measuring and drawing work
// from that instead of failing on null.
Size NaturalSize(const std::shared_ptr<const DecodedImage>& image) {
    if (!image) return Size();
    return Size{static_cast<double>(image->PixelWidth()), static_cast<double>(image->PixelHeight())};
}

// Where an image of `natural` size lands in `area` under `stretch` (centred).
Rect FitRect(Size area, Size natural, Stretch stretch) {
    // Worked example: with area 200x100 and natural 50x50, a scale of 2x2 gives shown 100x100 and
    // a rect at (50,0). If the scale comes back as 1x1, shown stays 50x50 at (75,25).
    Size scale = ComputeStretchScale(area, natural, stretch, StretchDirection::Both);
    Size shown{natural.Width * scale.Width, natural.Height * scale.Height};
    // Each offset is half the leftover space on its axis. When the scaled image is larger than the
    // area, the offset goes negative and the image overhangs on both sides equally.
    return Rect((area.Width - shown.Width) / 2, (area.Height - shown.Height) / 2, shown.Width, shown.Height);
}

// Subscribes an element to its source's changes (weakly: the source does
// not keep the element alive).
template <class E>
void Follow(E& element, event_token& token, const std::shared_ptr<Object>& oldSource, const std::shared_ptr<Object>& newSource) {
    // Unsubscribes from the old source only when a token is held. The token is then cleared, so
    // when the new value is null or not an ImageSource, no stale token is left for the destructor
    // to pass on.
    if (auto old = std::dynamic_pointer_cast<ImageSource>(oldSource); old && token) old->Changed(token);
    token = {};
    auto source = std::dynamic_pointer_cast<ImageSource>(newSource);
    if (!source) return;
    // The handler holds only a weak reference, so the subscription does not keep the element
    // alive. After the element is destroyed, the lock fails and the handler does nothing.
    std::weak_ptr<Object> weak = element.weak_from_this();
    token = source->Changed([weak] {
        // The static cast assumes E derives from UIElement. Both measure and render are
        // invalidated because a changed bitmap can change the natural size as well as the pixels.
        if (auto strong = std::static_pointer_cast<UIElement>(weak.lock())) {
            strong->InvalidateMeasure();
            strong->InvalidateRender();
        }
    });
}
}  // namespace

// ---------------------------------------------------------------------------
// Image

const DependencyPropertyPtr& Image::SourceProperty() {
    // Function-local static, so the property is registered once, on first use. It defaults to
    // null, and a change re-measures and re-renders the element.
    static const auto p = detail::LayerProperty<ImageSource>(u"Source", kImageSourceType, u"Microsoft.UI.Xaml.Controls.Image",
                                                             nullptr, PropertyEffects::Measure | PropertyEffects::Render);
    return p;
}
const DependencyPropertyPtr& Image::StretchProperty() {
    // Defaults to Uniform. Because stretch changes the measured size, a change invalidates measure
    // as well as render.
    static const auto p = detail::LayerProperty<xui::Stretch>(u"Stretch", u"Microsoft.UI.Xaml.Media.Stretch",
                                                              u"Microsoft.UI.Xaml.Controls.Image", box_value(Stretch::Uniform),
                                                              PropertyEffects::Measure | PropertyEffects::Render);
    return p;
}

Image::Image() = default;
// Removes the Changed handler added by Follow. The element's lifetime is not tied to the source's,
// so the source could otherwise keep an entry for a dead element.
Image::~Image() {
    if (auto source = Source(); source && sourceChanged_) source->Changed(sourceChanged_);
}

std::shared_ptr<ImageSource> Image::Source() const { return std::static_pointer_cast<ImageSource>(GetValue(SourceProperty())); }
void Image::Source(const std::shared_ptr<ImageSource>& value) { SetValue(SourceProperty(), value); }
// PeekValue plus Unchecked skip a checked unbox, which relies on the property's value check
// admitting only boxed Stretch values.
xui::Stretch Image::Stretch() const { return detail::Unchecked<xui::Stretch>(PeekValue(*StretchProperty())); }
void Image::Stretch(xui::Stretch value) { SetValue(StretchProperty(), box_value(value)); }

void Image::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    // Follow runs before the base handler, so the new source's subscription is in place before
    // anything the base change processing triggers.
    if (args.Property() == SourceProperty()) Follow(*this, sourceChanged_, args.OldValue(), args.NewValue());
    FrameworkElement::OnPropertyChanged(args);
}

// Desired size is the natural size scaled to fit availableSize under the current stretch. With no
// image, this is the scaled default Size.
Size Image::MeasureOverride(Size availableSize) {
    auto source = Source();
    Size natural = NaturalSize(source ? source->Decoded() : nullptr);
    Size scale = ComputeStretchScale(availableSize, natural, Stretch(), StretchDirection::Both);
    return Size{natural.Width * scale.Width, natural.Height * scale.Height};
}

// Repeats the measure computation against finalSize and returns the scaled size, not finalSize
// itself.
Size Image::ArrangeOverride(Size finalSize) {
    auto source = Source();
    Size natural = NaturalSize(source ? source->Decoded() : nullptr);
    Size scale = ComputeStretchScale(finalSize, natural, Stretch(), StretchDirection::Both);
    return Size{natural.Width * scale.Width, natural.Height * scale.Height};
}

// Re-reads Source and its decoded image at draw time, so nothing is drawn until a decoded image
// exists.
void Image::OnRender(DrawingContext& context) const {
    auto source = Source();
    auto image = source ? source->Decoded() : nullptr;
    if (!image) return;
    context.DrawImage(*image, FitRect(RenderSize(), NaturalSize(image), Stretch()));
}

// ---------------------------------------------------------------------------
// Icons

const DependencyPropertyPtr& IconElement::ForegroundProperty() {
    static const auto p = detail::LayerProperty<Brush>(u"Foreground", u"Microsoft.UI.Xaml.Media.Brush",
                                                       u"Microsoft.UI.Xaml.Controls.IconElement", nullptr, PropertyEffects::Render);
    return p;
}
std::shared_ptr<Brush> IconElement::Foreground() const { return std::static_pointer_cast<Brush>(GetValue(ForegroundProperty())); }
void IconElement::Foreground(const std::shared_ptr<Brush>& value) { SetValue(ForegroundProperty(), value); }

// Resolution order: the icon's own Foreground, then the inherited foreground brush, then the theme
// palette.
Color IconElement::EffectiveForeground() const {
    auto brush = Foreground();
    if (!brush) brush = detail::InheritedForeground(*this);
    // When a brush exists but BrushColor yields no colour, the result is a default Color; it does
    // not fall back to the palette.
    if (brush) return BrushColor(brush).value_or(Color{});
    const ThemePalette& palette = Palette(ActualTheme());
    // The palette follows ActualTheme, and it switches to the disabled text colour when the
    // element is not effectively enabled.
    return IsEffectivelyEnabled() ? palette.TextPrimary : palette.TextDisabled;
}

const DependencyPropertyPtr& BitmapIcon::UriSourceProperty() {
    static const auto p = detail::LayerProperty<Uri>(u"UriSource", u"Windows.Foundation.Uri",
                                                     u"Microsoft.UI.Xaml.Controls.BitmapIcon", nullptr,
                                                     PropertyEffects::Measure | PropertyEffects::Render);
    return p;
}
const DependencyPropertyPtr& BitmapIcon::ShowAsMonochromeProperty() {
    // Defaults to true, so a bitmap icon is tinted unless this is turned off.
    static const auto p = detail::LayerProperty<bool>(u"ShowAsMonochrome", u"Boolean", u"Microsoft.UI.Xaml.Controls.BitmapIcon",
                                                      box_value(true), PropertyEffects::Render);
    return p;
}

BitmapIcon::BitmapIcon() = default;
std::shared_ptr<Uri> BitmapIcon::UriSource() const { return std::static_pointer_cast<Uri>(GetValue(UriSourceProperty())); }
void BitmapIcon::UriSource(const std::shared_ptr<Uri>& value) { SetValue(UriSourceProperty(), value); }
bool BitmapIcon::ShowAsMonochrome() const { return detail::Unchecked<bool>(PeekValue(*ShowAsMonochromeProperty())); }
void BitmapIcon::ShowAsMonochrome(bool value) { SetValue(ShowAsMonochromeProperty(), box_value(value)); }

void BitmapIcon::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    // Clears the cached decode and the attempt flag, so the next Decoded call decodes the new URI
    // instead of returning the old bitmap.
    if (args.Property() == UriSourceProperty()) {
        decoded_.reset();
        attempted_ = false;
    }
    IconElement::OnPropertyChanged(args);
}

// Lazy, cached decode, called from const measure and render code. attempted_ stops a failed or
// null result from being retried on every call. The generation check forces a fresh decode after
// the render services change; for example, a cache made at generation 3 is decoded again once
// RenderServicesGeneration reports 4.
std::shared_ptr<const DecodedImage> BitmapIcon::Decoded() const {
    std::uint64_t generation = RenderServicesGeneration();
    if (attempted_ && generation_ == generation) return decoded_;
    attempted_ = true;
    generation_ = generation;
    auto uri = UriSource();
    // A null UriSource caches null with attempted_ set, so nothing is decoded until UriSource or
    // the generation changes.
    decoded_ = uri ? DecodeUri(*uri) : nullptr;
    return decoded_;
}

// Always uses Uniform, whatever the available size, so the icon keeps the bitmap's aspect ratio.
Size BitmapIcon::MeasureOverride(Size availableSize) {
    Size natural = NaturalSize(Decoded());
    Size scale = ComputeStretchScale(availableSize, natural, Stretch::Uniform, StretchDirection::Both);
    return Size{natural.Width * scale.Width, natural.Height * scale.Height};
}

void BitmapIcon::OnRender(DrawingContext& context) const {
    auto image = Decoded();
    if (!image) return;
    Rect r = FitRect(RenderSize(), NaturalSize(image), Stretch::Uniform);
    // Monochrome drawing tints with EffectiveForeground, so the icon follows its foreground and
    // theme; otherwise the bitmap's own colours are drawn.
    if (ShowAsMonochrome()) {
        context.DrawImageTinted(*image, r, EffectiveForeground());
    } else {
        context.DrawImage(*image, r);
    }
}

const DependencyPropertyPtr& ImageIcon::SourceProperty() {
    static const auto p = detail::LayerProperty<ImageSource>(u"Source", kImageSourceType, u"Microsoft.UI.Xaml.Controls.ImageIcon",
                                                             nullptr, PropertyEffects::Measure | PropertyEffects::Render);
    return p;
}

ImageIcon::ImageIcon() = default;
// Removes the subscription made by Follow, as Image's destructor does.
ImageIcon::~ImageIcon() {
    if (auto source = Source(); source && sourceChanged_) source->Changed(sourceChanged_);
}
std::shared_ptr<ImageSource> ImageIcon::Source() const {
    return std::static_pointer_cast<ImageSource>(GetValue(SourceProperty()));
}
void ImageIcon::Source(const std::shared_ptr<ImageSource>& value) { SetValue(SourceProperty(), value); }

void ImageIcon::OnPropertyChanged(const DependencyPropertyChangedEventArgs& args) {
    // Keeps the Changed subscription on the current source, so a reload re-measures and re-renders
    // the icon.
    if (args.Property() == SourceProperty()) Follow(*this, sourceChanged_, args.OldValue(), args.NewValue());
    IconElement::OnPropertyChanged(args);
}

// Same sizing as Image, but with the stretch fixed at Uniform.
Size ImageIcon::MeasureOverride(Size availableSize) {
    auto source = Source();
    Size natural = NaturalSize(source ? source->Decoded() : nullptr);
    Size scale = ComputeStretchScale(availableSize, natural, Stretch::Uniform, StretchDirection::Both);
    return Size{natural.Width * scale.Width, natural.Height * scale.Height};
}

void ImageIcon::OnRender(DrawingContext& context) const {
    auto source = Source();
    auto image = source ? source->Decoded() : nullptr;
    if (!image) return;
    context.DrawImage(*image, FitRect(RenderSize(), NaturalSize(image), Stretch::Uniform));
}

}  // namespace xui
