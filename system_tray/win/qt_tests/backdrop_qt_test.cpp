// The tray window's backdrop as the Qt backend paints it (offscreen platform,
// a 1920 x 1080 screen): the window opened from the tray icon over an
// all-black, an all-white, a busy colourful and a nearly black wallpaper, in
// both themes.
//
// What the window shows behind its content is read back from the screen
// with the content made invisible, and every pixel of it must keep the
// theme's text colour at a contrast of at least 4.5:1; a soft picture of a
// sharp edge of the wallpaper must lie where the edge lies. The pictures of
// the window (with a strip of the wallpaper around it) are saved under
// screens/ of the build folder to be looked at.

#include <unistd.h>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/backdrop.h"
#include "quor/system_tray/configuration.h"
#include "quor/system_tray/main_window.h"
#include "quor/testing/png.h"
#include "quor/util/feature_flags.h"
#include "support/scratch.h"
#include "xui/image.h"
#include "xui/media.h"
#include "xui/qt/qt_backend.h"
#include "xui/theme.h"

namespace {

using quor::system_tray::MainWindow;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Pictures

// Top-down RGB pixels.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    std::array<int, 3> at(int x, int y) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Picture FromCapture(const xui::ScreenImage& capture) {
    Picture picture{capture.width, capture.height, {}};
    if (capture.empty()) return picture;
    const std::size_t stride = xui::ScreenImage::strideFor(capture.width);
    picture.rgb.resize(static_cast<std::size_t>(capture.width) * capture.height * 3);
    for (int y = 0; y < capture.height; ++y) {
        const std::uint8_t* row = &capture.pixels[stride * static_cast<std::size_t>(capture.height - 1 - y)];
        for (int x = 0; x < capture.width; ++x) {
            for (int c = 0; c < 3; ++c) picture.rgb[(static_cast<std::size_t>(y) * capture.width + x) * 3 + c] = row[3 * x + 2 - c];
        }
    }
    return picture;
}

void Save(const Picture& picture, const std::string& name) {
    std::filesystem::create_directories(QUOR_TRAY_QT_SCREENS);
    const std::filesystem::path path = std::filesystem::path(QUOR_TRAY_QT_SCREENS) / (name + ".png");
    EXPECT_TRUE(quor::testing::WritePng(path, picture.width, picture.height, picture.rgb)) << path;
}

// The wallpapers, as the capture layout (bottom-up BGR) of the whole screen.
enum class Wallpaper { Black, White, Busy, NearlyBlack, Edge };

const char* NameOf(Wallpaper wallpaper) {
    switch (wallpaper) {
        case Wallpaper::Black: return "black";
        case Wallpaper::White: return "white";
        case Wallpaper::Busy: return "busy";
        case Wallpaper::NearlyBlack: return "nearly_black";
        case Wallpaper::Edge: return "edge";
    }
    return "?";
}

// x of the edge of the "edge" wallpaper: black left of it, white from it on,
// inside the window's column (1570 to 1920).
constexpr int kEdgeX = 1700;

std::array<std::uint8_t, 3> HueColour(double hue) {
    const double h = std::fmod(hue, 1.0) * 6.0;
    const double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
    std::array<double, 3> rgb{};
    switch (static_cast<int>(h)) {
        case 0: rgb = {1, x, 0}; break;
        case 1: rgb = {x, 1, 0}; break;
        case 2: rgb = {0, 1, x}; break;
        case 3: rgb = {0, x, 1}; break;
        case 4: rgb = {x, 0, 1}; break;
        default: rgb = {1, 0, x}; break;
    }
    return {static_cast<std::uint8_t>(rgb[0] * 255), static_cast<std::uint8_t>(rgb[1] * 255),
            static_cast<std::uint8_t>(rgb[2] * 255)};
}

