/*
 * Lays out text, stores the text engine and image decoder that are in use, walks the element tree
 * to draw it, and records drawing commands as text. BreakText splits text into paragraphs, then
 * into lines that fit, then adds ellipses, and it measures only through the callback it is given;
 * ITextEngine::Layout supplies that callback from the engine's own metrics. The service setters
 * swap an engine or decoder under one mutex, bump a generation counter and invalidate every
 * measure, so layout runs again with the new metrics. RenderTree draws each element under its
 * parent's transform, opacity and clip, and RecordingDrawingContext keeps the same transform and
 * opacity stacks so that its commands come out in root coordinates.
 */
#include "xui/render.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>

#include "utils/log.h"
#include "utils/string.h"
#include "xui/element.h"

namespace xui {

namespace detail {
void InvalidateAllMeasures();  // element.cpp
}

// ---------------------------------------------------------------------------
// Text

namespace {

// Counts the tab, the no-break space and the ideographic space as spaces along with the ordinary
// space, so lines can break after them and trailing ones are trimmed.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x3000; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Splits at explicit line breaks.
std::vector<std::u16string_view> Paragraphs(std::u16string_view text) {
    std::vector<std::u16string_view> result;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // A CR LF pair is one break, so "a\r\nb" gives two paragraphs and not three; text that
        // ends in a break gives a final empty paragraph.
        if (c == u'\n' || c == u'\r' || c == 0x2028) {
            result.push_back(text.substr(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    // Always pushes at least one view, so even empty text yields one (empty) paragraph.
    result.push_back(text.substr(start));
    return result;
}

std::u16string_view TrimTrailingSpaces(std::u16string_view s) {
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The next break opportunity after `from`: the end of the run of spaces that
// follows the next word.
std::size_t NextWordEnd(std::u16string_view p, std::size_t from) {
    // Example: in "  ab  cd" from 0, the two leading spaces, then "ab", then two spaces are passed
    // over, and the result is 6.
    std::size_t i = from;
    while (i < p.size() && IsSpace(p[i])) ++i;  // leading spaces belong to the first word
    while (i < p.size() && !IsSpace(p[i])) ++i;
    while (i < p.size() && IsSpace(p[i])) ++i;
    return i;
}

// Whether `n` units of `s` end between two characters (not inside a
// surrogate pair).
bool IsCut(std::u16string_view s, std::size_t n) {
    // The ends of the string always count as cuts; the check s[n] is reached only when n <
    // s.size().
    return n == 0 || n >= s.size() || !(IsHighSurrogate(s[n - 1]) && IsLowSurrogate(s[n]));
}

// The largest cut n <= s.size() with fits(n), given that fits grows false
// with n; 0 when none fits. Doubling, then halving: O(log n) calls, each on
// a prefix at most twice as long as the answer, so a huge hostile text costs
// no more than the part that fits.
template <class Fits>
std::size_t LongestFitting(std::u16string_view s, Fits fits) {
    // Steps back one unit when n lands between the halves of a surrogate pair, so fits is never
    // asked about half a character.
    auto cutAtOrBelow = [&](std::size_t n) {
        while (n > 0 && !IsCut(s, n)) --n;
        return n;
    };
    // good holds the largest cut known to fit, and bad holds the smallest cut known not to fit;
    // s.size() + 1 stands for "none seen yet".
    std::size_t good = 0, bad = s.size() + 1;
    for (std::size_t probe = 1;; probe *= 2) {
        std::size_t n = cutAtOrBelow(std::min(probe, s.size()));
        // The step back to a cut can land on or below good, as when probe 2 falls inside a pair;
        // the doubling goes on without calling fits.
        if (n <= good) {
            if (probe >= s.size()) break;
            continue;
        }
        if (fits(n)) {
            good = n;
            if (n == s.size()) return n;
        } else {
            bad = n;
            break;
        }
        if (probe >= s.size()) break;
    }
    // Example with 10 units where only the first 6 fit: doubling finds 1, 2 and 4 fit and 8 not,
    // then halving tries 6 (fits) and 7 (does not), and the result is 6.
    while (bad - good > 1) {
        std::size_t n = cutAtOrBelow(good + (bad - good) / 2);
        if (n <= good) {
            // Only a surrogate pair between good and bad: try its end.
            n = good + 1;
            while (n < bad && !IsCut(s, n)) ++n;
            if (n >= bad) break;
        }
        if (fits(n)) {
            good = n;
        } else {
            bad = n;
        }
    }
    return good;
}

// The first character of `s` (one or two units).
std::size_t FirstCharacter(std::u16string_view s) {
    // Used so that a line broken inside a word always takes at least one whole character, even
    // when none fits.
    return s.size() >= 2 && IsHighSurrogate(s[0]) && IsLowSurrogate(s[1]) ? 2 : std::min<std::size_t>(1, s.size());
}

hstring Trim(std::u16string_view line, double maxWidth, TextTrimming trimming,
             const std::function<double(std::u16string_view)>& measure) {
    static constexpr std::u16string_view kEllipsis = u"\u2026";
    // Trailing spaces go before the ellipsis, so "ab  " becomes "ab…" and not "ab  …".
    auto withEllipsis = [&](std::u16string_view keep) { return hstring(TrimTrailingSpaces(keep)) + hstring(kEllipsis); };
    // Keeps the longest prefix whose width with the ellipsis fits; when nothing fits, the ellipsis
    // alone is returned.
    std::size_t n = LongestFitting(line, [&](std::size_t k) { return measure(withEllipsis(line.substr(0, k))) <= maxWidth; });
    if (trimming == TextTrimming::WordEllipsis && n < line.size()) {
        // Back to the last word boundary inside what fits, if there is one.
        std::size_t space = line.substr(0, n + 1).find_last_of(u" \t");
        // Searching up to n + 1 lets a space just after the part that fits count as the boundary;
        // a boundary that would leave only spaces is ignored, and the character cut stands.
        if (space != std::u16string_view::npos && !TrimTrailingSpaces(line.substr(0, space)).empty()) n = space;
    }
    return withEllipsis(line.substr(0, n));
}

}  // namespace

TextLayoutResult BreakText(std::u16string_view text, const TextFormat& format, double maxWidth,
                           const std::function<double(std::u16string_view)>& measure, double lineHeight,
                           double baseline) {
    TextLayoutResult result;
    result.LineHeight = lineHeight;
    result.Baseline = baseline;
    // Wrapping needs a finite, non-negative width; an infinite or NaN maxWidth lays out one line
    // per paragraph.
    bool wrap = format.Wrapping != TextWrapping::NoWrap && std::isfinite(maxWidth) && maxWidth >= 0;
    auto addLine = [&](std::u16string_view line) {
        line = TrimTrailingSpaces(line);
        result.Lines.push_back(TextLine{hstring(line), measure(line)});
    };
    for (std::u16string_view p : Paragraphs(text)) {
        if (!wrap || p.empty()) {
            addLine(p);
            continue;
        }
        // Words (with the spaces after them) are added while the line,
        // without its trailing spaces, fits. Widths are summed word by word
        // so a long paragraph costs time in proportion to its length.
        // Where each word (with its trailing spaces) ends, found once: the
        // breaking below walks forward through them.
        std::vector<std::size_t> ends;
        // Each end is the break opportunity after a word and its trailing spaces, and the ends
        // rise strictly, so wordEndAfter can walk them with one forward cursor.
        for (std::size_t at = 0; at < p.size();) {
            at = NextWordEnd(p, at);
            ends.push_back(at);
        }
        std::size_t nextEnd = 0;
        auto wordEndAfter = [&](std::size_t from) {
            while (nextEnd < ends.size() && ends[nextEnd] <= from) ++nextEnd;
            // Returns from itself when no end lies beyond it; the caller reads that as the end of
            // the paragraph.
            return nextEnd < ends.size() ? ends[nextEnd] : from;
        };
        std::size_t start = 0;
        while (start < p.size()) {
            std::size_t end = start;
            double width = 0;  // of p[start, end), trailing spaces included
            for (;;) {
                std::size_t next = wordEndAfter(end);
                if (next == end) break;
                std::u16string_view token = p.substr(end, next - end);
                std::u16string_view word = TrimTrailingSpaces(token);
                bool fits;
                if (word.size() <= 64) {
                    // Example with the headless engine at size 10 (5 per unit) and maxWidth 40 on
                    // "one two three": "one" fits (15) and adds 20 with its space, "two" fits (20
                    // + 15 = 35) and brings the total to 40, "three" gives 65 and breaks, so the
                    // lines are "one two" (35) and "three" (25).
                    fits = width + measure(word) <= maxWidth;
                } else {
                    // A very long word is measured by growing prefixes, so a
                    // hostile one costs only the part that can fit.
                    fits = LongestFitting(word, [&](std::size_t k) { return width + measure(word.substr(0, k)) <= maxWidth; }) ==
                           word.size();
                }
                // The width test leaves out the word's trailing spaces, so a line may end in
                // spaces past maxWidth; addLine trims them.
                if (!fits) {
                    if (end == start) {
                        // The first word alone is too wide: Wrap breaks inside
                        // it, WrapWholeWords lets it overflow.
                        if (format.Wrapping == TextWrapping::Wrap) {
                            std::size_t n = LongestFitting(word, [&](std::size_t k) { return measure(word.substr(0, k)) <= maxWidth; });
                            if (n == 0) n = FirstCharacter(word);
                            // next may now fall inside a word; the next line starts there, and
                            // wordEndAfter takes it on to the rest of that word.
                            next = end + n;
                        }
                        end = next;
                    }
                    break;
                }
                width += measure(token);
                end = next;
            }
            // Guards the outer loop so that each pass moves start forward.
            if (end == start) end = p.size();  // nothing could be taken: the rest is one line
            addLine(p.substr(start, end - start));
            start = end;
        }
    }
    if (result.Lines.empty()) result.Lines.push_back(TextLine{});
    // Trimming runs after breaking, so with NoWrap each over-wide paragraph line is cut to fit
    // with an ellipsis, and with wrapping only lines that still overflow, such as a whole word too
    // long for WrapWholeWords, are cut.
    bool trim = (format.Trimming == TextTrimming::CharacterEllipsis || format.Trimming == TextTrimming::WordEllipsis) &&
                std::isfinite(maxWidth) && maxWidth >= 0;
    double widest = 0;
    for (TextLine& line : result.Lines) {
        if (trim && line.Width > maxWidth) {
            line.Text = Trim(line.Text, maxWidth, format.Trimming, measure);
            line.Width = measure(line.Text);
        }
        widest = std::max(widest, line.Width);
    }
    // Example: three lines with a lineHeight of 12.5 give a height of 37.5, and the width is that
    // of the widest line after trimming.
    result.Extent = Size{widest, lineHeight * static_cast<double>(result.Lines.size())};
    return result;
}

TextLayoutResult ITextEngine::Layout(std::u16string_view text, const TextFormat& format, double maxWidth) {
    const FontSpec& font = format.Font;
    return BreakText(
        text, format, maxWidth, [this, &font](std::u16string_view s) { return MeasureWidth(s, font); },
        LineHeight(font), Baseline(font));
}

double HeadlessTextEngine::MeasureWidth(std::u16string_view text, const FontSpec& font) {
    // Width depends only on the count of UTF-16 units: at size 10 each unit is 5 wide, or 5.5 when
    // the weight is 600 or more.
    double perUnit = 0.5 * font.Size * (font.Weight.Weight >= 600 ? 1.1 : 1.0);
    return perUnit * static_cast<double>(text.size());
}
double HeadlessTextEngine::LineHeight(const FontSpec& font) { return 1.25 * font.Size; }
double HeadlessTextEngine::Baseline(const FontSpec& font) { return font.Size; }

// ---------------------------------------------------------------------------
// Services

namespace {
std::mutex servicesMutex;
std::shared_ptr<ITextEngine> textEngine;
std::shared_ptr<IImageDecoder> imageDecoder;
// Rises on each service swap, so a caller holding an older value from RenderServicesGeneration can
// tell that its cached results are out of date.
std::atomic<std::uint64_t> servicesGeneration{1};

ITextEngine& HeadlessText() {
    // Created once and never destroyed, so the reference given back stays valid even during
    // shutdown.
    static auto* engine = new HeadlessTextEngine();
    return *engine;
}
IImageDecoder& HeadlessImages() {
    static auto* decoder = new HeadlessImageDecoder();
    return *decoder;
}
}  // namespace

void SetTextEngine(std::shared_ptr<ITextEngine> engine) {
    {
        std::lock_guard lock(servicesMutex);
        textEngine = std::move(engine);
    }
    // Bumped after the lock is released and before measures are invalidated, so the layout that
    // runs again sees the new generation.
    ++servicesGeneration;
    detail::InvalidateAllMeasures();
}

ITextEngine& GetTextEngine() noexcept {
    std::lock_guard lock(servicesMutex);
    // A null engine, whether never set or set to null, falls back to the headless one.
    return textEngine ? *textEngine : HeadlessText();
}

void SetImageDecoder(std::shared_ptr<IImageDecoder> decoder) {
    {
        std::lock_guard lock(servicesMutex);
        imageDecoder = std::move(decoder);
    }
    ++servicesGeneration;
    detail::InvalidateAllMeasures();
}

IImageDecoder& GetImageDecoder() noexcept {
    std::lock_guard lock(servicesMutex);
    return imageDecoder ? *imageDecoder : HeadlessImages();
}

std::uint64_t RenderServicesGeneration() noexcept { return servicesGeneration.load(); }

// ---------------------------------------------------------------------------
// Headless image decoder

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::int64_t kMaxImageSide = 65535;

std::shared_ptr<const DecodedImage> SizeFromHeader(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::int64_t w = 0, h = 0;
    // Reads only the size from the header: the chunk at offset 12 must be IHDR, and the width and
    // height are big-endian values at 16 and 20.
    if (size >= 24 && std::equal(kPng, kPng + 8, data)) {
        if (!(data[12] == 'I' && data[13] == 'H' && data[14] == 'D' && data[15] == 'R')) return nullptr;
        w = be32(data + 16);
        h = be32(data + 20);
    } else if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
        std::uint32_t header = le32(data + 14);
        // A 12-byte header holds 16-bit sizes, and a header of 40 bytes or more holds signed
        // 32-bit ones.
        if (header == 12) {
            w = le16(data + 18);
            h = le16(data + 20);
        } else if (header >= 40 && size >= 26) {
            w = static_cast<std::int32_t>(le32(data + 18));
            h = static_cast<std::int32_t>(le32(data + 22));
            if (h < 0) h = -h;  // top-down rows
        } else {
            return nullptr;
        }
    } else {
        return nullptr;
    }
    // Rejects a zero, negative or oversized side before the narrowing to int, so both sides lie in
    // 1..65535.
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return nullptr;
    return std::make_shared<DecodedImage>(static_cast<int>(w), static_cast<int>(h));
}

}  // namespace

std::shared_ptr<const DecodedImage> HeadlessImageDecoder::DecodeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    // Only the first 32 bytes are read; a shorter file gives a smaller gcount, and SizeFromHeader
    // then rejects it on its size checks.
    std::uint8_t header[32] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return SizeFromHeader(header, static_cast<std::size_t>(in.gcount()));
}

std::shared_ptr<const DecodedImage> HeadlessImageDecoder::DecodeBytes(const std::vector<std::uint8_t>& bytes) {
    return SizeFromHeader(bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------
// Tree walker

namespace {

// `clip` is where an ancestor that clips its children lets anything show
// (root coordinates), or nothing when no ancestor clips.
void RenderElement(UIElement& e, DrawingContext& context, const Matrix& parentToRoot, const Rect& dirty,
                   const std::optional<Rect>& clip) {
    // The negated test also skips a NaN opacity; a hidden element has its painted bounds cleared,
    // so the area it last covered counts as empty.
    if (e.Visibility() != Visibility::Visible || !(e.Opacity() > 0)) {
        e.LastPaintedBounds(Rect());
        return;
    }
    Matrix toParent = e.TransformToParent();
    Matrix toRoot = parentToRoot.Compose(toParent);
    Size size = e.RenderSize();
    Rect bounds = toRoot.TransformBounds(Rect(0, 0, size.Width, size.Height));
    // An empty dirty rect means the whole tree is drawn.
    if (!dirty.IsEmpty() && !bounds.Intersects(dirty)) return;  // not in the area: it keeps its last painting
    // Wholly clipped away (content scrolled out of its viewport): nothing of
    // it would show, so it is not drawn at all.
    if (clip && !bounds.Intersects(*clip)) return;
    // Recorded only for elements that are actually drawn.
    e.LastPaintedBounds(bounds);

    // Each push here is matched by a pop in reverse order below, so the context's stacks come back
    // to what they were before this element.
    context.PushTransform(toParent);
    bool faded = e.Opacity() < 1;
    if (faded) context.PushOpacity(e.Opacity());
    // A throwing OnRender is guarded, so its children and the pops that follow still run.
    InvokeGuarded("element rendering", [&] { e.OnRender(context); });
    std::uint32_t count = e.VisualChildrenCount();
    if (count > 0) {
        bool clips = e.ClipsChildren();
        std::optional<Rect> childClip = clip;
        if (clips) {
            // PushClip takes local coordinates because the context already holds this element's
            // transform, while childClip is kept in root coordinates to test against the
            // children's root bounds.
            context.PushClip(Rect(0, 0, size.Width, size.Height));
            childClip = clip ? clip->Intersect(bounds) : bounds;
        }
        // A child's transform to this element already holds ChildTransform().
        for (std::uint32_t i = 0; i < count; ++i) {
            if (UIElement* c = e.VisualChildAt(i)) RenderElement(*c, context, toRoot, dirty, childClip);
        }
        if (clips) context.PopClip();
    }
    if (faded) context.PopOpacity();
    context.PopTransform();
}

}  // namespace

void RenderTree(UIElement& root, DrawingContext& context, const Rect& dirtyRect) {
    RenderElement(root, context, Matrix::Identity(), dirtyRect, std::nullopt);
}

// ---------------------------------------------------------------------------
// Recording context

std::string ColorToText(Color c) {
    char text[16];
    // Prints alpha first, then red, green and blue, each as two hex digits.
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", c.A, c.R, c.G, c.B);
    return text;
}

namespace {
std::string Num(double v) {
    char text[32];
    // Uses %g, so 0.5 prints as "0.5", 10 as "10" and 1e6 as "1e+06".
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}
std::string RectText(const Rect& r) { return Num(r.X) + "," + Num(r.Y) + " " + Num(r.Width) + "x" + Num(r.Height); }
}  // namespace

Matrix RecordingDrawingContext::current() const { return transforms_.empty() ? Matrix::Identity() : transforms_.back(); }
double RecordingDrawingContext::opacity() const { return opacities_.empty() ? 1.0 : opacities_.back(); }

void RecordingDrawingContext::Add(std::string kind, const Rect& local, Color color, hstring text, std::string extra) {
    Command c;
    c.Kind = std::move(kind);
    // Bounds are stored in root coordinates through the transform stack, so a recorded command
    // shows where the element's drawing lands.
    c.Bounds = current().TransformBounds(local);
    // Example: alpha 200 drawn under an opacity of 0.5 is recorded as 100.
    color.A = static_cast<std::uint8_t>(std::lround(color.A * opacity()));
    c.Color = color;
    c.Text = std::move(text);
    // Each command line reads, for example, "fill-rect 0,0 10x20 #FF102030", then the quoted text
    // and the extra details if there are any.
    c.Line = c.Kind + " " + RectText(c.Bounds) + " " + ColorToText(color);
    if (!c.Text.empty()) c.Line += " \"" + utils::string::utf16ToUtf8(c.Text) + "\"";
    if (!extra.empty()) c.Line += " " + extra;
    commands_.push_back(std::move(c));
}

void RecordingDrawingContext::FillRectangle(const Rect& rect, const CornerRadius& radius, Color color) {
    // Only the top-left radius is written, and only when any radius is set.
    Add("fill-rect", rect, color, {}, radius == CornerRadius{} ? "" : "r" + Num(radius.TopLeft));
}
void RecordingDrawingContext::StrokeRectangle(const Rect& rect, const CornerRadius& radius, Color color, double thickness) {
    Add("stroke-rect", rect, color, {}, "w" + Num(thickness) + (radius == CornerRadius{} ? "" : " r" + Num(radius.TopLeft)));
}
void RecordingDrawingContext::FillEllipse(const Rect& bounds, Color color) { Add("fill-ellipse", bounds, color, {}, ""); }
void RecordingDrawingContext::StrokeEllipse(const Rect& bounds, Color color, double thickness) {
    Add("stroke-ellipse", bounds, color, {}, "w" + Num(thickness));
}
void RecordingDrawingContext::DrawLine(Point from, Point to, Color color, double thickness) {
    // A line is recorded by the box that holds its two end points.
    Rect r(std::min(from.X, to.X), std::min(from.Y, to.Y), std::fabs(to.X - from.X), std::fabs(to.Y - from.Y));
    Add("line", r, color, {}, "w" + Num(thickness));
}
void RecordingDrawingContext::DrawText(std::u16string_view text, const Rect& bounds, const TextFormat& format, Color color) {
    Add("text", bounds, color, hstring(text), "size" + Num(format.Font.Size) + " weight" + Num(format.Font.Weight.Weight));
}
void RecordingDrawingContext::DrawImage(const DecodedImage& image, const Rect& destination) {
    // Images get a fixed color, so only opacity changes their recorded alpha.
    Add("image", destination, Color{255, 0, 0, 0}, {},
        std::to_string(image.PixelWidth()) + "x" + std::to_string(image.PixelHeight()) + "px");
}
void RecordingDrawingContext::DrawImageTinted(const DecodedImage& image, const Rect& destination, Color tint) {
    Add("image", destination, tint, {},
        std::to_string(image.PixelWidth()) + "x" + std::to_string(image.PixelHeight()) + "px tinted");
}
void RecordingDrawingContext::PushClip(const Rect& rect) { clips_.push_back(current().TransformBounds(rect)); }
void RecordingDrawingContext::PopClip() {
    // An unmatched pop is ignored and does not fail; the same holds for the opacity and transform
    // stacks.
    if (!clips_.empty()) clips_.pop_back();
}
// Opacities multiply: pushing 0.5 twice gives 0.25.
void RecordingDrawingContext::PushOpacity(double value) { opacities_.push_back(opacity() * value); }
void RecordingDrawingContext::PopOpacity() {
    if (!opacities_.empty()) opacities_.pop_back();
}
// Each entry is the whole transform to root, so current() needs only the top of the stack.
void RecordingDrawingContext::PushTransform(const Matrix& transform) { transforms_.push_back(current().Compose(transform)); }
void RecordingDrawingContext::PopTransform() {
    if (!transforms_.empty()) transforms_.pop_back();
}

std::string RecordingDrawingContext::ToText() const {
    std::string text;
    for (const auto& c : commands_) {
        text += c.Line;
        text += '\n';
    }
    return text;
}

}  // namespace xui
