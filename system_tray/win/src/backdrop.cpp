/*
 * Supplies the pieces behind the acrylic window backdrop. BackdropThemeFor turns the element theme
 * into a backdrop theme. A replaceable BackdropServices object, kept behind a mutex, creates the
 * controller, its configuration and the accessibility settings; a default one is made the first
 * time it is asked for. A screen capture is cut into blocks of a size set by the display scale,
 * blurred by repeated box passes, tested for being all black, and can be written out as an
 * uncompressed 24-bit BMP. Captures and blurs share one pixel layout: 3 bytes per pixel, rows
 * strideFor(width) bytes apart.
 */
#include "quor/system_tray/backdrop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

namespace quor::system_tray {

// Light and Dark map one to one; any other theme, such as the default, leaves the choice to the
// system.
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
    // A closed controller and a zero handle are both refused, and the false result tells the
    // caller nothing was added.
    if (closed_ || target == 0) return false;
    targets_.push_back(target);
    return true;
}

// Once closed, the controller refuses new targets and drops its targets and its configuration.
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
    // Returns null where acrylic is unsupported, so callers must check the result before using it.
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

// The installed services object, kept across calls; it is read and written only while
// ServicesMutex is held.
std::shared_ptr<BackdropServices>& InstalledServices() {
    static std::shared_ptr<BackdropServices> services;
    return services;
}

// Writes the low byte first, the little-endian order BMP headers use; PutLe32 does the same for
// four bytes.
void PutLe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFFu);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu);
}

}  // namespace

// Returns the object it replaces, so a caller can put it back later; passing null makes the next
// lookup create a fresh default.
std::shared_ptr<BackdropServices> SetBackdropServices(std::shared_ptr<BackdropServices> services) {
    std::lock_guard lock(ServicesMutex());
    return std::exchange(InstalledServices(), std::move(services));
}

std::shared_ptr<BackdropServices> CurrentBackdropServices() {
    std::lock_guard lock(ServicesMutex());
    auto& services = InstalledServices();
    // The first lookup with nothing installed creates and keeps a default object, so this never
    // returns null.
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
    // The bound is tested by division, so stride times height, which could itself overflow, is
    // never computed before it is known to fit.
    if (stride == 0 || height > (kLimit - kHeaders) / stride) return {};
    const std::size_t imageSize = stride * height;
    // Rows of another layout would be read past their end or shown sheared.
    if (image.pixels.size() != imageSize) return {};

    std::vector<std::uint8_t> out(kHeaders);
    // File header.
    PutLe16(out, 0, 0x4D42);  // "BM"
    // The file size counts both headers plus every padded pixel row.
    PutLe32(out, 2, static_cast<std::uint32_t>(imageSize + kHeaders));
    PutLe16(out, 6, 0);
    PutLe16(out, 8, 0);
    // The pixels start straight after the two headers, since there is no palette.
    PutLe32(out, 10, static_cast<std::uint32_t>(kHeaders));
    // Info header: positive height, so rows go bottom-up; uncompressed RGB.
    PutLe32(out, 14, static_cast<std::uint32_t>(kBmpInfoHeaderSize));
    PutLe32(out, 18, static_cast<std::uint32_t>(image.width));
    PutLe32(out, 22, static_cast<std::uint32_t>(image.height));
    // One plane and 24 bits per pixel, matching the 3 bytes per pixel of the capture layout.
    PutLe16(out, 26, 1);
    PutLe16(out, 28, 24);
    // Compression, image size, resolutions and palette counts stay 0.
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return out;
}

// The block side is the base size times the display scale, rounded and held between 1 and 256. A
// scale that is NaN, infinite, zero or negative counts as 1, so the result is simply the base
// size, rounded and clamped.
int AcrylicBlock(double scale) {
    const double side = std::round(kAcrylicBlockSize * (std::isfinite(scale) && scale > 0 ? scale : 1.0));
    return static_cast<int>(std::clamp(side, 1.0, 256.0));
}