// The RGB colour of the wallpaper at (x, y) from the top left.
std::array<std::uint8_t, 3> WallpaperAt(Wallpaper wallpaper, int x, int y) {
    switch (wallpaper) {
        case Wallpaper::Black: return {0, 0, 0};
        case Wallpaper::White: return {255, 255, 255};
        case Wallpaper::NearlyBlack: return {6, 6, 6};
        case Wallpaper::Edge: return x < kEdgeX ? std::array<std::uint8_t, 3>{0, 0, 0} : std::array<std::uint8_t, 3>{255, 255, 255};
        case Wallpaper::Busy: break;
    }
    // Saturated hues sweeping across, squares of black and white, and fine
    // stripes: detail of every kind at full strength.
    const int tx = x / 72;
    const int ty = y / 72;
    if ((tx * 7 + ty * 3) % 11 == 0) return {255, 255, 255};
    if ((tx * 5 + ty * 2) % 13 == 0) return {0, 0, 0};
    if ((ty % 4 == 1) && ((x / 3) % 2 == 0)) return {0, 0, 0};
    if ((tx % 5 == 2) && ((y / 4) % 2 == 0)) return {255, 255, 255};
    return HueColour(x / 480.0 + y / 900.0 + (tx + ty) % 3 * 0.33);
}

xui::ScreenImage WallpaperImage(Wallpaper wallpaper, int width, int height) {
    xui::ScreenImage image;
    image.width = width;
    image.height = height;
    const std::size_t stride = xui::ScreenImage::strideFor(width);
    image.pixels.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = &image.pixels[stride * static_cast<std::size_t>(height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            const auto rgb = WallpaperAt(wallpaper, x, y);
            row[3 * x] = rgb[2];
            row[3 * x + 1] = rgb[1];
            row[3 * x + 2] = rgb[0];
        }
    }
    return image;
}

// ---------------------------------------------------------------------------
// Contrast, as the web's accessibility guidelines define it

double Linear(double channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const std::array<double, 3>& rgb) {
    return 0.2126 * Linear(rgb[0]) + 0.7152 * Linear(rgb[1]) + 0.0722 * Linear(rgb[2]);
}

