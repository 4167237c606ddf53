#include "quor/system_tray/backdrop.h"

#include <limits>
#include <mutex>
#include <utility>


namespace quor::system_tray {

SystemBackdropTheme BackdropThemeFor(xui::ElementTheme theme) {
    switch (theme) {
        case xui::ElementTheme::Light:
            return SystemBackdropTheme::Light;
        case xui::ElementTheme::Dark:
            return SystemBackdropTheme::Dark;
        default:
            return SystemBackdropTheme::Default;
    }
}

bool DesktopAcrylicController::AddSystemBackdropTarget(xui::WindowHandle target) {
    if (closed_ || target == 0) return false;
    targets_.push_back(target);
    return true;
}

void DesktopAcrylicController::Close() {
    closed_ = true;
    targets_.clear();
    configuration_.reset();
}

BackdropServices::~BackdropServices() = default;

bool BackdropServices::IsAcrylicSupported() { return DesktopAcrylicController::IsSupported(); }

std::shared_ptr<SystemBackdropConfiguration> BackdropServices::CreateConfiguration() {
    return std::make_shared<SystemBackdropConfiguration>();
}

std::shared_ptr<DesktopAcrylicController> BackdropServices::CreateAcrylicController() {
    if (!DesktopAcrylicController::IsSupported()) return nullptr;
    return std::make_shared<DesktopAcrylicController>();
}

std::shared_ptr<AccessibilitySettings> BackdropServices::CreateAccessibilitySettings() {
    return std::make_shared<AccessibilitySettings>(false);
}

namespace {

std::mutex& ServicesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<BackdropServices>& InstalledServices() {
    static std::shared_ptr<BackdropServices> services;
    return services;
}

void PutLe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFFu);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu);
}

}  // namespace

std::shared_ptr<BackdropServices> SetBackdropServices(std::shared_ptr<BackdropServices> services) {
    std::lock_guard lock(ServicesMutex());
    return std::exchange(InstalledServices(), std::move(services));
}

std::shared_ptr<BackdropServices> CurrentBackdropServices() {
    std::lock_guard lock(ServicesMutex());
    auto& services = InstalledServices();
    if (!services) services = std::make_shared<BackdropServices>();
    return services;
}

std::vector<std::uint8_t> EncodeBmp(const xui::ScreenImage& image) {
    if (image.empty()) return {};
    const std::size_t stride = xui::ScreenImage::strideFor(image.width);
    const std::size_t height = static_cast<std::size_t>(image.height);
    // The file's size field is 32 bits: a capture it cannot describe is not
    // written with a wrapped size.
    constexpr std::size_t kHeaders = kBmpFileHeaderSize + kBmpInfoHeaderSize;
    constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max();
    if (stride == 0 || height > (kLimit - kHeaders) / stride) return {};
    const std::size_t imageSize = stride * height;
    // Rows of another layout would be read past their end or shown sheared.
    if (image.pixels.size() != imageSize) return {};

    std::vector<std::uint8_t> out(kHeaders);
    // File header.
    PutLe16(out, 0, 0x4D42);  // "BM"
    PutLe32(out, 2, static_cast<std::uint32_t>(imageSize + kHeaders));
    PutLe16(out, 6, 0);
    PutLe16(out, 8, 0);
    PutLe32(out, 10, static_cast<std::uint32_t>(kHeaders));
    // Info header: positive height, so rows go bottom-up; uncompressed RGB.
    PutLe32(out, 14, static_cast<std::uint32_t>(kBmpInfoHeaderSize));
    PutLe32(out, 18, static_cast<std::uint32_t>(image.width));
    PutLe32(out, 22, static_cast<std::uint32_t>(image.height));
    PutLe16(out, 26, 1);
    PutLe16(out, 28, 24);
    // Compression, image size, resolutions and palette counts stay 0.
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return out;
}

}  // namespace quor::system_tray
