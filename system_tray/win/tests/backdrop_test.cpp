#include "quor/system_tray/backdrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <limits>
#include <vector>

#include "placement_test_support.h"
#include "xui/headless.h"
#include "xui/image.h"
#include "xui/media.h"

namespace {

using quor::system_tray::AccessibilitySettings;
using quor::system_tray::BackdropServices;
using quor::system_tray::BackdropThemeFor;
using quor::system_tray::DesktopAcrylicController;
using quor::system_tray::SetBackdropServices;
using quor::system_tray::SystemBackdropConfiguration;
using quor::system_tray::testing::error;
using quor::system_tray::testing::info;
using quor::system_tray::testing::LogLine;
using quor::system_tray::testing::MainWindowFixture;
using quor::system_tray::EncodeBmp;
using quor::system_tray::SystemBackdropTheme;

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(EncodeBmpTest, TwoByTwoCaptureHasTheHeadersAndBottomUpRows) {
    // Bottom row first, as the capture delivers it: blue, green | red, white;
    // each 6-byte row padded to 8.
    xui::ScreenImage capture;
    capture.width = 2;
    capture.height = 2;
    capture.pixels = {
        0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,  // bottom row: blue, green, padding
        0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,  // top row: red, white, padding
    };

    const std::vector<std::uint8_t> bmp = EncodeBmp(capture);
    ASSERT_EQ(bmp.size(), 54u + 16u);

    // File header.
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le16(bmp, 0), 0x4D42);
    EXPECT_EQ(Le32(bmp, 2), 70u);  // bfSize = image size + 54
    EXPECT_EQ(Le16(bmp, 6), 0);
    EXPECT_EQ(Le16(bmp, 8), 0);
    EXPECT_EQ(Le32(bmp, 10), 54u);  // bfOffBits
    // Info header.
    EXPECT_EQ(Le32(bmp, 14), 40u);                        // biSize
    EXPECT_EQ(static_cast<std::int32_t>(Le32(bmp, 18)), 2);  // biWidth
    EXPECT_EQ(static_cast<std::int32_t>(Le32(bmp, 22)), 2);  // biHeight > 0: bottom-up
    EXPECT_EQ(Le16(bmp, 26), 1);                          // biPlanes
    EXPECT_EQ(Le16(bmp, 28), 24);                         // biBitCount
    for (std::size_t at = 30; at < 54; ++at) EXPECT_EQ(bmp[at], 0) << "info header byte " << at;
    // The rows, untouched and in order.
    EXPECT_EQ(std::vector<std::uint8_t>(bmp.begin() + 54, bmp.end()), capture.pixels);
}

TEST(EncodeBmpTest, FullHdCaptureSizes) {
    const xui::ScreenImage capture = xui::headless::FakeShell::solidImage(1920, 1080, 10, 20, 30);
    const std::vector<std::uint8_t> bmp = EncodeBmp(capture);
    ASSERT_EQ(xui::ScreenImage::strideFor(1920), 5760u);
    EXPECT_EQ(bmp.size(), 6'220'854u);
    EXPECT_EQ(Le32(bmp, 2), 6'220'854u);
    // An odd width pads its rows: 3 pixels = 9 bytes -> 12.
    const std::vector<std::uint8_t> odd = EncodeBmp(xui::headless::FakeShell::solidImage(3, 5, 1, 2, 3));
    EXPECT_EQ(odd.size(), 54u + 60u);
}

TEST(EncodeBmpTest, RefusesCapturesItCannotDescribe) {
    EXPECT_TRUE(EncodeBmp({}).empty());  // failed capture
    xui::ScreenImage zero;
    zero.width = 0;
    zero.height = 0;
    EXPECT_TRUE(EncodeBmp(zero).empty());

    // Fewer (or more) bytes than the rows need.
    xui::ScreenImage shortRows = xui::headless::FakeShell::solidImage(4, 4, 0, 0, 0);
    shortRows.pixels.pop_back();
    EXPECT_TRUE(EncodeBmp(shortRows).empty());
    xui::ScreenImage longRows = xui::headless::FakeShell::solidImage(4, 4, 0, 0, 0);
    longRows.pixels.push_back(0);
    EXPECT_TRUE(EncodeBmp(longRows).empty());

    // Too large for the file's 32-bit size (the pixels are never looked at).
    xui::ScreenImage huge;
    huge.width = 65536;
    huge.height = 65536;
    huge.pixels.assign(1, 0);
    EXPECT_TRUE(EncodeBmp(huge).empty());
}

TEST(EncodeBmpTest, TheLayerDecodesTheFile) {
    xui::headless::HeadlessSession session;
    auto image = std::make_shared<xui::BitmapImage>();
    image->SetSource(EncodeBmp(xui::headless::FakeShell::solidImage(7, 3, 0, 0, 255)));
    EXPECT_EQ(image->PixelWidth(), 7);
    EXPECT_EQ(image->PixelHeight(), 3);
}

