#include "quor/system_tray/backdrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// ---------------------------------------------------------------------------
// The soft picture

// A screen of `width` x `height`, black left of `edge` and white from it on.
xui::ScreenImage EdgeScreen(int width, int height, int edge) {
    xui::ScreenImage screen = xui::headless::FakeShell::solidImage(width, height, 0, 0, 0);
    const std::size_t stride = xui::ScreenImage::strideFor(width);
    for (int y = 0; y < height; ++y) {
        for (int x = edge; x < width; ++x) {
            for (int c = 0; c < 3; ++c) screen.pixels[stride * y + 3 * x + c] = 255;
        }
    }
    return screen;
}

int Blue(const xui::ScreenImage& image, int x, int yFromBottom) {
    return image.pixels[xui::ScreenImage::strideFor(image.width) * yFromBottom + 3 * x];
}

// The soft picture of `screen` over `area`, as the window makes it.
xui::ScreenImage SoftPicture(const xui::ScreenImage& screen, const xui::RectInt32& area) {
    xui::headless::FakeShell shell;
    shell.setScreenImage(screen);
    return quor::system_tray::AcrylicBlur(shell.captureArea(area, quor::system_tray::AcrylicBlock(1.0)));
}

TEST(AcrylicPictureTest, BlocksOfEightDeviceIndependentPixels) {
    EXPECT_EQ(quor::system_tray::AcrylicBlock(1.0), 8);
    EXPECT_EQ(quor::system_tray::AcrylicBlock(1.5), 12);
    EXPECT_EQ(quor::system_tray::AcrylicBlock(2.0), 16);
    EXPECT_EQ(quor::system_tray::AcrylicBlock(0.0), 8);
    EXPECT_EQ(quor::system_tray::AcrylicBlock(std::numeric_limits<double>::quiet_NaN()), 8);
    EXPECT_EQ(quor::system_tray::AcrylicBlock(0.01), 1);
    EXPECT_EQ(quor::system_tray::AcrylicBlock(1e9), 256);
}

// A plain desktop stays exactly its colour, to the edges of the picture.
TEST(AcrylicPictureTest, APlainDesktopKeepsItsColourToTheEdges) {
    const auto picture = SoftPicture(xui::headless::FakeShell::solidImage(1920, 1080, 40, 120, 250), {1570, 629, 350, 403});
    ASSERT_EQ(picture.width, 44);
    ASSERT_EQ(picture.height, 51);
    ASSERT_EQ(picture.pixels.size(), xui::ScreenImage::strideFor(44) * 51u);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = &picture.pixels[xui::ScreenImage::strideFor(44) * y + 3 * x];
            ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{40, 120, 250})) << x << "," << y;
        }
    }
}

// A sharp edge of the desktop becomes a soft ramp several blocks wide on
// each side, rising steadily, even along its rows.
TEST(AcrylicPictureTest, ASharpEdgeBecomesASoftRamp) {
    const auto picture = SoftPicture(EdgeScreen(400, 64, 200), {0, 0, 400, 64});
    ASSERT_EQ(picture.width, 50);
    for (int x = 1; x < picture.width; ++x) EXPECT_GE(Blue(picture, x, 3), Blue(picture, x - 1, 3)) << x;
    EXPECT_EQ(Blue(picture, 24, 0), Blue(picture, 24, 7));
    // Black and white far from the edge, half way at it.
    EXPECT_EQ(Blue(picture, 0, 3), 0);
    EXPECT_EQ(Blue(picture, 49, 3), 255);
    EXPECT_NEAR(Blue(picture, 24, 3) + Blue(picture, 25, 3), 255, 2);
    // Soft: still in between three blocks (24 pixels) from the edge.
    EXPECT_GT(Blue(picture, 21, 3), 10);
    EXPECT_LT(Blue(picture, 28, 3), 245);
}

