#pragma once

// Light and dark: the application's theme (followed by every element that
// does not request one), and the palette the layer and the controls draw
// with.

#include <cstdint>

#include "xui/geometry.h"

namespace xui {

enum class ElementTheme : std::int32_t { Default = 0, Light = 1, Dark = 2 };
enum class ApplicationTheme : std::int32_t { Light = 0, Dark = 1 };

XUI_VALUE_TYPE_NAME(ElementTheme, u"Microsoft.UI.Xaml.ElementTheme")
XUI_VALUE_TYPE_NAME(ApplicationTheme, u"Microsoft.UI.Xaml.ApplicationTheme")

// The application's theme (default Light). Changing it raises
// ActualThemeChanged, synchronously, on every live element whose effective
// theme changes, and repaints every hosted tree. UI thread only.
void SetApplicationTheme(ApplicationTheme theme);
ApplicationTheme ApplicationThemeValue() noexcept;
// The element theme the application's theme stands for (Light or Dark).
ElementTheme ApplicationElementTheme() noexcept;

// The look colours of one theme.
struct ThemePalette {
    Color WindowBackground;       // the flyout's surface
    Color LayerBackground;        // cards and grouped rows on the surface
    Color TextPrimary;
    Color TextSecondary;
    Color TextDisabled;
    Color Accent;                 // slider track, switch on, selection
    Color AccentHover;
    Color AccentPressed;
    Color TextOnAccent;
    Color ControlFill;            // resting button / switch-off track
    Color ControlFillHover;
    Color ControlFillPressed;
    Color ControlFillDisabled;
    Color ControlStroke;          // outlines of buttons, switch-off border
    Color ControlStrongStroke;    // slider rail, switch knob when off
    Color Separator;
    Color SubtleFillHover;        // list rows, icon buttons
    Color SubtleFillPressed;
    Color FocusStroke;
};

// The palette of a theme (Default means the application's theme). The accent
// colours follow SetAccentColor.
const ThemePalette& Palette(ElementTheme theme) noexcept;
// The system's accent colour (the backend reads it from the desktop's
// palette); hover and pressed shades are derived from it for each theme.
void SetAccentColor(Color accent);
Color AccentColor() noexcept;

}  // namespace xui
