#pragma once

// Text with the system's UI font: measuring with QFontMetricsF, fonts made
// once per (family, size, weight). The two symbol-font glyphs of the volume
// controls (a speaker, a muted speaker) have no font here; they measure one
// em wide and the painter draws them as shapes.

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "xui/render.h"

namespace xui::qt {

// The private-use code points of the speaker glyphs.
inline constexpr char16_t kSpeakerGlyph = 0xE767;
inline constexpr char16_t kMutedSpeakerGlyph = 0xE74F;
inline bool IsSymbolGlyph(char16_t c) { return c == kSpeakerGlyph || c == kMutedSpeakerGlyph; }

inline QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

class QtTextEngine final : public ITextEngine {
public:
    QtTextEngine();

    double MeasureWidth(std::u16string_view text, const FontSpec& font) override;
    double LineHeight(const FontSpec& font) override;
    double Baseline(const FontSpec& font) override;

    // The font for a spec and its metrics (the painter draws with these).
    struct Face {
        QFont font;
        QFontMetricsF metrics;
        double lineHeight;
        double baseline;
    };
    const Face& FaceFor(const FontSpec& spec);
    // Lets go of every font (before the application object goes).
    void clear() {
        widths_.clear();
        faces_.clear();
    }
    // The family used for an empty FontSpec::Family.
    const QString& UiFamily() const { return uiFamily_; }

private:
    using Key = std::tuple<std::u16string, double, std::uint16_t>;
    std::map<Key, std::unique_ptr<Face>> faces_;
    // Widths of recently measured texts: layout and painting ask for the
    // same texts again and again.
    struct WidthKey {
        const Face* face;
        std::u16string text;
        friend bool operator==(const WidthKey&, const WidthKey&) = default;
    };
    struct WidthKeyHash {
        std::size_t operator()(const WidthKey& k) const noexcept {
            return std::hash<std::u16string>()(k.text) ^ (std::hash<const void*>()(k.face) << 1);
        }
    };
    std::unordered_map<WidthKey, double, WidthKeyHash> widths_;
    QString uiFamily_;
};

}  // namespace xui::qt
