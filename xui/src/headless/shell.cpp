/*
 * A configurable fake of screen and shell queries: setters store fixed answers for screen size,
 * DPI, panel rect and process ids, and the getters return them under a mutex. Process ids fall
 * back to the real one when no override is set. captureArea averages blocks of a stored bottom-up
 * image, three bytes per pixel in blue, green, red order, counting calls and remembering the last
 * area; solidImage builds such images.
 */
#include <unistd.h>

#include <algorithm>
#include <functional>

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
    // An override set by setCurrentProcessId takes precedence over getpid.
    return current_ ? *current_ : static_cast<std::uint32_t>(::getpid());
}

std::uint32_t FakeShell::foregroundProcessId() {
    std::lock_guard lock(mutex_);
    if (foreground_) return *foreground_;
    // With no foreground override this falls back to the current process id, so by default the app
    // itself counts as foreground.
    return current_ ? *current_ : static_cast<std::uint32_t>(::getpid());
}

// The observer is copied out and called without the lock, so it may call back into the shell. A
// stored but empty image gives an empty result; with no image stored, no pixels are added before
// finish. Rows outside the screen are skipped and columns are clipped per row.
ScreenImage FakeShell::captureArea(const RectInt32& area, std::int32_t block) {
    std::function<void(const RectInt32&)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer) observer(area);
    std::lock_guard lock(mutex_);
    ++captures_;
    lastArea_ = area;
    if (image_ && image_->empty()) return {};
    BlockAverager blocks(area.Width, area.Height, block);
    if (image_) {
        // The screen's rows are bottom-up: its line y from the top is row
        // height - 1 - y.
        const ScreenImage& screen = *image_;
        const std::size_t stride = ScreenImage::strideFor(screen.width);
        for (std::int32_t y = 0; y < area.Height; ++y) {
            const std::int64_t line = static_cast<std::int64_t>(area.Y) + y;
            if (line < 0 || line >= screen.height) continue;
            // Example: an area at X -5, 20 wide, on a 10-wide screen gives from 0 and to 10, added
            // starting at column 5 of the area.
            const std::int64_t from = std::max<std::int64_t>(area.X, 0);
            const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(area.X) + area.Width, screen.width);
            if (from >= to) continue;
            const std::uint8_t* row = screen.pixels.data() + static_cast<std::size_t>(screen.height - 1 - line) * stride;
            blocks.add(static_cast<std::int32_t>(from - area.X), y, row + 3 * from, static_cast<std::int32_t>(to - from), 3);
        }
    }
    return blocks.finish();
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

RectInt32 FakeShell::lastCaptureArea() const {
    std::lock_guard lock(mutex_);
    return lastArea_;
}

void FakeShell::setCaptureObserver(std::function<void(const RectInt32&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Non-positive sizes give an empty image. Rows are padded to strideFor(width) with zero bytes;
// since every row has the same colour, top-down and bottom-up order give the same image.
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
