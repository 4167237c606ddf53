#pragma once

// What the window layer needs from the outside world, in one place.
//
// The layer draws, lays out and routes input itself; a backend only offers a
// few narrow services: a UI loop with a clock and timers, one window surface
// per window (a native top-level window that shows what the layer paints and
// feeds input back), the desktop shell's services (screen, DPI, panel,
// foreground process, screen capture), a notification-area icon host and the
// desktop's colour scheme. Text measuring and image decoding are installed
// through render.h (SetTextEngine, SetImageDecoder); InstallBackend does that
// with the backend's engines.
//
// Two backends exist: the headless one (xui/headless.h) for tests and the Qt
// one (xui/qt). Nothing here names a toolkit type.
//
// Threads: the thread that installs a backend is the UI thread. Unless a
// method says otherwise, the layer calls a backend on the UI thread only, and
// a backend calls the layer (ISurfaceClient, timer and posted callbacks, the
// notification-area callbacks, NotifySystemThemeChanged) on the UI thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xui/geometry.h"
#include "xui/object.h"
#include "xui/theme.h"

namespace xui {

class DrawingContext;
class ITextEngine;
class IImageDecoder;

// ---------------------------------------------------------------------------
// Physical-pixel geometry (windows, screens, the panel)

struct PointInt32 {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const PointInt32&, const PointInt32&) = default;
};

struct SizeInt32 {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    friend bool operator==(const SizeInt32&, const SizeInt32&) = default;
};

struct RectInt32 {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    friend bool operator==(const RectInt32&, const RectInt32&) = default;
};

// A rectangle by its edges, as the shell reports windows (left, top, right,
// bottom; right and bottom exclusive).
struct EdgeRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const EdgeRect&, const EdgeRect&) = default;
};

// The layer's name for a window: a process-unique number, never 0 for a
// live window. It stands where a native window handle stands in the window
// code (the owner of the notification-area icon, the window id).
using WindowHandle = std::uint64_t;

// ---------------------------------------------------------------------------
// UI loop and clock

// Milliseconds on a monotonic clock with an arbitrary origin.
using LoopTime = std::chrono::milliseconds;
using LoopTimerId = std::uint64_t;

class IUiLoop {
public:
    virtual ~IUiLoop();

    // Runs `job` on the UI thread, after the jobs posted before it (from the
    // same thread). Callable from ANY thread; never blocks for long and never
    // runs `job` inside the call. Jobs posted after the loop has ended are
    // dropped without running.
    virtual void post(std::function<void()> job) = 0;

    virtual LoopTime now() const = 0;

    // Runs `callback` once on the UI thread when `delay` has passed (at the
    // earliest; a delay of 0 or less means "as soon as possible, after the
    // jobs already posted"). Returns an id that is never 0.
    virtual LoopTimerId startTimer(LoopTime delay, std::function<void()> callback) = 0;
    // Stops a timer that has not fired; unknown or fired ids are ignored.
    virtual void cancelTimer(LoopTimerId id) = 0;

    // Runs the loop on the calling (UI) thread until quit() is called.
    virtual void run() = 0;
    // Makes run() return once the current job has ended. Callable on the UI
    // thread only.
    virtual void quit() = 0;
};

// ---------------------------------------------------------------------------
// Window surfaces

enum class WindowActivationState : std::int32_t {
    CodeActivated = 0,
    Deactivated = 1,
    PointerActivated = 2,
};

enum class PointerButton : std::int32_t { None = 0, Left, Right, Middle, XButton1, XButton2 };

// Bits of PointerInput::buttons.
inline constexpr std::uint32_t kPointerLeft = 1u << 0;
inline constexpr std::uint32_t kPointerRight = 1u << 1;
inline constexpr std::uint32_t kPointerMiddle = 1u << 2;
inline constexpr std::uint32_t kPointerXButton1 = 1u << 3;
inline constexpr std::uint32_t kPointerXButton2 = 1u << 4;

