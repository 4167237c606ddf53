#pragma once

// Drawing and the two services rendering needs from a backend: text
// measuring and image decoding. The headless implementations (fixed text
// metrics, header-only image decoding) are the defaults; a backend installs
// its own with SetTextEngine / SetImageDecoder.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xui/geometry.h"
#include "xui/object.h"

namespace xui {

class UIElement;

// ---------------------------------------------------------------------------
// Text

struct FontWeight {
    std::uint16_t Weight = 400;
    friend bool operator==(const FontWeight&, const FontWeight&) = default;
};
XUI_VALUE_TYPE_NAME(FontWeight, u"Windows.UI.Text.FontWeight")

struct FontWeights {
    static constexpr FontWeight Thin() { return {100}; }
    static constexpr FontWeight ExtraLight() { return {200}; }
    static constexpr FontWeight Light() { return {300}; }
    static constexpr FontWeight SemiLight() { return {350}; }
    static constexpr FontWeight Normal() { return {400}; }
    static constexpr FontWeight Medium() { return {500}; }
    static constexpr FontWeight SemiBold() { return {600}; }
    static constexpr FontWeight Bold() { return {700}; }
    static constexpr FontWeight ExtraBold() { return {800}; }
    static constexpr FontWeight Black() { return {900}; }
    static constexpr FontWeight ExtraBlack() { return {950}; }
};

enum class TextWrapping : std::int32_t { NoWrap = 1, Wrap = 2, WrapWholeWords = 3 };
enum class TextTrimming : std::int32_t { None = 0, CharacterEllipsis = 1, WordEllipsis = 2, Clip = 3 };
enum class TextAlignment : std::int32_t { Center = 0, Left = 1, Start = 1, Right = 2, End = 2, Justify = 3, DetectFromContent = 4 };
XUI_VALUE_TYPE_NAME(TextWrapping, u"Microsoft.UI.Xaml.TextWrapping")
XUI_VALUE_TYPE_NAME(TextTrimming, u"Microsoft.UI.Xaml.TextTrimming")
XUI_VALUE_TYPE_NAME(TextAlignment, u"Microsoft.UI.Xaml.TextAlignment")

inline constexpr double kDefaultFontSize = 14.0;

struct FontSpec {
    hstring Family;  // empty: the system's UI font
    double Size = kDefaultFontSize;
    FontWeight Weight{};
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

struct TextFormat {
    FontSpec Font;
    TextAlignment Alignment = TextAlignment::Left;
    TextWrapping Wrapping = TextWrapping::NoWrap;
    TextTrimming Trimming = TextTrimming::None;
    friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

struct TextLine {
    hstring Text;   // the line as drawn (trimmed lines end with U+2026)
    double Width = 0;
};

struct TextLayoutResult {
    std::vector<TextLine> Lines;
    Size Extent;            // widest line x (lines x line height)
    double LineHeight = 0;
    double Baseline = 0;    // from the top of a line
};

// Measures text for a font. Layout() breaks it into lines for a maximum width
// (infinite: no wrapping) and trims when the format says so; the default
// Layout uses BreakText with MeasureWidth, so backends only supply metrics.
class ITextEngine {
public:
    virtual ~ITextEngine() = default;
    virtual double MeasureWidth(std::u16string_view text, const FontSpec& font) = 0;
    virtual double LineHeight(const FontSpec& font) = 0;
    virtual double Baseline(const FontSpec& font) = 0;
    virtual TextLayoutResult Layout(std::u16string_view text, const TextFormat& format, double maxWidth);
};

// The common line breaking: explicit breaks at "\n", "\r\n", "\r" and
// U+2028; Wrap breaks after spaces and, for a word wider than the line,
// inside the word (never inside a surrogate pair); WrapWholeWords breaks only
// after spaces (a long word overflows); NoWrap keeps each paragraph on one
// line. Trailing spaces of a wrapped line do not count. Trimming
// (CharacterEllipsis / WordEllipsis) shortens a line wider than `maxWidth`
// and appends U+2026; Clip and None leave it.
TextLayoutResult BreakText(std::u16string_view text, const TextFormat& format, double maxWidth,
                           const std::function<double(std::u16string_view)>& measure, double lineHeight,
                           double baseline);

// Fixed metrics, the same on every machine:
//   width of a text = 0.5 x font size per UTF-16 unit (x 1.1 at weights of
//   600 and above), line height = 1.25 x font size, baseline = font size.
class HeadlessTextEngine final : public ITextEngine {
public:
    double MeasureWidth(std::u16string_view text, const FontSpec& font) override;
    double LineHeight(const FontSpec& font) override;
    double Baseline(const FontSpec& font) override;
};

void SetTextEngine(std::shared_ptr<ITextEngine> engine);  // nullptr: back to the headless engine
ITextEngine& GetTextEngine() noexcept;

// ---------------------------------------------------------------------------
// Images

// A decoded image; backends derive from it to keep their pixels.
class DecodedImage {
public:
    DecodedImage(int pixelWidth, int pixelHeight) : width_(pixelWidth), height_(pixelHeight) {}
    virtual ~DecodedImage() = default;
    int PixelWidth() const noexcept { return width_; }
    int PixelHeight() const noexcept { return height_; }

private:
    int width_;
    int height_;
};

class IImageDecoder {
public:
    virtual ~IImageDecoder() = default;
    // nullptr when the file cannot be read or is no image the decoder knows.
    virtual std::shared_ptr<const DecodedImage> DecodeFile(const std::string& path) = 0;
    virtual std::shared_ptr<const DecodedImage> DecodeBytes(const std::vector<std::uint8_t>& bytes) = 0;
};

// Reads only the size from PNG (IHDR) and BMP (BITMAPINFOHEADER and
// BITMAPCOREHEADER) headers; no pixels. Sizes above 65535 are refused.
class HeadlessImageDecoder final : public IImageDecoder {
public:
    std::shared_ptr<const DecodedImage> DecodeFile(const std::string& path) override;
    std::shared_ptr<const DecodedImage> DecodeBytes(const std::vector<std::uint8_t>& bytes) override;
};

void SetImageDecoder(std::shared_ptr<IImageDecoder> decoder);  // nullptr: back to the headless decoder
IImageDecoder& GetImageDecoder() noexcept;
// Incremented by every SetTextEngine / SetImageDecoder, so cached
// measurements and decodes know when to redo their work.
std::uint64_t RenderServicesGeneration() noexcept;

// ---------------------------------------------------------------------------
// Drawing

// Where elements draw (toolkit-free). Coordinates are the current
// transform's; colours have straight alpha and are further multiplied by the
// pushed opacities.
class DrawingContext {
public:
    virtual ~DrawingContext() = default;

