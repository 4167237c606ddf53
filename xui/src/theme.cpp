/*
 * Holds the process-wide theme state: the application theme, the accent color and two palettes
 * built on first use. SetApplicationTheme and SetAccentColor change this state and then tell every
 * element tree to refresh or repaint. Palette resolves Default to the application theme and
 * returns a reference into the shared palette, and SetAccentColor edits that palette in place, so
 * a held reference sees the new accent.
 */
#include "xui/theme.h"

#include <algorithm>

namespace xui {

namespace detail {
void RefreshAllThemes();       // element.cpp
void RepaintAllHostedTrees();  // element.cpp
}  // namespace detail

namespace {

ApplicationTheme applicationTheme = ApplicationTheme::Light;
// Stays false until the first SetAccentColor, so that first call always applies, even when the
// color equals the initial accent.
bool accentFromSystem = false;
Color accent{255, 0x00, 0x78, 0xD4};

// Unpacks a 32-bit value with alpha in the top byte, then red, green and blue; each cast keeps the
// low eight bits.
constexpr Color argb(std::uint32_t v) {
    return Color{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                 static_cast<std::uint8_t>(v)};
}

// Blends each channel linearly toward with and rounds by adding 0.5; alpha is always 255. Example:
// a channel of 100 mixed toward 0 by 0.2 gives 100 - 20 + 0.5 = 80.5, which truncates to 80.
Color mix(Color c, Color with, double amount) {
    auto ch = [&](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::clamp(a + (b - a) * amount + 0.5, 0.0, 255.0));
    };
    return Color{255, ch(c.R, with.R), ch(c.G, with.G), ch(c.B, with.B)};
}

Color withAlpha(Color c, std::uint8_t a) { return Color{a, c.R, c.G, c.B}; }

ThemePalette MakeLight() {
    ThemePalette p{};
    p.WindowBackground = argb(0xFFF3F3F3);
    p.LayerBackground = argb(0xFFFBFBFB);
    p.TextPrimary = argb(0xE4000000);
    p.TextSecondary = argb(0x9E000000);
    p.TextDisabled = argb(0x5C000000);
    p.Accent = argb(0xFF005FB8);
    p.AccentHover = withAlpha(p.Accent, 0xE6);
    p.AccentPressed = withAlpha(p.Accent, 0xCC);
    p.TextOnAccent = argb(0xFFFFFFFF);
    p.ControlFill = argb(0xFFFDFDFD);
    p.ControlFillHover = argb(0xFFF6F6F6);
    p.ControlFillPressed = argb(0xFFF0F0F0);
    p.ControlFillDisabled = argb(0x4DF9F9F9);
    p.ControlStroke = argb(0x1A000000);
    p.ControlStrongStroke = argb(0x72000000);
    p.Separator = argb(0x14000000);
    p.SubtleFillHover = argb(0x09000000);
    p.SubtleFillPressed = argb(0x06000000);
    p.FocusStroke = argb(0xE4000000);
    return p;
}

ThemePalette MakeDark() {
    ThemePalette p{};
    p.WindowBackground = argb(0xFF202020);
    p.LayerBackground = argb(0xFF2B2B2B);
    p.TextPrimary = argb(0xFFFFFFFF);
    p.TextSecondary = argb(0xC5FFFFFF);
    p.TextDisabled = argb(0x5DFFFFFF);
    p.Accent = argb(0xFF60CDFF);
    p.AccentHover = withAlpha(p.Accent, 0xE6);
    p.AccentPressed = withAlpha(p.Accent, 0xCC);
    p.TextOnAccent = argb(0xFF000000);
    p.ControlFill = argb(0x0FFFFFFF);
    p.ControlFillHover = argb(0x15FFFFFF);
    p.ControlFillPressed = argb(0x08FFFFFF);
    p.ControlFillDisabled = argb(0x0BFFFFFF);
    p.ControlStroke = argb(0x18FFFFFF);
    p.ControlStrongStroke = argb(0x8BFFFFFF);
    p.Separator = argb(0x15FFFFFF);
    p.SubtleFillHover = argb(0x0FFFFFFF);
    p.SubtleFillPressed = argb(0x0AFFFFFF);
    p.FocusStroke = argb(0xFFFFFFFF);
    return p;
}

// A mutable palette built on first use; SetAccentColor writes its accent entries.
ThemePalette& light() {
    static ThemePalette p = MakeLight();
    return p;
}
ThemePalette& dark() {
    static ThemePalette p = MakeDark();
    return p;
}

}  // namespace

void SetApplicationTheme(ApplicationTheme theme) {
    // Values other than Light and Dark are treated as Light. An unchanged theme skips the refresh
    // of all trees.
    if (theme != ApplicationTheme::Light && theme != ApplicationTheme::Dark) theme = ApplicationTheme::Light;
    if (theme == applicationTheme) return;
    applicationTheme = theme;
    detail::RefreshAllThemes();
}

ApplicationTheme ApplicationThemeValue() noexcept { return applicationTheme; }

ElementTheme ApplicationElementTheme() noexcept {
    return applicationTheme == ApplicationTheme::Dark ? ElementTheme::Dark : ElementTheme::Light;
}

const ThemePalette& Palette(ElementTheme theme) noexcept {
    // Default follows the application theme, so elements without their own theme change palette
    // when it changes.
    if (theme == ElementTheme::Default) theme = ApplicationElementTheme();
    return theme == ElementTheme::Dark ? dark() : light();
}

void SetAccentColor(Color color) {
    // Alpha is forced to opaque before the comparison, so colors that differ only in alpha count
    // as the same accent.
    color.A = 255;
    if (accentFromSystem && color == accent) return;
    accentFromSystem = true;
    accent = color;
    // Light surfaces take a darker shade of the accent, dark ones a lighter
    // one, so text and tracks keep their contrast.
    light().Accent = mix(color, Color{255, 0, 0, 0}, 0.2);
    dark().Accent = mix(color, Color{255, 255, 255, 255}, 0.35);
    // Hover and pressed colors are derived from each palette's new accent, so they are recomputed
    // after both accents are set.
    for (ThemePalette* p : {&light(), &dark()}) {
        p->AccentHover = withAlpha(p->Accent, 0xE6);
        p->AccentPressed = withAlpha(p->Accent, 0xCC);
    }
    // A repaint is enough here, since only palette colors changed.
    detail::RepaintAllHostedTrees();
}

Color AccentColor() noexcept { return accent; }

}  // namespace xui