TEST(AcrylicPictureTest, RefusesWhatItCannotRead) {
    EXPECT_TRUE(quor::system_tray::AcrylicBlur({}).empty());
    xui::ScreenImage shortRows = xui::headless::FakeShell::solidImage(8, 8, 1, 1, 1);
    shortRows.pixels.resize(20);
    EXPECT_TRUE(quor::system_tray::AcrylicBlur(shortRows).empty());
}

// Only the pixels count: rows of one pixel carry a byte of padding.
TEST(AcrylicPictureTest, UniformBlackIsToldApartFromAnyLight) {
    using quor::system_tray::IsUniformlyBlack;
    xui::ScreenImage black = xui::headless::FakeShell::solidImage(1, 3, 0, 0, 0);
    EXPECT_TRUE(IsUniformlyBlack(black));
    black.pixels[3] = 7;  // padding of the bottom row
    EXPECT_TRUE(IsUniformlyBlack(black));
    black.pixels[8 + 2] = 1;  // red of the top pixel
    EXPECT_FALSE(IsUniformlyBlack(black));
    EXPECT_FALSE(IsUniformlyBlack({}));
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
    // Nothing is captured while the window is made.
    EXPECT_EQ(backdropLines(), c.lines);
    EXPECT_EQ(shell().captureCount(), 0u);

    activate();
    if (c.fallback) {
        EXPECT_EQ(shell().captureCount(), 1u);
        EXPECT_EQ(window->fallbackImage()->Visibility(), xui::Visibility::Visible);
        EXPECT_NE(window->fallbackImage()->Source(), nullptr);
    } else {
        // The system draws the backdrop: no capture, ever.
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
                     {info("DesktopAcrylicController is not supported."), info("Falling back to using in-app acrylic.")}},
        BackdropCase{"no_configuration", true, false, true, false, true, 1.0,
                     {info("DesktopAcrylicController is supported."), error("No system backdrop configuration!"),
                      info("Could not create Backdrop configuration."), info("Falling back to using in-app acrylic.")}},
        BackdropCase{"no_controller", true, true, false, false, true, 1.0,
                     {info("DesktopAcrylicController is supported."),
                      info("Could not create DesktopAcrylicController."), info("Falling back to using in-app acrylic.")}},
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

// The in-app imitation, as on Linux, on a desktop whose every pixel tells
// where it is.
class FallbackBackdropTest : public MainWindowFixture {
protected:
    // A decoder that keeps what the window's picture decoded from (the
    // headless one reads only sizes).
    struct KeepingDecoder : xui::IImageDecoder {
        std::shared_ptr<const xui::DecodedImage> DecodeFile(const std::string& path) override {
            return xui::HeadlessImageDecoder().DecodeFile(path);
        }
        std::shared_ptr<const xui::DecodedImage> DecodeBytes(const std::vector<std::uint8_t>& bytes) override {
            last = bytes;
            return xui::HeadlessImageDecoder().DecodeBytes(bytes);
        }
        std::vector<std::uint8_t> last;
    };

    FallbackBackdropTest() {
        xui::SetImageDecoder(decoder);
        // Green above y = 700, red below: a picture upside down or cut from
        // the wrong place shows it.
        xui::ScreenImage screen = xui::headless::FakeShell::solidImage(1920, 1080, 0, 0, 200);
        const std::size_t stride = xui::ScreenImage::strideFor(1920);
        for (int y = 0; y < 700; ++y) {
            std::uint8_t* row = &screen.pixels[(1079 - y) * stride];
            for (int x = 0; x < 1920; ++x) {
                row[3 * x + 1] = 200;
                row[3 * x + 2] = 0;
            }
        }
        shell().setScreenImage(std::move(screen));
    }
    ~FallbackBackdropTest() override { xui::SetImageDecoder(nullptr); }

    // The window's picture as the BMP it was decoded from: its size and the
    // BGR pixel at (x, y) from its top left.
    xui::ScreenImage picture() const {
        xui::ScreenImage image;
        const auto& b = decoder->last;
        if (b.size() < 54) return image;
        image.width = static_cast<std::int32_t>(Le32(b, 18));
        image.height = static_cast<std::int32_t>(Le32(b, 22));
        image.pixels.assign(b.begin() + 54, b.end());
        return image;
    }
    static std::array<int, 3> pixelAt(const xui::ScreenImage& image, int x, int y) {
        const std::uint8_t* p =
            &image.pixels[xui::ScreenImage::strideFor(image.width) * (image.height - 1 - y) + 3 * x];
        return {p[0], p[1], p[2]};
    }

    std::size_t unusableWarnings() const {
        std::size_t n = 0;
        for (const LogLine& line : log.lines()) {
            n += line.level == spdlog::level::warn && line.text.find("[Acrylic Fallback]") != std::string::npos;
        }
        return n;
    }

    std::shared_ptr<KeepingDecoder> decoder = std::make_shared<KeepingDecoder>();
};

TEST_F(FallbackBackdropTest, NothingIsCapturedAtStartUpOrOnAHide) {
    makeWindow();
    ASSERT_TRUE(window->isFallback());
    window->hideWindow();
    window->hideWindow();
    activate();
    window->hideWindow();
    EXPECT_EQ(shell().captureCount(), 1u);
    EXPECT_FALSE(surface().isVisible());
    // The hidden window holds no picture.
    EXPECT_EQ(window->fallbackImage()->Source(), nullptr);
    EXPECT_EQ(window->fallbackImage()->Visibility(), xui::Visibility::Collapsed);
}

// The tray icon's activation: the window is placed first, the desktop it is
// about to cover captured, and only then does it appear.
TEST_F(FallbackBackdropTest, TheActivationCapturesWhereTheWindowIsAboutToAppear) {
    makeWindow();
    std::vector<bool> visibleAtCapture;
    std::vector<xui::RectInt32> boundsAtCapture;
    shell().setCaptureObserver([&](const xui::RectInt32&) {
        visibleAtCapture.push_back(surface().isVisible());
        boundsAtCapture.push_back(surface().bounds());
    });
    window->hideWindow();
    window->Activate();
    EXPECT_FALSE(surface().isVisible()) << "shown before it is placed";
    window->showWindow(true);
    session()->runUntilIdle();
    shell().setCaptureObserver({});

    ASSERT_TRUE(surface().isVisible());
    const xui::RectInt32 bounds = surface().bounds();
    EXPECT_EQ(visibleAtCapture, std::vector<bool>{false});
    EXPECT_EQ(boundsAtCapture, std::vector<xui::RectInt32>{bounds});
    EXPECT_TRUE(log.contains(info("[Acrylic Fallback] Capturing screen.")));
    // The window's column from the panel up to the height cap (1032 / 2):
    // a view opened while it is shown grows it inside the picture.
    ASSERT_LT(bounds.Height, 516);
    EXPECT_EQ(shell().lastCaptureArea(), (xui::RectInt32{1570, 516, 350, 516}));

    // The picture: blocks of 8 pixels, stretched over that area, lined up
    // with the desktop.
    const auto image = window->fallbackImage();
    EXPECT_EQ(image->Visibility(), xui::Visibility::Visible);
    EXPECT_EQ(image->Width(), 350);
    EXPECT_EQ(image->Height(), 516);
    EXPECT_EQ(image->Stretch(), xui::Stretch::Fill);
    EXPECT_EQ(image->Margin(), (xui::Thickness{0, 516.0 - bounds.Y, 0, 0}));
    const xui::ScreenImage shown = picture();
    ASSERT_EQ(shown.width, 44);
    ASSERT_EQ(shown.height, 65);
    // Desktop lines 516 to 1031: green down to 700 (block 23), red below.
    EXPECT_EQ(pixelAt(shown, 20, 0), (std::array<int, 3>{0, 200, 0}));
    EXPECT_EQ(pixelAt(shown, 20, 64), (std::array<int, 3>{0, 0, 200}));
    const std::array<int, 3> seam = pixelAt(shown, 20, 23);
    EXPECT_GT(seam[1], 40);
    EXPECT_GT(seam[2], 40);

    // Content changes while shown take no new picture; the picture stays
    // lined up with the desktop as the window grows.
    window->setContent(contentOfHeight(300));
    window->setContent(contentOfHeight(450));
    EXPECT_EQ(shell().captureCount(), 1u);
    EXPECT_EQ(surface().bounds(), (xui::RectInt32{1570, 582, 350, 450}));
    EXPECT_EQ(image->Margin(), (xui::Thickness{0, -66, 0, 0}));
}

TEST_F(FallbackBackdropTest, At144DpiThePictureLinesUpInDeviceIndependentPixels) {
    shell().setDpi(144);
    shell().setFullScreenSize({2880, 1548});
    shell().setPanelRect(xui::EdgeRect{0, 1548, 2880, 1620});
    shell().setScreenImage(xui::headless::FakeShell::solidImage(2880, 1620, 90, 100, 110));
    makeWindow();
    activate();
    const xui::RectInt32 bounds = surface().bounds();
    ASSERT_EQ(bounds.X, 2355);
    ASSERT_EQ(bounds.Width, 525);
    EXPECT_EQ(shell().lastCaptureArea(), (xui::RectInt32{2355, 774, 525, 774}));
    const auto image = window->fallbackImage();
    EXPECT_EQ(image->Width(), 350);
    EXPECT_EQ(image->Height(), 516);
    EXPECT_DOUBLE_EQ(image->Margin().Top, (774.0 - bounds.Y) / 1.5);
    EXPECT_EQ(image->Margin().Left, 0);
    // Blocks of 12 physical pixels: 8 device-independent ones.
    EXPECT_EQ(picture().width, 44);
    EXPECT_EQ(picture().height, 65);
}

// A capture that fails, or comes back all black (an X11 client on a Wayland
// session), is not shown: the plain surface, said once in the log.
TEST_F(FallbackBackdropTest, AnUnusableCaptureLeavesThePlainSurfaceAndIsLoggedOnce) {
    makeWindow();
    for (xui::ScreenImage screen : {xui::ScreenImage{}, xui::headless::FakeShell::solidImage(1920, 1080, 0, 0, 0)}) {
        shell().setScreenImage(screen);
        activate();
        EXPECT_TRUE(surface().isVisible());
        EXPECT_EQ(window->fallbackImage()->Visibility(), xui::Visibility::Collapsed);
        EXPECT_EQ(window->fallbackImage()->Source(), nullptr);
        // The user clicks elsewhere.
        window->hideWindow();
        session()->runUntilIdle();
    }
    EXPECT_EQ(shell().captureCount(), 2u);
    EXPECT_EQ(unusableWarnings(), 1u);

    // A desktop that can be read again is shown again.
    shell().setScreenImage(xui::headless::FakeShell::solidImage(1920, 1080, 9, 9, 9));
    activate();
    EXPECT_EQ(window->fallbackImage()->Visibility(), xui::Visibility::Visible);
    EXPECT_EQ(pixelAt(picture(), 0, 0), (std::array<int, 3>{9, 9, 9}));
}

TEST_F(FallbackBackdropTest, HighContrastKeepsThePlainSurface) {
    struct HighContrast : BackdropServices {
        bool IsAcrylicSupported() override { return false; }
        std::shared_ptr<AccessibilitySettings> CreateAccessibilitySettings() override {
            return std::make_shared<AccessibilitySettings>(true);
        }
    };
    const auto previous = SetBackdropServices(std::make_shared<HighContrast>());
    makeWindow();
    SetBackdropServices(previous);
    ASSERT_TRUE(window->isFallback());
    activate();
    EXPECT_TRUE(surface().isVisible());
    EXPECT_EQ(shell().captureCount(), 0u);
    EXPECT_FALSE(log.contains(info("[Acrylic Fallback] Capturing screen.")));
    EXPECT_EQ(window->fallbackImage()->Visibility(), xui::Visibility::Collapsed);
}

}  // namespace
