#include "quor/system_tray/backdrop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "xui/headless.h"
#include "xui/image.h"
#include "xui/media.h"

namespace {

using quor::system_tray::BackdropThemeFor;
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

}  // namespace