TEST(BackdropThemeTest, ElementThemeMapsToTheBackdropTheme) {
    EXPECT_EQ(BackdropThemeFor(xui::ElementTheme::Light), SystemBackdropTheme::Light);
    EXPECT_EQ(BackdropThemeFor(xui::ElementTheme::Dark), SystemBackdropTheme::Dark);
    EXPECT_EQ(BackdropThemeFor(xui::ElementTheme::Default), SystemBackdropTheme::Default);
    EXPECT_EQ(BackdropThemeFor(static_cast<xui::ElementTheme>(7)), SystemBackdropTheme::Default);
}

TEST(BackdropServicesTest, LinuxHasNoSystemAcrylic) {
    quor::system_tray::BackdropServices services;
    EXPECT_FALSE(quor::system_tray::DesktopAcrylicController::IsSupported());
    EXPECT_FALSE(services.IsAcrylicSupported());
    EXPECT_EQ(services.CreateAcrylicController(), nullptr);
    EXPECT_NE(services.CreateConfiguration(), nullptr);
    ASSERT_NE(services.CreateAccessibilitySettings(), nullptr);
    EXPECT_FALSE(services.CreateAccessibilitySettings()->HighContrast());
}

// ---------------------------------------------------------------------------
// The window's backdrop

// A desktop whose answers the test sets; keeps what it made.
class FakeBackdropServices : public BackdropServices {
public:
    bool supported = true;
    bool configurationAvailable = true;
    bool controllerAvailable = true;
    bool highContrast = false;
    std::shared_ptr<SystemBackdropConfiguration> configuration;
    std::shared_ptr<DesktopAcrylicController> controller;

    bool IsAcrylicSupported() override { return supported; }
    std::shared_ptr<SystemBackdropConfiguration> CreateConfiguration() override {
        if (configurationAvailable) configuration = std::make_shared<SystemBackdropConfiguration>();
        return configurationAvailable ? configuration : nullptr;
    }
    std::shared_ptr<DesktopAcrylicController> CreateAcrylicController() override {
        if (controllerAvailable) controller = std::make_shared<DesktopAcrylicController>();
        return controllerAvailable ? controller : nullptr;
    }
    std::shared_ptr<AccessibilitySettings> CreateAccessibilitySettings() override {
        return std::make_shared<AccessibilitySettings>(highContrast);
    }
};

// Installs the fake services for windows made while it lives.
class BackdropWindowTest : public MainWindowFixture {
protected:
    BackdropWindowTest()
        : services(std::make_shared<FakeBackdropServices>()), previous_(SetBackdropServices(services)) {}
    ~BackdropWindowTest() override { SetBackdropServices(previous_); }

    double tintOpacity() { return window->outerGrid()->Background()->Opacity(); }

    // The lines of the backdrop's own texts, in order.
    std::vector<LogLine> backdropLines() {
        static const std::vector<std::string> texts = {
            "DesktopAcrylicController is not supported.",
            "DesktopAcrylicController is supported.",
            "Could not create Backdrop configuration.",
            "Could not create DesktopAcrylicController.",
            "Falling back to using in-app acrylic.",
            "No system backdrop configuration!",
            "No root element!",
            "[Acrylic Fallback] Capturing screen.",
        };
        std::vector<LogLine> lines;
        for (const LogLine& line : log.lines()) {
            if (std::find(texts.begin(), texts.end(), line.text) != texts.end()) lines.push_back(line);
        }
        return lines;
    }

    std::shared_ptr<FakeBackdropServices> services;

private:
    std::shared_ptr<BackdropServices> previous_;
};

struct BackdropCase {
    std::string name;
    bool supported;
    bool configuration;
    bool controller;
    bool highContrast;
    // What follows.
    bool fallback;
    double tintOpacity;
    std::vector<LogLine> lines;  // the backdrop's lines up to the first capture
};

std::ostream& operator<<(std::ostream& out, const BackdropCase& c) { return out << c.name; }

class BackdropBranchTest : public BackdropWindowTest, public ::testing::WithParamInterface<BackdropCase> {};

