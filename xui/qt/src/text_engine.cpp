/*
 * Measures text and line metrics with a QFont built once per family, size and weight. Each font is
 * kept with its QFontMetricsF as a Face in faces_, and MeasureWidth, LineHeight and Baseline all
 * get their Face through FaceFor. Widths of short texts are cached per Face and text, and that
 * cache is emptied whole once it reaches its limit. Each Face is held by unique_ptr in a map, so
 * its address stays fixed until clear(), which is what lets widths_ key on a Face pointer.
 */
#include "text_engine.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace xui::qt {

namespace {
// Enough for every text of a flyout many times over; cleared when full.
constexpr std::size_t kWidthCacheLimit = 8192;
// Text longer than this is not worth remembering.
constexpr std::size_t kWidthCacheTextLimit = 256;
}  // namespace

QtTextEngine::QtTextEngine() {
    uiFamily_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (uiFamily_.isEmpty()) uiFamily_ = QGuiApplication::font().family();
}

const QtTextEngine::Face& QtTextEngine::FaceFor(const FontSpec& spec) {
    // A size that is NaN, infinite, zero or negative becomes kDefaultFontSize, and one above 1000
    // is capped, so specs of size 2000 and 3000 share one face.
    const double size = std::isfinite(spec.Size) && spec.Size > 0 ? std::min(spec.Size, 1000.0) : kDefaultFontSize;
    Key key{spec.Family, size, spec.Weight.Weight};
    auto found = faces_.find(key);
    if (found != faces_.end()) return *found->second;

    QFont font(spec.Family.empty() ? uiFamily_ : ToQString(spec.Family));
    // Sizes are device-independent pixels; points are 1/72 inch at 96 per inch.
    font.setPointSizeF(size * 72.0 / 96.0);
    font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(spec.Weight.Weight, 1, 1000)));
    font.setHintingPreference(QFont::PreferNoHinting);
    QFontMetricsF metrics(font);
    const double lineHeight = std::ceil(metrics.lineSpacing());
    // Centres the font's height within the rounded-up line spacing: ascent 11.2, height 14.5 and
    // lineSpacing 15.3 give lineHeight 16 and baseline round(11.2 + 0.75) = 12.
    const double baseline = std::round(metrics.ascent() + (lineHeight - metrics.height()) / 2.0);
    auto face = std::make_unique<Face>(Face{font, metrics, lineHeight, baseline});
    const Face& result = *face;
    faces_.emplace(std::move(key), std::move(face));
    return result;
}

double QtTextEngine::MeasureWidth(std::u16string_view text, const FontSpec& font) {
    if (text.empty()) return 0.0;
    const Face& face = FaceFor(font);
    const bool cacheable = text.size() <= kWidthCacheTextLimit;
    if (cacheable) {
        auto found = widths_.find(WidthKey{&face, std::u16string(text)});
        if (found != widths_.end()) return found->second;
    }
    double width = 0.0;
    std::size_t runStart = 0;
    // Splits the text at each symbol glyph: Qt measures the runs between them, each glyph adds one
    // em (the point size turned back into pixels), and i == size closes the last run. At 12
    // points, "ab", a speaker glyph and "c" give width("ab") + 16 + width("c").
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || IsSymbolGlyph(text[i])) {
            if (i > runStart) width += face.metrics.horizontalAdvance(ToQString(text.substr(runStart, i - runStart)));
            if (i < text.size()) width += face.font.pointSizeF() * 96.0 / 72.0;  // one em
            runStart = i + 1;
        }
    }
    if (cacheable) {
        if (widths_.size() >= kWidthCacheLimit) widths_.clear();
        widths_.emplace(WidthKey{&face, std::u16string(text)}, width);
    }
    return width;
}

double QtTextEngine::LineHeight(const FontSpec& font) { return FaceFor(font).lineHeight; }

double QtTextEngine::Baseline(const FontSpec& font) { return FaceFor(font).baseline; }

}  // namespace xui::qt