// One pointer event of a window, in device-independent pixels relative to
// the window's client area (its top-left corner is 0,0).
struct PointerInput {
    enum class Kind : std::int32_t { Pressed, Moved, Released, Left, Wheel };
    Kind kind = Kind::Moved;
    double x = 0.0;
    double y = 0.0;
    // The button that went down or up (Pressed, Released); None otherwise.
    PointerButton button = PointerButton::None;
    // The buttons held after the event.
    std::uint32_t buttons = 0;
    // Wheel: notches towards the user are negative, as on the platform
    // (one notch = 120; a touchpad's smooth scroll comes in fractions of a
    // notch).
    std::int32_t wheelDelta = 0;
    std::uint32_t pointerId = 1;
};

// Key modifiers of KeyInput::modifiers.
inline constexpr std::uint32_t kModifierShift = 1u << 0;
inline constexpr std::uint32_t kModifierControl = 1u << 1;
inline constexpr std::uint32_t kModifierMenu = 1u << 2;

// One key press, as the platform's virtual-key number (Escape 27, Left 37,
// GoBack 166, XButton1 5 for a mouse's back button when the toolkit reports it
// as a key, ...). Key releases are not delivered: nothing in the layer uses
// them.
struct KeyInput {
    std::int32_t key = 0;
    std::uint32_t modifiers = 0;
    bool repeat = false;
};

// The window's side of a surface: a surface calls it on the UI thread, never
// from inside a call that the window made on the surface (a surface queues
// what happens inside such a call and reports it afterwards). The window
// never destroys a surface from inside one of these calls: a window that
// closes for good there hides its surface and destroys it from the loop.
class ISurfaceClient {
public:
    virtual ~ISurfaceClient();

    // Paints the window's content into `context` (device-independent pixels,
    // origin at the client area's top-left corner; the surface has applied its
    // scale). `dirty` is the area to repaint in the same units.
    virtual void onSurfacePaint(DrawingContext& context, const Rect& dirty) = 0;
    virtual void onSurfacePointer(const PointerInput& input) = 0;
    virtual void onSurfaceKey(const KeyInput& input) = 0;
    // The window became active or lost activation (focus of the desktop).
    virtual void onSurfaceActivation(WindowActivationState state) = 0;
    // Position, size or scale changed by anyone but the window itself (the
    // window manager, a screen change).
    virtual void onSurfaceGeometryChanged() = 0;
    // The user or the window manager asked to close the window.
    virtual void onSurfaceCloseRequested() = 0;
};

// A native top-level window. Made hidden by Backend::createSurface;
// destroying it destroys the native window.
class IWindowSurface {
public:
    virtual ~IWindowSurface();

    virtual void setTitle(const hstring& title) = 0;

    // Shows the window; with `activate` also raises it and gives it the focus.
    virtual void show(bool activate) = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // Raises and focuses a shown window (the foreground request of the desktop).
    virtual void activate() = 0;

    // Outer position and size in physical pixels of the desktop.
    virtual RectInt32 bounds() const = 0;
    virtual void moveAndResize(const RectInt32& bounds) = 0;
    // Physical pixels per device-independent pixel on the window's screen.
    virtual double scale() const = 0;

    virtual void setResizable(bool resizable) = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual void setBorderAndTitleBar(bool hasBorder, bool hasTitleBar) = 0;
    // A tool window has no taskbar button and is left out of window switchers.
    virtual void setToolWindow(bool toolWindow) = 0;

    // Asks for onSurfacePaint of (at least) `area`, in device-independent
    // pixels, soon. Cheap; repeated calls are merged.
    virtual void invalidate(const Rect& area) = 0;
};

// ---------------------------------------------------------------------------
// Shell services

// A capture of the screen as the bitmap code of the window expects it: rows
// bottom-up, 3 bytes per pixel in blue, green, red order, each row padded to
// a multiple of 4 bytes (stride = ((width * 24 + 31) / 32) * 4). Empty when
// nothing could be captured.
struct ScreenImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;

    static std::size_t strideFor(std::int32_t width) {
        return ((static_cast<std::size_t>(width) * 24u + 31u) / 32u) * 4u;
    }
    bool empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
};