TEST_P(BackdropBranchTest, ChoosesTheBackdrop) {
    const BackdropCase& c = GetParam();
    services->supported = c.supported;
    services->configurationAvailable = c.configuration;
    services->controllerAvailable = c.controller;
    services->highContrast = c.highContrast;
    makeWindow();

    EXPECT_EQ(window->isFallback(), c.fallback);
    EXPECT_EQ(tintOpacity(), c.tintOpacity);
    std::vector<LogLine> lines = backdropLines();
    const LogLine capture = info("[Acrylic Fallback] Capturing screen.");
    // The first capture ends the choice; the window's first placement
    // captures again.
    if (auto it = std::find(lines.begin(), lines.end(), capture); it != lines.end()) lines.erase(it + 1, lines.end());
    EXPECT_EQ(lines, c.lines);

    if (c.fallback) {
        EXPECT_GE(shell().captureCount(), 1u);
        EXPECT_EQ(window->fallbackImage()->Visibility(), xui::Visibility::Visible);
        auto source = std::dynamic_pointer_cast<xui::BitmapImage>(window->fallbackImage()->Source());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->PixelWidth(), 64);
        EXPECT_EQ(source->PixelHeight(), 36);
    } else {
        // The system draws the backdrop: no capture, ever.
        showWith(400);
        window->hideWindow();
        EXPECT_EQ(shell().captureCount(), 0u);
        EXPECT_EQ(window->fallbackImage()->Visibility(), xui::Visibility::Collapsed);
        ASSERT_NE(services->controller, nullptr);
        EXPECT_EQ(services->controller->Configuration(), services->configuration);
        EXPECT_EQ(services->controller->Targets(), (std::vector<xui::WindowHandle>{window->WindowHandle()}));
    }
}

std::vector<BackdropCase> BackdropCases() {
    return {
        BackdropCase{"unsupported", false, true, true, false, true, 1.0,
                     {info("DesktopAcrylicController is not supported."), info("Falling back to using in-app acrylic."),
                      info("[Acrylic Fallback] Capturing screen.")}},
        BackdropCase{"no_configuration", true, false, true, false, true, 1.0,
                     {info("DesktopAcrylicController is supported."), error("No system backdrop configuration!"),
                      info("Could not create Backdrop configuration."), info("Falling back to using in-app acrylic."),
                      info("[Acrylic Fallback] Capturing screen.")}},
        BackdropCase{"no_controller", true, true, false, false, true, 1.0,
                     {info("DesktopAcrylicController is supported."),
                      info("Could not create DesktopAcrylicController."), info("Falling back to using in-app acrylic."),
                      info("[Acrylic Fallback] Capturing screen.")}},
        BackdropCase{"system", true, true, true, false, false, 0.0, {info("DesktopAcrylicController is supported.")}},
        BackdropCase{"system_high_contrast", true, true, true, true, false, 1.0,
                     {info("DesktopAcrylicController is supported.")}},
    };
}

INSTANTIATE_TEST_SUITE_P(Branches, BackdropBranchTest, ::testing::ValuesIn(BackdropCases()),
                         [](const ::testing::TestParamInfo<BackdropCase>& p) { return p.param.name; });

TEST_F(BackdropWindowTest, ConfigurationFollowsActivationAndTheme) {
    makeWindow();
    ASSERT_FALSE(window->isFallback());
    auto configuration = services->configuration;
    ASSERT_NE(configuration, nullptr);
    EXPECT_TRUE(configuration->IsInputActive());
    EXPECT_EQ(configuration->Theme(), SystemBackdropTheme::Light);

    surface().sendActivation(xui::WindowActivationState::Deactivated);
    EXPECT_FALSE(configuration->IsInputActive());
    surface().sendActivation(xui::WindowActivationState::CodeActivated);
    EXPECT_TRUE(configuration->IsInputActive());
    surface().sendActivation(xui::WindowActivationState::Deactivated);
    surface().sendActivation(xui::WindowActivationState::PointerActivated);
    EXPECT_TRUE(configuration->IsInputActive());

    // A theme change sets the configuration's theme and clears the tint again.
    window->outerGrid()->Background()->Opacity(1.0);
    window->outerGrid()->RequestedTheme(xui::ElementTheme::Dark);
    EXPECT_EQ(configuration->Theme(), SystemBackdropTheme::Dark);
    EXPECT_EQ(tintOpacity(), 0.0);
    window->outerGrid()->RequestedTheme(xui::ElementTheme::Light);
    EXPECT_EQ(configuration->Theme(), SystemBackdropTheme::Light);
}

TEST_F(BackdropWindowTest, HighContrastKeepsTheTintAfterThemeChanges) {
    services->highContrast = true;
    makeWindow();
    window->outerGrid()->RequestedTheme(xui::ElementTheme::Dark);
    EXPECT_EQ(services->configuration->Theme(), SystemBackdropTheme::Dark);
    EXPECT_EQ(tintOpacity(), 1.0);
}