    virtual void FillRectangle(const Rect& rect, const CornerRadius& radius, Color color) = 0;
    // The stroke lies inside `rect`.
    virtual void StrokeRectangle(const Rect& rect, const CornerRadius& radius, Color color, double thickness) = 0;
    virtual void FillEllipse(const Rect& bounds, Color color) = 0;
    virtual void StrokeEllipse(const Rect& bounds, Color color, double thickness) = 0;
    virtual void DrawLine(Point from, Point to, Color color, double thickness) = 0;
    // One line of text in `bounds` (left edge, top of the line; the height is
    // the engine's line height for the font). The layer's elements break and
    // trim their text with the current text engine and pass one call per
    // line with NoWrap / no trimming, so measuring and drawing always agree;
    // a backend only draws the line in the font (baseline = bounds.Y +
    // the engine's Baseline).
    virtual void DrawText(std::u16string_view text, const Rect& bounds, const TextFormat& format, Color color) = 0;
    // The whole image scaled into `destination`.
    virtual void DrawImage(const DecodedImage& image, const Rect& destination) = 0;
    // The image's alpha as a mask painted with `tint` (monochrome icons).
    virtual void DrawImageTinted(const DecodedImage& image, const Rect& destination, Color tint) {
        (void)tint;
        DrawImage(image, destination);
    }

    virtual void PushClip(const Rect& rect) = 0;
    virtual void PopClip() = 0;
    virtual void PushOpacity(double opacity) = 0;
    virtual void PopOpacity() = 0;
    virtual void PushTransform(const Matrix& transform) = 0;
    virtual void PopTransform() = 0;
};

// Draws `root` and its visible descendants: each element's OnRender in its
// own coordinates (transform pushed), with its opacity and clipping.
// Elements whose area misses `dirtyRect` (root coordinates) are skipped; an
// empty dirtyRect means everything. Records where each element was painted.
// Exceptions from an element's OnRender are logged and skip that element.
void RenderTree(UIElement& root, DrawingContext& context, const Rect& dirtyRect = Rect());

// A DrawingContext that records what is drawn, in root coordinates, as text
// lines ("fill-rect 0,0 350x40 #FF202020 r8"), for tests and dumps.
class RecordingDrawingContext final : public DrawingContext {
public:
    struct Command {
        std::string Kind;   // fill-rect, stroke-rect, fill-ellipse, stroke-ellipse, line, text, image
        Rect Bounds;        // in root coordinates
        xui::Color Color;   // after opacity
        hstring Text;       // text commands
        std::string Line;   // the whole command as text
    };

    void FillRectangle(const Rect& rect, const CornerRadius& radius, xui::Color color) override;
    void StrokeRectangle(const Rect& rect, const CornerRadius& radius, xui::Color color, double thickness) override;
    void FillEllipse(const Rect& bounds, xui::Color color) override;
    void StrokeEllipse(const Rect& bounds, xui::Color color, double thickness) override;
    void DrawLine(Point from, Point to, xui::Color color, double thickness) override;
    void DrawText(std::u16string_view text, const Rect& bounds, const TextFormat& format, xui::Color color) override;
    void DrawImage(const DecodedImage& image, const Rect& destination) override;
    void DrawImageTinted(const DecodedImage& image, const Rect& destination, xui::Color tint) override;
    void PushClip(const Rect& rect) override;
    void PopClip() override;
    void PushOpacity(double opacity) override;
    void PopOpacity() override;
    void PushTransform(const Matrix& transform) override;
    void PopTransform() override;

    const std::vector<Command>& Commands() const noexcept { return commands_; }
    std::string ToText() const;
    void Clear() { commands_.clear(); }

private:
    void Add(std::string kind, const Rect& local, xui::Color color, hstring text, std::string extra);
    Matrix current() const;
    double opacity() const;

    std::vector<Command> commands_;
    std::vector<Matrix> transforms_;
    std::vector<double> opacities_;
    std::vector<Rect> clips_;
};

// "#AARRGGBB"
std::string ColorToText(Color color);

}  // namespace xui