// The desktop as the window's placement code sees it. "The screen" is the
// one under the pointer when the window was last shown (where the icon was
// clicked), else the primary screen. Sizes are physical pixels.
class IShell {
public:
    virtual ~IShell();

    // The screen's available area (without panels): the size the window code
    // reads as "full screen".
    virtual SizeInt32 fullScreenSize() = 0;
    // Dots per inch of the screen: 96 times its device-pixel ratio.
    virtual std::uint32_t dpi() = 0;
    // The panel that holds the notification area, by its edges in desktop
    // coordinates; empty when there is none to report.
    virtual std::optional<EdgeRect> panelRect() = 0;
    // The process that owns the window in the foreground; 0 when none can be
    // told.
    virtual std::uint32_t foregroundProcessId() = 0;
    // This process's id, as foregroundProcessId reports it.
    virtual std::uint32_t currentProcessId() = 0;
    // The whole screen as it is now.
    virtual ScreenImage captureScreen() = 0;
};

// ---------------------------------------------------------------------------
// Notification-area icon host

// What shellNotifyIcon does with the record.
enum class NotifyIconMessage : std::uint32_t { Add = 0, Modify = 1, Delete = 2 };

// Which fields of the record count (NotifyIconData::uFlags).
inline constexpr std::uint32_t NIF_MESSAGE = 0x01;
inline constexpr std::uint32_t NIF_ICON = 0x02;
inline constexpr std::uint32_t NIF_TIP = 0x04;
inline constexpr std::uint32_t NIF_INFO = 0x10;

// An icon made by INotifyIconHost::loadIcon; 0 is no icon.
using IconHandle = std::uint64_t;

// The icon's record, with the fixed text fields of the platform's record:
// texts are zero-terminated UTF-16 and must fit with their terminator
// (copyText cuts them safely).
struct NotifyIconData {
    WindowHandle hWnd = 0;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    IconHandle hIcon = 0;
    std::array<char16_t, 128> szTip{};
    std::array<char16_t, 64> szInfoTitle{};
    std::array<char16_t, 256> szInfo{};
    std::uint32_t uTimeout = 0;
    std::uint32_t dwInfoFlags = 0;

    // Copies `text` into a field, cut so that it fits with its terminator and
    // never ends inside a surrogate pair; the rest of the field is zeroed.
    // Returns the number of units kept.
    template <std::size_t N>
    static std::size_t copyText(std::array<char16_t, N>& field, std::u16string_view text) {
        std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
        if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
            --length;  // keep a pair whole: drop its high half
        }
        field.fill(u'\0');
        for (std::size_t i = 0; i < length; ++i) field[i] = text[i];
        return length;
    }
    // A field's text up to its terminator.
    template <std::size_t N>
    static std::u16string_view fieldText(const std::array<char16_t, N>& field) {
        std::size_t length = 0;
        while (length < N && field[length] != u'\0') ++length;
        return std::u16string_view(field.data(), length);
    }
};

// What a window's icons report to their owner, on the UI thread.
struct NotifyIconCallbacks {
    // A callback message of an icon of the window: the record's
    // uCallbackMessage, the icon's uID and the event in the low 16 bits of
    // lParam (0x0400 a left click, 0x007B a context click, 0x0203 a double or
    // middle click).
    std::function<void(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)> onMessage;
    // The panel's notification area came back (after a restart of the panel):
    // icons must be added again.
    std::function<void()> onTaskbarCreated;
};

namespace detail {
// Shared between a registration and its host: the host delivers through it;
// resetting it waits for a delivery in progress on another thread and stops
// every later one.
class NotifyIconCallbackCell {
public:
    explicit NotifyIconCallbackCell(WindowHandle window, NotifyIconCallbacks callbacks)
        : window_(window), callbacks_(std::move(callbacks)) {}
    WindowHandle window() const { return window_; }
    bool alive() const;
    void deliverMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    void deliverTaskbarCreated();
    void reset();

private:
    const WindowHandle window_;
    mutable std::recursive_mutex mutex_;
    NotifyIconCallbacks callbacks_;
    bool alive_ = true;
};
}  // namespace detail