TEST_F(BackdropWindowTest, WithoutARootElementTheThemeIsNotFollowed) {
    makeWindow();
    window->Content(nullptr);
    log.clear();
    window->SetupSystemBackdropConfiguration();
    EXPECT_TRUE(log.contains(error("No root element!")));
    ASSERT_NE(services->configuration, nullptr);
    EXPECT_TRUE(services->configuration->IsInputActive());
    // Activation is still followed.
    surface().sendActivation(xui::WindowActivationState::Deactivated);
    EXPECT_FALSE(services->configuration->IsInputActive());
}

TEST_F(BackdropWindowTest, CloseClosesTheController) {
    makeWindow();
    auto controller = services->controller;
    ASSERT_NE(controller, nullptr);
    window->Close();
    EXPECT_TRUE(controller->IsClosed());
}

TEST_F(BackdropWindowTest, FallbackCaptureWithTheFlagClearDoesNothing) {
    makeWindow();
    ASSERT_FALSE(window->isFallback());
    log.clear();
    window->setFallbackAcrylic();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(shell().captureCount(), 0u);
}

// The in-app imitation, as on Linux.
using FallbackBackdropTest = MainWindowFixture;

TEST_F(FallbackBackdropTest, CapturesOnlyWhileHidden) {
    makeWindow();
    ASSERT_TRUE(window->isFallback());
    const std::size_t atStart = shell().captureCount();
    EXPECT_GE(atStart, 1u);

    // A show on the default view places the window before it appears: the
    // capture comes first.
    window->showWindow(true);
    ASSERT_TRUE(surface().isVisible());
    const std::size_t afterShow = shell().captureCount();
    EXPECT_GT(afterShow, atStart);
    // Content changes while shown take no new picture.
    window->setContent(contentOfHeight(300));
    window->setContent(contentOfHeight(350));
    EXPECT_EQ(shell().captureCount(), afterShow);

    // Hiding a shown window takes none either (it would be in the picture)...
    window->hideWindow();
    EXPECT_EQ(shell().captureCount(), afterShow);
    // ...but a hide of the hidden window does: its stored height is 0.
    window->hideWindow();
    EXPECT_EQ(shell().captureCount(), afterShow + 1);
}

TEST_F(FallbackBackdropTest, TheTrayIconsActivationCapturesBeforeTheWindowAppears) {
    makeWindow();
    const std::size_t before = shell().captureCount();
    // As the tray icon's activation does it: hide, activate, show on the
    // default view.
    window->hideWindow();
    EXPECT_EQ(shell().captureCount(), before + 1);
    window->Activate();
    window->showWindow(true);
    session()->runUntilIdle();
    // Nothing captured while the window was on screen.
    EXPECT_EQ(shell().captureCount(), before + 1);
    EXPECT_TRUE(window->isShown());
    EXPECT_TRUE(surface().isVisible());
}

TEST_F(FallbackBackdropTest, TheCaptureCoversTheScreenBehindTheWindow) {
    shell().setScreenImage(xui::headless::FakeShell::solidImage(1920, 1080, 1, 2, 3));
    makeWindow();
    showWith(400);
    const auto image = window->fallbackImage();
    EXPECT_EQ(image->Visibility(), xui::Visibility::Visible);
    EXPECT_EQ(image->Width(), 1920);
    EXPECT_EQ(image->Height(), 1080);
    EXPECT_EQ(image->Margin(), (xui::Thickness{-1570, -632, 0, 0}));
}

TEST_F(FallbackBackdropTest, ACaptureThatFailsKeepsTheLastPicture) {
    shell().setScreenImage({});  // fails
    makeWindow();
    EXPECT_TRUE(window->isFallback());
    EXPECT_EQ(window->fallbackImage()->Visibility(), xui::Visibility::Collapsed);
    EXPECT_EQ(window->fallbackImage()->Source(), nullptr);
    bool warned = false;
    for (const LogLine& line : log.lines()) warned |= line.level == spdlog::level::warn;
    EXPECT_TRUE(warned);

    shell().setScreenImage(xui::headless::FakeShell::solidImage(8, 8, 0, 0, 0));
    window->hideWindow();
    const auto picture = window->fallbackImage()->Source();
    ASSERT_NE(picture, nullptr);

    // A 0 x 0 capture, or one with too few bytes, changes nothing either.
    for (xui::ScreenImage broken : {xui::headless::FakeShell::solidImage(0, 0, 0, 0, 0),
                                    xui::headless::FakeShell::solidImage(8, 8, 0, 0, 0)}) {
        if (!broken.pixels.empty()) broken.pixels.resize(5);
        shell().setScreenImage(broken);
        const std::size_t captures = shell().captureCount();
        window->hideWindow();
        EXPECT_EQ(shell().captureCount(), captures + 1);
        EXPECT_EQ(window->fallbackImage()->Source(), picture);
        EXPECT_EQ(window->fallbackImage()->Visibility(), xui::Visibility::Visible);
    }
}

}  // namespace