// The contrast of the theme's text colour drawn over `background` (the
// text colour may be translucent: it is blended as it is drawn).
double TextContrast(const xui::Color& text, const std::array<int, 3>& background) {
    const double alpha = text.A / 255.0;
    const std::array<double, 3> back{static_cast<double>(background[0]), static_cast<double>(background[1]),
                                     static_cast<double>(background[2])};
    const std::array<double, 3> ink{text.R * alpha + back[0] * (1 - alpha), text.G * alpha + back[1] * (1 - alpha),
                                    text.B * alpha + back[2] * (1 - alpha)};
    const double a = Luminance(back);
    const double b = Luminance(ink);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// ---------------------------------------------------------------------------
// The program's world: the Qt backend, a wallpaper window over the whole
// screen and the tray's main window with three devices.

class BackdropOnQt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        quor::system_tray::configuration::create_instance();
        quor::util::feature_flags::features::create_instance();
        xui::SetAppFolder(QUOR_TRAY_APP_DIR);
        scratch_ = new e2e::Scratch();

        // The wallpaper: a window of its own, made before the tray's, so that
        // the screen shows it below.
        wallpaperWindow_ = std::make_shared<xui::Window>();
        wallpaperImage_ = std::make_shared<xui::Image>();
        wallpaperImage_->Stretch(xui::Stretch::Fill);
        wallpaperWindow_->Content(wallpaperImage_);
        auto app = wallpaperWindow_->AppWindow();
        screen_ = {0, 0, 0, 0};
        const std::optional<xui::EdgeRect> panel = xui::CurrentBackend()->shell()->panelRect();
        screen_ = {0, 0, panel ? panel->right : 1920, panel ? panel->bottom : 1080};
        app->MoveAndResize(screen_);
        app->Show(false);

        quor::system_tray::MainWindowOptions options;
        options.connection.keepAliveInterval = std::chrono::hours(1);
        options.zrKeepAliveInterval = std::chrono::hours(1);
        options.fastUserSwitching = [] { return std::unique_ptr<quor::platform::FastUserSwitching>(); };
        window_ = std::make_shared<MainWindow>(options);
        window_->InitializeComponent();
        window_->applyComponentsList(ThreeDevices());
        pump(200ms);
    }

    static void TearDownTestSuite() {
        window_->shutdown(false);
        pump(300ms);
        window_.reset();
        wallpaperWindow_->Close();
        wallpaperWindow_.reset();
        wallpaperImage_.reset();
        pump(100ms);
        delete scratch_;
        quor::util::feature_flags::features::destroy_instance();
        quor::system_tray::configuration::destroy_instance();
    }

    static quor::protocol::system_tray::SystemTray ThreeDevices() {
        std::ifstream in(QUOR_SAMPLE_TRAY);
        std::stringstream text;
        text << in.rdbuf();
        quor::protocol::system_tray::SystemTray tray;
        EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text.str(), &tray));
        return tray;
    }

    // Runs the program's loop for a while.
    static void pump(std::chrono::milliseconds span) {
        auto loop = xui::CurrentBackend()->loop();
        loop->startTimer(span, [loop] { loop->quit(); });
        loop->run();
    }

    static void showWallpaper(Wallpaper wallpaper) {
        auto source = std::make_shared<xui::BitmapImage>();
        source->SetSource(quor::system_tray::EncodeBmp(WallpaperImage(wallpaper, screen_.Width, screen_.Height)));
        wallpaperImage_->Source(source);
        pump(150ms);
    }

    // Opens the window as the tray icon does; its rectangle on screen.
    static xui::RectInt32 open() {
        window_->hideWindow();
        window_->Activate();
        window_->showWindow(true);
        pump(300ms);
        auto app = window_->appWindow();
        return {app->Position().X, app->Position().Y, app->Size().Width, app->Size().Height};
    }

    static void close() {
        window_->hideWindow();
        pump(150ms);
    }

    // What the screen shows in `area` now.
    static Picture screenAt(const xui::RectInt32& area) {
        return FromCapture(xui::CurrentBackend()->shell()->captureArea(area));
    }

    // The window's backdrop alone: the screen at the window with its content
    // made invisible.
    static Picture backdropAt(const xui::RectInt32& area) {
        window_->contentGrid()->Opacity(0.0);
        pump(150ms);
        Picture picture = screenAt(area);
        window_->contentGrid()->Opacity(1.0);
        pump(150ms);
        return picture;
    }

    static inline e2e::Scratch* scratch_ = nullptr;
    static inline std::shared_ptr<xui::Window> wallpaperWindow_;
    static inline std::shared_ptr<xui::Image> wallpaperImage_;
    static inline std::shared_ptr<MainWindow> window_;
    static inline xui::RectInt32 screen_{};
};

// The rounded corners show the wallpaper: they are left out.
bool InCorner(int x, int y, int width, int height) {
    constexpr int r = 9;
    return (x < r || x >= width - r) && (y < r || y >= height - r);
}