namespace {

// One box pass along rows or columns of a w x h plane of 3 floats per
// pixel, reaching `reach` pixels each way, the edge pixels repeated beyond
// the edges.
void BoxPass(std::vector<float>& plane, int w, int h, int reach, bool alongRows) {
    const int length = alongRows ? w : h;
    const int lines = alongRows ? h : w;
    // Along a column the next pixel lies a whole row of 3 * w floats further on.
    const std::size_t step = alongRows ? 3u : 3u * static_cast<std::size_t>(w);
    const float norm = 1.0f / static_cast<float>(2 * reach + 1);
    // Results go to a separate line buffer, because writing them back in place would feed averaged
    // values into the sums still to come.
    std::vector<float> line(3u * static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const std::size_t start = alongRows ? 3u * static_cast<std::size_t>(l) * w : 3u * static_cast<std::size_t>(l);
        // Indices are clamped to the line, so positions before its start read the first pixel and
        // positions past its end read the last.
        auto at = [&](int i) { return start + step * static_cast<std::size_t>(std::clamp(i, 0, length - 1)); };
        for (std::size_t c = 0; c < 3; ++c) {
            float sum = 0;
            // Seeds the window for position 0. For example, with reach 1 the sum is p0 + p0 + p1,
            // because p[-1] is clamped to p0.
            for (int i = -reach; i <= reach; ++i) sum += plane[at(i) + c];
            for (int i = 0; i < length; ++i) {
                line[3u * i + c] = sum * norm;
                // Slides the window one step: the pixel entering at i + reach + 1 is added and the
                // one leaving at i - reach is removed, so each output costs constant time whatever
                // the reach.
                sum += plane[at(i + reach + 1) + c] - plane[at(i - reach) + c];
            }
        }
        for (int i = 0; i < length; ++i) {
            for (std::size_t c = 0; c < 3; ++c) plane[at(i) + c] = line[3u * i + c];
        }
    }
}

}  // namespace

xui::ScreenImage AcrylicBlur(const xui::ScreenImage& blocks) {
    if (blocks.empty()) return {};
    const std::size_t stride = xui::ScreenImage::strideFor(blocks.width);
    // A capture whose byte count does not match its padded rows is refused with an empty image.
    if (blocks.pixels.size() != stride * static_cast<std::size_t>(blocks.height)) return {};
    const int w = blocks.width;
    const int h = blocks.height;
    // The rows stay bottom-up, which a blur does not mind.
    std::vector<float> plane(3u * static_cast<std::size_t>(w) * h);
    // Copies the pixels into a float plane without the row padding, so the box passes can step by
    // exactly 3 floats.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                plane[3u * (static_cast<std::size_t>(y) * w + x) + c] = blocks.pixels[stride * y + 3u * x + c];
            }
        }
    }
    // Three box passes each way come close to a Gaussian.
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(plane, w, h, kAcrylicBlurBlocks, true);
        BoxPass(plane, w, h, kAcrylicBlurBlocks, false);
    }
    xui::ScreenImage picture;
    picture.width = w;
    picture.height = h;
    // Padding bytes at the end of each row are left at zero.
    picture.pixels.assign(stride * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                const float value = plane[3u * (static_cast<std::size_t>(y) * w + x) + c];
                picture.pixels[stride * y + 3u * x + c] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
            }
        }
    }
    return picture;
}

// An empty capture counts as not black. Only the 3 * width pixel bytes of each row are checked,
// never the padding, and a last row too short to hold them is skipped.
bool IsUniformlyBlack(const xui::ScreenImage& capture) {
    if (capture.empty()) return false;
    const std::size_t stride = xui::ScreenImage::strideFor(capture.width);
    const std::size_t rowBytes = 3u * static_cast<std::size_t>(capture.width);
    for (std::size_t start = 0; start + rowBytes <= capture.pixels.size(); start += stride) {
        const auto row = capture.pixels.begin() + static_cast<std::ptrdiff_t>(start);
        if (std::any_of(row, row + static_cast<std::ptrdiff_t>(rowBytes), [](std::uint8_t b) { return b != 0; })) {
            return false;
        }
    }
    return true;
}

}  // namespace quor::system_tray
