#include <unistd.h>

#include "xui/headless.h"

namespace xui::headless {

SizeInt32 FakeShell::fullScreenSize() {
    std::lock_guard lock(mutex_);
    return fullScreen_;
}

std::uint32_t FakeShell::dpi() {
    std::lock_guard lock(mutex_);
    return dpi_;
}

std::optional<EdgeRect> FakeShell::panelRect() {
    std::lock_guard lock(mutex_);
    return panel_;
}

std::uint32_t FakeShell::currentProcessId() {
    std::lock_guard lock(mutex_);
    return current_ ? *current_ : static_cast<std::uint32_t>(::getpid());
}

std::uint32_t FakeShell::foregroundProcessId() {
    std::lock_guard lock(mutex_);
    if (foreground_) return *foreground_;
    return current_ ? *current_ : static_cast<std::uint32_t>(::getpid());
}

ScreenImage FakeShell::captureScreen() {
    std::lock_guard lock(mutex_);
    ++captures_;
    if (image_) return *image_;
    // The whole screen: the available area and the panel.
    std::int32_t width = fullScreen_.Width;
    std::int32_t height = fullScreen_.Height;
    if (panel_) {
        width = std::max(width, panel_->right);
        height = std::max(height, panel_->bottom);
    }
    return solidImage(width, height, 0, 0, 0);
}

void FakeShell::setFullScreenSize(SizeInt32 size) {
    std::lock_guard lock(mutex_);
    fullScreen_ = size;
}

void FakeShell::setDpi(std::uint32_t dpi) {
    std::lock_guard lock(mutex_);
    dpi_ = dpi;
}

void FakeShell::setPanelRect(std::optional<EdgeRect> rect) {
    std::lock_guard lock(mutex_);
    panel_ = rect;
}

void FakeShell::setForegroundProcessId(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    foreground_ = pid;
}

void FakeShell::setCurrentProcessId(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    current_ = pid;
}

void FakeShell::setScreenImage(ScreenImage image) {
    std::lock_guard lock(mutex_);
    image_ = std::move(image);
}

std::size_t FakeShell::captureCount() const {
    std::lock_guard lock(mutex_);
    return captures_;
}

ScreenImage FakeShell::solidImage(std::int32_t width, std::int32_t height, std::uint8_t blue, std::uint8_t green,
                                  std::uint8_t red) {
    ScreenImage image;
    if (width <= 0 || height <= 0) return image;
    image.width = width;
    image.height = height;
    std::size_t stride = ScreenImage::strideFor(width);
    image.pixels.assign(stride * static_cast<std::size_t>(height), 0);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.pixels.data() + stride * static_cast<std::size_t>(y);
        for (std::int32_t x = 0; x < width; ++x) {
            row[3 * x] = blue;
            row[3 * x + 1] = green;
            row[3 * x + 2] = red;
        }
    }
    return image;
}

}  // namespace xui::headless