// Keeps a window's icon callbacks registered while it lives (move-only).
// Destroying or resetting it guarantees that no callback runs afterwards.
class NotifyIconRegistration {
public:
    NotifyIconRegistration() = default;
    explicit NotifyIconRegistration(std::shared_ptr<detail::NotifyIconCallbackCell> cell) : cell_(std::move(cell)) {}
    NotifyIconRegistration(NotifyIconRegistration&&) noexcept = default;
    NotifyIconRegistration& operator=(NotifyIconRegistration&& other) noexcept;
    NotifyIconRegistration(const NotifyIconRegistration&) = delete;
    NotifyIconRegistration& operator=(const NotifyIconRegistration&) = delete;
    ~NotifyIconRegistration();

    void reset();
    explicit operator bool() const { return cell_ != nullptr; }

private:
    std::shared_ptr<detail::NotifyIconCallbackCell> cell_;
};

// The notification area. Every method is callable from ANY thread and never
// blocks a caller on the UI thread for long.
class INotifyIconHost {
public:
    virtual ~INotifyIconHost();

    // Add shows the icon (uID of hWnd) with the record's icon and tooltip;
    // Modify changes what uFlags names (NIF_INFO alone: a balloon with
    // szInfoTitle, szInfo and uTimeout in ms, 0 = the server's default);
    // Delete removes it. Returns whether the host took the call.
    virtual bool shellNotifyIcon(NotifyIconMessage message, const NotifyIconData& data) = 0;

    // Loads the icon named `name` (the tray's is "tray_icon"): the PNG files
    // <name>_<size>.png in the application folder (xui::AppFolder()) for the
    // sizes that exist (16, 22, 32, 48), else <name>.png. `width`/`height` name
    // the preferred size. 0 when nothing could be loaded.
    virtual IconHandle loadIcon(std::u16string_view name, std::int32_t width, std::int32_t height) = 0;
    virtual void destroyIcon(IconHandle icon) = 0;

    // Registers the callbacks of `window`'s icons; a second registration for
    // the same window replaces the first.
    virtual NotifyIconRegistration registerCallbacks(WindowHandle window, NotifyIconCallbacks callbacks) = 0;
};

// ---------------------------------------------------------------------------
// A backend

class Backend {
public:
    virtual ~Backend();

    // Shared: dispatcher queues and the icon's users on other threads keep
    // what they use alive past the backend's removal.
    virtual std::shared_ptr<IUiLoop> loop() = 0;
    // A new hidden native window for `client`, which outlives it.
    virtual std::unique_ptr<IWindowSurface> createSurface(ISurfaceClient& client) = 0;
    virtual std::shared_ptr<IShell> shell() = 0;
    virtual std::shared_ptr<INotifyIconHost> notifyIconHost() = 0;
    // The desktop's colour scheme now. When it changes, the backend calls
    // NotifySystemThemeChanged on the UI thread.
    virtual ApplicationTheme systemTheme() = 0;
    // Text measuring and image decoding; empty keeps the layer's headless ones.
    virtual std::shared_ptr<ITextEngine> textEngine() = 0;
    virtual std::shared_ptr<IImageDecoder> imageDecoder() = 0;
};

// Installs `backend` for the process and makes the calling thread the UI
// thread: creates the thread's DispatcherQueue, installs the backend's text
// engine and image decoder, and sets the application theme from the system
// theme (it then follows the system unless the application pins its own).
// Throws hresult_illegal_method_call when a backend is installed already.
void InstallBackend(std::shared_ptr<Backend> backend);
// Shuts the UI thread's DispatcherQueue down and removes the backend. Windows
// still open are closed for good first. Does nothing without a backend.
void UninstallBackend();
// The installed backend, or nullptr.
std::shared_ptr<Backend> CurrentBackend();
// The installed backend; throws hresult_illegal_method_call without one.
Backend& RequireBackend();
// Whether the calling thread is the UI thread of the installed backend.
bool IsUiThread();

// Called by a backend (UI thread) when the desktop's colour scheme changed.
void NotifySystemThemeChanged();

}  // namespace xui
