/*
 * Keeps the single installed window backend, its UI thread and its dispatcher queue behind one
 * mutex. It also averages screen pixels into blocks and holds notification-area callbacks in cells
 * that a registration can switch off. InstallBackend records the backend and the calling thread,
 * creates a dispatcher queue for that thread, passes on the backend's text engine and image
 * decoder, and starts following the system theme. UninstallBackend undoes these steps in reverse,
 * closing windows first and clearing the backend last. A BlockAverager is fed rows through add and
 * then read with finish.
 */
#include "xui/backend.h"

#include <algorithm>
#include <thread>

#include "utils/log.h"
#include "xui/application.h"
#include "xui/dispatcher.h"
#include "xui/render.h"
#include "xui/window.h"

namespace xui {

// ---------------------------------------------------------------------------
// BlockAverager

BlockAverager::BlockAverager(std::int32_t width, std::int32_t height, std::int32_t block)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), block_(block) {
    // A block below 1 or an empty size leaves sums_ empty: add then rejects every row through the
    // height check, and finish returns an empty image.
    if (block_ < 1 || width_ == 0 || height_ == 0) {
        width_ = height_ = 0;
        return;
    }
    // Rounded up so that partial blocks at the right and bottom edges still get a cell; for
    // example, width 10 with block 4 gives 3 columns.
    columns_ = (width_ + block_ - 1) / block_;
    rows_ = (height_ + block_ - 1) / block_;
    // Each block has three running sums, in the pixel's byte order: byte 0, byte 1, byte 2.
    sums_.assign(static_cast<std::size_t>(columns_) * rows_ * 3u, 0);
}

void BlockAverager::add(std::int32_t x, std::int32_t y, const std::uint8_t* pixels, std::int32_t count,
                        int bytesPerPixel) {
    // Only the first three bytes of each pixel are read, so a pixel needs at least 3 bytes; any
    // extra bytes, such as alpha, are skipped by the stride.
    if (y < 0 || y >= height_ || pixels == nullptr || bytesPerPixel < 3) return;
    std::int32_t first = std::max(x, 0);
    // Clips the run to [0, width_), computed in 64 bits so that x + count cannot overflow. For
    // example, x = -2 and count = 5 with width 10 give first 0 and end 3, and the pointer skips 2
    // pixels.
    const std::int32_t end = std::min<std::int64_t>(static_cast<std::int64_t>(x) + count, width_);
    if (first >= end) return;
    pixels += static_cast<std::size_t>(first - x) * static_cast<std::size_t>(bytesPerPixel);
    std::uint32_t* sum = sums_.data() + (static_cast<std::size_t>(y / block_) * columns_ + first / block_) * 3u;
    // Block by block: a screen's worth of rows passes through here.
    std::int32_t column = first;
    // blockEnd is the first column past the current block; first = 5 with block 4 gives 8, so
    // columns 5 to 7 go into block 1.
    std::int32_t blockEnd = (first / block_ + 1) * block_;
    while (column < end) {
        const std::int32_t stop = std::min(end, blockEnd);
        // Sums each block's share of the run in locals and adds them to the block once, then moves
        // sum to the next block.
        std::uint32_t blue = 0, green = 0, red = 0;
        for (; column < stop; ++column, pixels += bytesPerPixel) {
            blue += pixels[0];
            green += pixels[1];
            red += pixels[2];
        }
        sum[0] += blue;
        sum[1] += green;
        sum[2] += red;
        sum += 3;
        blockEnd += block_;
    }
}

ScreenImage BlockAverager::finish() const {
    ScreenImage image;
    if (sums_.empty()) return image;
    image.width = columns_;
    image.height = rows_;
    const std::size_t stride = ScreenImage::strideFor(columns_);
    image.pixels.assign(stride * static_cast<std::size_t>(rows_), 0);
    for (std::int32_t row = 0; row < rows_; ++row) {
        // The last row or column of blocks may be cut short, so each block is divided by its true
        // area; height 10 with block 4 makes the last row 2 pixels tall.
        const std::uint32_t tall = std::min(block_, height_ - row * block_);
        // Output rows are written bottom-up: block row 0 lands on the image's last row.
        std::uint8_t* out = image.pixels.data() + stride * static_cast<std::size_t>(rows_ - 1 - row);
        for (std::int32_t column = 0; column < columns_; ++column) {
            const std::uint32_t wide = std::min(block_, width_ - column * block_);
            const std::uint32_t area = tall * wide;
            const std::uint32_t* sum = sums_.data() + (static_cast<std::size_t>(row) * columns_ + column) * 3u;
            // Adding half the area rounds to the nearest value: a sum of 10 over area 4 gives (10
            // + 2) / 4 = 3.
            for (int c = 0; c < 3; ++c) out[3 * column + c] = static_cast<std::uint8_t>((sum[c] + area / 2) / area);
        }
    }
    return image;
}

IUiLoop::~IUiLoop() = default;
ISurfaceClient::~ISurfaceClient() = default;
IWindowSurface::~IWindowSurface() = default;
IShell::~IShell() = default;
INotifyIconHost::~INotifyIconHost() = default;
Backend::~Backend() = default;

