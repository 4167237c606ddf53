#pragma once

// The tray window's translucent backdrop.
//
// Where the desktop draws acrylic itself, the window hands it a backdrop
// configuration that follows the window's activation and theme
// (DesktopAcrylicController, SystemBackdropConfiguration). No Linux desktop
// offers that, so there the window imitates it: just before it appears it
// captures the part of the screen it is about to cover, makes it soft
// (AcrylicBlur), encodes it as a BMP file in memory (EncodeBmp) and shows
// it in an image behind its content, lined up with the desktop and drawn
// faintly over the theme's surface, which tints it.
//
// What the desktop offers is asked through BackdropServices; the installed
// services answer as Linux does unless a test replaces them
// (SetBackdropServices). UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "xui/backend.h"
#include "xui/object.h"
#include "xui/theme.h"

namespace quor::system_tray {

// The theme the desktop draws its backdrop in.
enum class SystemBackdropTheme : std::int32_t { Default = 0, Light = 1, Dark = 2 };

// Light -> Light, Dark -> Dark, Default and anything else -> Default.
SystemBackdropTheme BackdropThemeFor(xui::ElementTheme theme);

// What the desktop's backdrop follows: whether the window has the input focus
// (an inactive window's acrylic is drawn flat) and the theme.
class SystemBackdropConfiguration : public xui::Object {
public:
    bool IsInputActive() const noexcept { return inputActive_; }
    void IsInputActive(bool value) noexcept { inputActive_ = value; }
    SystemBackdropTheme Theme() const noexcept { return theme_; }
    void Theme(SystemBackdropTheme value) noexcept { theme_ = value; }
    xui::hstring GetRuntimeClassName() const override {
        return u"Microsoft.UI.Composition.SystemBackdrops.SystemBackdropConfiguration";
    }

private:
    bool inputActive_ = false;
    SystemBackdropTheme theme_ = SystemBackdropTheme::Default;
};

// The desktop's acrylic behind a window. Only services that report acrylic
// as supported make one.
class DesktopAcrylicController : public xui::Object {
public:
    // Whether the desktop draws acrylic itself: never on Linux.
    static bool IsSupported() noexcept { return false; }

    void SetSystemBackdropConfiguration(std::shared_ptr<SystemBackdropConfiguration> configuration) {
        configuration_ = std::move(configuration);
    }
    std::shared_ptr<SystemBackdropConfiguration> Configuration() const { return configuration_; }
    // Draws the backdrop behind the window `target`; false once closed or
    // for no window (0).
    bool AddSystemBackdropTarget(xui::WindowHandle target);
    const std::vector<xui::WindowHandle>& Targets() const noexcept { return targets_; }
    // Stops drawing and lets go of the targets and the configuration.
    void Close();
    bool IsClosed() const noexcept { return closed_; }

    xui::hstring GetRuntimeClassName() const override {
        return u"Microsoft.UI.Composition.SystemBackdrops.DesktopAcrylicController";
    }

private:
    std::shared_ptr<SystemBackdropConfiguration> configuration_;
    std::vector<xui::WindowHandle> targets_;
    bool closed_ = false;
};

// The desktop's accessibility preferences the backdrop reads.
class AccessibilitySettings : public xui::Object {
public:
    explicit AccessibilitySettings(bool highContrast = false) : highContrast_(highContrast) {}
    // With high contrast on, the window keeps its opaque background instead
    // of letting a backdrop show through.
    bool HighContrast() const noexcept { return highContrast_; }
    xui::hstring GetRuntimeClassName() const override { return u"Windows.UI.ViewManagement.AccessibilitySettings"; }

private:
    bool highContrast_;
};

// What the desktop offers for a backdrop. The base answers as on Linux: no
// acrylic (and so no controller), a configuration object, no high contrast.
class BackdropServices {
public:
    virtual ~BackdropServices();
    virtual bool IsAcrylicSupported();
    // Empty when none can be made.
    virtual std::shared_ptr<SystemBackdropConfiguration> CreateConfiguration();
    virtual std::shared_ptr<DesktopAcrylicController> CreateAcrylicController();
    virtual std::shared_ptr<AccessibilitySettings> CreateAccessibilitySettings();
};

// The services windows use from now on (nullptr puts the default ones back);
// returns the ones replaced. A window reads them when it is made.
std::shared_ptr<BackdropServices> SetBackdropServices(std::shared_ptr<BackdropServices> services);
std::shared_ptr<BackdropServices> CurrentBackdropServices();

// ---------------------------------------------------------------------------
// The in-app imitation's picture of the desktop

// Sizes of the two headers of a BMP file.
inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr std::size_t kBmpInfoHeaderSize = 40;

// A capture as a BMP file: a 14-byte file header ("BM", file size, two
// reserved zeros, pixel offset 54), a 40-byte info header (size 40, width,
// positive height for bottom-up rows, 1 plane, 24 bits, everything else 0)
// and the capture's rows as they are (bottom-up BGR, each padded to a
// multiple of 4 bytes). All fields little-endian.
//
// Empty for an empty capture, for one whose pixels are not exactly its
// stride times its height, and for one too large for the file's 32-bit size.
std::vector<std::uint8_t> EncodeBmp(const xui::ScreenImage& image);

// The side, in device-independent pixels, of the blocks the capture is
// averaged over (the shell does that as it reads the screen), and the blur
// over the blocks: three box passes reaching kAcrylicBlurBlocks blocks each
// way. Drawn stretched back over the captured area (the painter's smoothing
// joins the blocks), the picture is a blur of about 20 device-independent
// pixels' standard deviation.
inline constexpr double kAcrylicBlockSize = 8.0;
inline constexpr int kAcrylicBlurBlocks = 2;

// The block side in physical pixels at a window scale (1 to 256).
int AcrylicBlock(double scale);

// The soft picture the window shows, from a capture averaged in blocks:
// three box passes each way (close to a Gaussian), the pixels at the edges
// repeated beyond them. Same size and layout as the capture (bottom-up BGR
// rows, padded). Empty for an empty capture or pixels that do not match its
// size.
xui::ScreenImage AcrylicBlur(const xui::ScreenImage& blocks);

// Whether every pixel of a capture is black: what an X11 client gets of a
// desktop it may not read (a Wayland session).
bool IsUniformlyBlack(const xui::ScreenImage& capture);

}  // namespace quor::system_tray