TEST_F(BackdropOnQt, TextKeepsItsContrastOnEveryWallpaperInBothThemes) {
    std::string figures;
    for (xui::ApplicationTheme theme : {xui::ApplicationTheme::Light, xui::ApplicationTheme::Dark}) {
        const bool dark = theme == xui::ApplicationTheme::Dark;
        xui::SetApplicationTheme(theme);
        const xui::Color text = xui::Palette(dark ? xui::ElementTheme::Dark : xui::ElementTheme::Light).TextPrimary;
        // A nearly black desktop is shown (all black is not): the light
        // theme's hardest case.
        for (Wallpaper wallpaper : {Wallpaper::Black, Wallpaper::White, Wallpaper::Busy, Wallpaper::NearlyBlack}) {
            const std::string name = std::string("tray_backdrop_") + (dark ? "dark_" : "light_") + NameOf(wallpaper);
            SCOPED_TRACE(name);
            showWallpaper(wallpaper);
            const xui::RectInt32 at = open();
            ASSERT_GT(at.Height, 100);
            // An all-black desktop cannot be told from one the program may not
            // read: the plain surface.
            EXPECT_EQ(window_->fallbackImage()->Visibility(),
                      wallpaper == Wallpaper::Black ? xui::Visibility::Collapsed : xui::Visibility::Visible);

            // The window with a strip of the wallpaper left of and above it.
            Save(screenAt({at.X - 160, at.Y - 80, at.Width + 160, at.Height + 80}), name);

            const Picture backdrop = backdropAt(at);
            ASSERT_EQ(backdrop.width, at.Width);
            double worst = 1e9;
            std::array<int, 3> worstPixel{};
            for (int y = 0; y < backdrop.height; ++y) {
                for (int x = 0; x < backdrop.width; ++x) {
                    if (InCorner(x, y, backdrop.width, backdrop.height)) continue;
                    const double contrast = TextContrast(text, backdrop.at(x, y));
                    if (contrast < worst) {
                        worst = contrast;
                        worstPixel = backdrop.at(x, y);
                    }
                }
            }
            EXPECT_GE(worst, 4.5) << "at a backdrop pixel of " << worstPixel[0] << "," << worstPixel[1] << ","
                                  << worstPixel[2];
            char line[160];
            std::snprintf(line, sizeof line, "%-5s %-12s lowest text contrast %5.2f:1 (backdrop %d,%d,%d)\n",
                          dark ? "dark" : "light", NameOf(wallpaper), worst, worstPixel[0], worstPixel[1],
                          worstPixel[2]);
            figures += line;
            close();
        }
    }
    xui::SetApplicationTheme(xui::ApplicationTheme::Light);
    std::printf("%s", figures.c_str());
}

// A sharp edge of the wallpaper inside the window's column: the soft
// picture behind the window is half way between black and white where the
// edge is on the screen.
TEST_F(BackdropOnQt, ThePictureLinesUpWithTheDesktop) {
    showWallpaper(Wallpaper::Edge);
    const xui::RectInt32 at = open();
    ASSERT_LT(at.X, kEdgeX);
    const Picture backdrop = backdropAt(at);
    Save(screenAt({at.X - 160, at.Y - 80, at.Width + 160, at.Height + 80}), "tray_backdrop_light_edge");
    close();
    const int y = backdrop.height / 2;
    std::vector<double> row;
    for (int x = 0; x < backdrop.width; ++x) {
        const auto p = backdrop.at(x, y);
        row.push_back(Luminance({double(p[0]), double(p[1]), double(p[2])}));
    }
    const double darkest = *std::min_element(row.begin(), row.end());
    const double lightest = *std::max_element(row.begin(), row.end());
    ASSERT_GT(lightest - darkest, 0.1) << "no edge behind the window";
    // Where the row crosses half way (in the picture's own values).
    const double half = (darkest + lightest) / 2;
    int crossing = -1;
    for (int x = 1; x < backdrop.width && crossing < 0; ++x) {
        if (row[x - 1] < half && row[x] >= half) crossing = x;
    }
    EXPECT_NEAR(at.X + crossing, kEdgeX, 6) << "the picture is not where the desktop is";
    // Soft: the ramp is wide.
    int ramp = 0;
    for (double v : row) ramp += v > darkest + 0.1 * (lightest - darkest) && v < lightest - 0.1 * (lightest - darkest);
    EXPECT_GT(ramp, 30);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A 1920 x 1080 screen of its own; no session bus.
    const std::string config = std::string(QUOR_TRAY_QT_SCREENS) + "/offscreen_1920x1080.json";
    std::filesystem::create_directories(QUOR_TRAY_QT_SCREENS);
    // Written beside and renamed over: the test processes run in parallel,
    // and one truncating the file while another's platform reads it would
    // leave the other without a screen.
    const std::string written = config + "." + std::to_string(::getpid());
    std::ofstream(written) << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                           << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    std::filesystem::rename(written, config);
    const std::string platform = "offscreen:configfile=" + config;
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quor-tray-qt-test-no-bus", 1);
    spdlog::set_level(spdlog::level::off);
    int result = 1;
    {
        xui::InstallBackend(xui::qt::CreateQtBackend(argc, argv));
        result = RUN_ALL_TESTS();
        xui::UninstallBackend();
    }
    return result;
}