// ---------------------------------------------------------------------------
// Notification-area callbacks

namespace detail {

bool NotifyIconCallbackCell::alive() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

void NotifyIconCallbackCell::deliverMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    // Delivered under the cell's lock, so that a reset on another thread waits
    // for it; the lock is recursive, so the callback may reset its own cell.
    std::lock_guard lock(mutex_);
    if (!alive_ || !callbacks_.onMessage) return;
    // Copied so that the callable stays alive if the callback resets its own cell, which moves
    // callbacks_ away during the call.
    auto callback = callbacks_.onMessage;
    InvokeGuarded("notification-area icon callback", [&] { callback(message, wParam, lParam); });
}

void NotifyIconCallbackCell::deliverTaskbarCreated() {
    std::lock_guard lock(mutex_);
    if (!alive_ || !callbacks_.onTaskbarCreated) return;
    auto callback = callbacks_.onTaskbarCreated;
    InvokeGuarded("taskbar-created callback", [&] { callback(); });
}

void NotifyIconCallbackCell::reset() {
    // Declared outside the locked scope, so the dropped callbacks are destroyed after the mutex is
    // released.
    NotifyIconCallbacks dropped;
    {
        std::lock_guard lock(mutex_);
        alive_ = false;
        dropped = std::move(callbacks_);
        // Leaves callbacks_ definitely empty rather than in a moved-from state.
        callbacks_ = {};
    }
}

}  // namespace detail

NotifyIconRegistration& NotifyIconRegistration::operator=(NotifyIconRegistration&& other) noexcept {
    // A self-move does nothing; otherwise the current cell is switched off before the other's cell
    // is taken over.
    if (this != &other) {
        reset();
        cell_ = std::move(other.cell_);
    }
    return *this;
}

NotifyIconRegistration::~NotifyIconRegistration() { reset(); }

void NotifyIconRegistration::reset() {
    // exchange clears cell_ first, so a second reset or the destructor finds nothing to switch
    // off.
    if (auto cell = std::exchange(cell_, nullptr)) cell->reset();
}

// ---------------------------------------------------------------------------
// Installation

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<Backend> backend;
    std::thread::id uiThread;
    std::shared_ptr<DispatcherQueue> queue;
};

Installed& installed() {
    static Installed* state = new Installed();  // outlives every static that might ask
    return *state;
}

}  // namespace

void InstallBackend(std::shared_ptr<Backend> backend) {
    if (!backend) throw hresult_invalid_argument(u"No backend to install.");
    auto& state = installed();
    {
        std::lock_guard lock(state.mutex);
        // Only one backend can be installed at a time; a second install throws and leaves the
        // first in place.
        if (state.backend) throw hresult_illegal_method_call(u"A window backend is installed already.");
        state.backend = backend;
        state.uiThread = std::this_thread::get_id();
    }
    // The backend is visible before its queue is stored, so state.queue stays null until the
    // assignment below.
    auto queue = DispatcherQueue::CreateForCurrentThread(backend->loop());
    DispatcherQueue::SetForCurrentThread(queue);
    {
        std::lock_guard lock(state.mutex);
        state.queue = queue;
    }
    if (auto engine = backend->textEngine()) SetTextEngine(engine);
    if (auto decoder = backend->imageDecoder()) SetImageDecoder(decoder);
    // Following the system theme also applies the backend's current system theme at once.
    detail::FollowSystemTheme(true);
}

void UninstallBackend() {
    auto& state = installed();
    std::shared_ptr<Backend> backend;
    std::shared_ptr<DispatcherQueue> queue;
    {
        std::lock_guard lock(state.mutex);
        backend = state.backend;
        queue = state.queue;
    }
    // With nothing installed, nothing happens, so a second uninstall does nothing.
    if (!backend) return;
    // Windows are closed while CurrentBackend still returns this backend, because the backend is
    // cleared only at the end.
    detail::CloseAllWindowsForGood();
    detail::FollowSystemTheme(false);
    if (queue) queue->ShutdownNow();
    // Only the thread that owns the queue clears its thread's current queue.
    if (queue && queue->HasThreadAccess()) DispatcherQueue::SetForCurrentThread(nullptr);
    // Back to the layer's headless engines.
    SetTextEngine(nullptr);
    SetImageDecoder(nullptr);
    std::lock_guard lock(state.mutex);
    state.backend.reset();
    state.queue.reset();
    state.uiThread = {};
}

std::shared_ptr<Backend> CurrentBackend() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    return state.backend;
}

Backend& RequireBackend() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    if (!state.backend) throw hresult_illegal_method_call(u"No window backend is installed.");
    return *state.backend;
}

bool IsUiThread() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    // False whenever no backend is installed, even on the thread that installed one earlier.
    return state.backend && state.uiThread == std::this_thread::get_id();
}

void NotifySystemThemeChanged() { detail::SystemThemeChanged(); }

}  // namespace xui
