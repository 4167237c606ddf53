#pragma once

// The headless backend: everything a test of the window layer or of the tray
// window needs, deterministic, with no display and no D-Bus.
//
//   xui::headless::HeadlessSession session;          // installs; this thread is the UI thread
//   session->fakeShell().setDpi(144);                 // screen, DPI, panel, foreground, capture
//   auto window = std::make_shared<xui::Window>();
//   window->AppWindow()->MoveAndResize({0, 0, 350, 400});
//   window->Content(panel);
//   window->Activate();
//   session->runUntilIdle();                          // jobs, layout, posted events
//   session->click(*window, xui::headless::CenterOf(*button));
//   session->advance(std::chrono::milliseconds(500)); // fake clock: timers fire in order
//   session->fakeNotifyIconHost().calls();            // every shellNotifyIcon so far
//   std::cout << xui::headless::DumpTree(*panel);
//
// A new window's surface is 800 x 600 physical pixels at (0, 0), hidden.
//
// The UI loop is a manual pump: nothing runs until the test calls
// runUntilIdle or advance (or Application::Start runs the loop, which pumps
// and moves the fake clock on to the next timer whenever it is idle). Text
// is measured by the layer's headless text engine (fixed metrics, see
// render.h); images are read for their size only. Nothing is painted unless a
// test calls FakeSurface::paint with a drawing context of its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "xui/backend.h"

namespace xui {
class UIElement;
class Window;
}  // namespace xui

namespace xui::headless {

// ---------------------------------------------------------------------------
// The manual pump and its fake clock

class HeadlessLoop : public IUiLoop {
public:
    HeadlessLoop();
    ~HeadlessLoop() override;

    void post(std::function<void()> job) override;
    LoopTime now() const override;
    LoopTimerId startTimer(LoopTime delay, std::function<void()> callback) override;
    void cancelTimer(LoopTimerId id) override;
    // Pumps until quit(); whenever nothing is ready it moves the fake clock
    // on to the next timer, or waits (in real time, at most `idleLimit`) for
    // a job posted from another thread. Gives up with an error log after the
    // idle limit or after a day of fake time.
    void run() override;
    void quit() override;

    // Runs posted jobs and the timers due by now() until nothing is ready.
    // Returns the number of jobs and timer callbacks run.
    std::size_t runUntilIdle();
    // Moves the fake clock forward by `delta`, firing the timers that come
    // due in the order of their due times (the clock standing at each one's
    // due time while it runs), with the jobs they post run in between.
    void advance(LoopTime delta);
    // Timers that have not fired yet.
    std::size_t pendingTimers() const;
    // Jobs posted and not run yet.
    std::size_t pendingJobs() const;
    // How long run() waits in real time for work from another thread when
    // nothing at all is scheduled (default 20 s).
    void setIdleLimit(std::chrono::milliseconds limit);
    // Drops every job and timer; later posts are dropped too.
    void close();

private:
    struct Timer {
        LoopTimerId id;
        std::function<void()> callback;
    };
    bool runOneJob();
    bool runOneDueTimer(LoopTime upTo);
    std::size_t pump(bool stopOnQuit);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> jobs_;
    std::map<std::pair<LoopTime, LoopTimerId>, std::function<void()>> timers_;
    std::unordered_map<LoopTimerId, LoopTime> timerDue_;
    LoopTimerId nextTimer_ = 1;
    LoopTime now_{0};
    bool quit_ = false;
    bool closed_ = false;
    int running_ = 0;
    std::chrono::milliseconds idleLimit_{20000};
};

// ---------------------------------------------------------------------------
// The fake shell: everything is set by the test

class FakeShell : public IShell {
public:
    SizeInt32 fullScreenSize() override;
    std::uint32_t dpi() override;
    std::optional<EdgeRect> panelRect() override;
    std::uint32_t foregroundProcessId() override;
    std::uint32_t currentProcessId() override;
    ScreenImage captureArea(const RectInt32& area, std::int32_t block = 1) override;

    // Defaults: a 1920 x 1080 screen at 96 DPI with a 40 px panel along the
    // bottom (available area 1920 x 1040, panel (0, 1040, 1920, 1080)); this
    // process's real id; our own process in the foreground; a black screen.
    void setFullScreenSize(SizeInt32 size);
    void setDpi(std::uint32_t dpi);
    void setPanelRect(std::optional<EdgeRect> rect);
    void setForegroundProcessId(std::uint32_t pid);
    void setCurrentProcessId(std::uint32_t pid);
    // What the screen shows, from the desktop's origin (captureArea cuts
    // its areas out of it, black beyond its edges); an empty image makes
    // every capture fail.
    void setScreenImage(ScreenImage image);
    // A solid image of `width` x `height` in the capture's layout.
    static ScreenImage solidImage(std::int32_t width, std::int32_t height, std::uint8_t blue, std::uint8_t green,
                                  std::uint8_t red);
    std::size_t captureCount() const;
    // The area of the last capture (all 0 before the first).
    RectInt32 lastCaptureArea() const;
    // Called at the start of every capture, on the capturing thread (without
    // the shell's lock), with its area; an empty function removes it.
    void setCaptureObserver(std::function<void(const RectInt32&)> observer);

private:
    mutable std::mutex mutex_;
    SizeInt32 fullScreen_{1920, 1040};
    std::uint32_t dpi_ = 96;
    std::optional<EdgeRect> panel_ = EdgeRect{0, 1040, 1920, 1080};
    std::optional<std::uint32_t> foreground_;
    std::optional<std::uint32_t> current_;
    std::optional<ScreenImage> image_;
    std::size_t captures_ = 0;
    RectInt32 lastArea_{};
    std::function<void(const RectInt32&)> observer_;
};

// ---------------------------------------------------------------------------
// The fake notification area: records every call

class FakeNotifyIconHost : public INotifyIconHost {
public:
    explicit FakeNotifyIconHost(std::shared_ptr<IUiLoop> loop);

    bool shellNotifyIcon(NotifyIconMessage message, const NotifyIconData& data) override;
    IconHandle loadIcon(std::u16string_view name, std::int32_t width, std::int32_t height) override;
    void destroyIcon(IconHandle icon) override;
    NotifyIconRegistration registerCallbacks(WindowHandle window, NotifyIconCallbacks callbacks) override;

    struct Call {
        NotifyIconMessage message;
        NotifyIconData data;
        bool accepted;
    };
    // Every shellNotifyIcon call so far, in order.
    std::vector<Call> calls() const;
    void clearCalls();
    // The icons shown now (Add without Delete), keyed by (window, uID), with
    // their current record (Modify applied as the flags say).
    std::optional<NotifyIconData> icon(WindowHandle window, std::uint32_t uID) const;
    std::size_t iconCount() const;
    // Balloons shown (Modify with NIF_INFO), in order.
    std::vector<NotifyIconData> balloons() const;
    // When false, shellNotifyIcon takes nothing and returns false (a panel
    // without a notification area).
    void setAvailable(bool available);
    // When false, loadIcon fails.
    void setIconsLoadable(bool loadable);
    std::vector<std::u16string> loadedIconNames() const;
    std::size_t liveIconHandles() const;
    bool hasRegistration(WindowHandle window) const;

    // Posts to the UI thread (run with runUntilIdle) what a panel's click
    // makes: the callback message last given for the icon (uID of window),
    // with wParam = uID and lParam = code. Without a registration nothing
    // arrives.
    void sendIconEvent(WindowHandle window, std::uint32_t uID, std::int64_t code);
    // Posts a raw callback message to a window's registration.
    void sendMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    // Posts "taskbar created" to every registration, as when the panel's
    // notification area comes back; the icons it showed are gone.
    void restartTaskbar();

private:
    std::shared_ptr<IUiLoop> loop_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::pair<WindowHandle, std::uint32_t>, NotifyIconData> icons_;
    std::map<std::pair<WindowHandle, std::uint32_t>, std::uint32_t> callbackMessages_;
    std::vector<NotifyIconData> balloons_;
    std::unordered_map<WindowHandle, std::weak_ptr<detail::NotifyIconCallbackCell>> registrations_;
    std::vector<std::u16string> loadedNames_;
    std::map<IconHandle, std::u16string> liveIcons_;
    IconHandle nextIcon_ = 1;
    bool available_ = true;
    bool loadable_ = true;
};

// ---------------------------------------------------------------------------
// The fake window surface

class HeadlessBackend;

class FakeSurface : public IWindowSurface {
public:
    FakeSurface(const std::shared_ptr<HeadlessBackend>& backend, ISurfaceClient& client);
    ~FakeSurface() override;

    void setTitle(const hstring& title) override;
    void show(bool activate) override;
    void hide() override;
    bool isVisible() const override { return visible_; }
    void activate() override;
    RectInt32 bounds() const override { return bounds_; }
    void moveAndResize(const RectInt32& bounds) override;
    double scale() const override;
    void setResizable(bool resizable) override { resizable_ = resizable; }
    void setAlwaysOnTop(bool onTop) override { alwaysOnTop_ = onTop; }
    void setBorderAndTitleBar(bool hasBorder, bool hasTitleBar) override {
        hasBorder_ = hasBorder;
        hasTitleBar_ = hasTitleBar;
    }
    void setToolWindow(bool toolWindow) override { toolWindow_ = toolWindow; }
    void invalidate(const Rect& area) override;

    // What the window made of its surface.
    const hstring& title() const { return title_; }
    bool isActive() const { return active_; }
    bool isResizable() const { return resizable_; }
    bool isAlwaysOnTop() const { return alwaysOnTop_; }
    bool hasBorder() const { return hasBorder_; }
    bool hasTitleBar() const { return hasTitleBar_; }
    bool isToolWindow() const { return toolWindow_; }
    std::size_t moveAndResizeCount() const { return moves_; }
    std::size_t showCount() const { return shows_; }
    std::size_t hideCount() const { return hides_; }
    // The areas invalidated since the last call, and forgets them.
    std::vector<Rect> takeInvalidated();

    // What the desktop does to the window: a user's input, a change of focus,
    // a move by the window manager, a close request. Delivered at once (the
    // test runs on the UI thread).
    void sendPointer(const PointerInput& input);
    void sendKey(const KeyInput& input);
    void sendActivation(WindowActivationState state);
    void sendCloseRequest();
    void moveByDesktop(const RectInt32& bounds);
    // Paints the whole client area into `context`.
    void paint(DrawingContext& context);

    ISurfaceClient& client() { return client_; }

private:
    void setActive(bool active, WindowActivationState how);

    // Weak: a closed window may keep its surface past the backend's end.
    std::weak_ptr<HeadlessBackend> backend_;
    std::shared_ptr<HeadlessLoop> loop_;
    std::shared_ptr<FakeShell> shell_;
    ISurfaceClient& client_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    hstring title_;
    bool visible_ = false;
    bool active_ = false;
    RectInt32 bounds_{0, 0, 0, 0};
    bool resizable_ = true;
    bool alwaysOnTop_ = false;
    bool hasBorder_ = true;
    bool hasTitleBar_ = true;
    bool toolWindow_ = false;
    std::size_t moves_ = 0;
    std::size_t shows_ = 0;
    std::size_t hides_ = 0;
    std::vector<Rect> invalidated_;
    friend class HeadlessBackend;
};

// ---------------------------------------------------------------------------
// The backend

class HeadlessBackend : public Backend, public std::enable_shared_from_this<HeadlessBackend> {
public:
    HeadlessBackend();
    ~HeadlessBackend() override;

    std::shared_ptr<IUiLoop> loop() override { return loop_; }
    std::unique_ptr<IWindowSurface> createSurface(ISurfaceClient& client) override;
    std::shared_ptr<IShell> shell() override { return shell_; }
    std::shared_ptr<INotifyIconHost> notifyIconHost() override { return host_; }
    ApplicationTheme systemTheme() override { return theme_; }
    std::shared_ptr<ITextEngine> textEngine() override { return nullptr; }
    std::shared_ptr<IImageDecoder> imageDecoder() override { return nullptr; }

    // The pump.
    std::size_t runUntilIdle() { return loop_->runUntilIdle(); }
    void advance(LoopTime delta) { loop_->advance(delta); }
    LoopTime now() const { return loop_->now(); }
    HeadlessLoop& headlessLoop() { return *loop_; }

    FakeShell& fakeShell() { return *shell_; }
    FakeNotifyIconHost& fakeNotifyIconHost() { return *host_; }

    // Changes the desktop's colour scheme and tells the layer (at once).
    void setSystemTheme(ApplicationTheme theme);

    // The surface of a window, or nullptr when it has none (closed).
    FakeSurface* surfaceOf(const Window& window);
    // Surfaces that exist now, oldest first.
    std::vector<FakeSurface*> surfaces() const { return surfaces_; }
    // The surface that has the focus, or nullptr.
    FakeSurface* activeSurface() const;

    // Input, in device-independent pixels of the window's client area. Each
    // call delivers at once and then runs the pump (runUntilIdle).
    void pointerDown(Window& window, Point at, PointerButton button = PointerButton::Left);
    void pointerMove(Window& window, Point to);
    void pointerUp(Window& window, Point at, PointerButton button = PointerButton::Left);
    // Down and up at one point.
    void click(Window& window, Point at, PointerButton button = PointerButton::Left);
    // Down at `from`, moves in `steps` equal steps to `to`, up there.
    void drag(Window& window, Point from, Point to, int steps = 4);
    void wheel(Window& window, Point at, std::int32_t delta);
    void keyDown(Window& window, std::int32_t key, std::uint32_t modifiers = 0);

private:
    friend class FakeSurface;
    void forget(FakeSurface* surface);
    FakeSurface& require(Window& window);

    std::shared_ptr<HeadlessLoop> loop_;
    std::shared_ptr<FakeShell> shell_;
    std::shared_ptr<FakeNotifyIconHost> host_;
    ApplicationTheme theme_ = ApplicationTheme::Light;
    std::vector<FakeSurface*> surfaces_;
    std::uint32_t heldButtons_ = 0;
};

// Installs a new headless backend on the calling thread (which becomes the UI
// thread) for its lifetime; the destructor uninstalls it (open windows are
// closed for good, the UI thread's queue shut down).
class HeadlessSession {
public:
    HeadlessSession();
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    HeadlessBackend& backend() { return *backend_; }
    HeadlessBackend* operator->() { return backend_.get(); }
    HeadlessBackend& operator*() { return *backend_; }

private:
    std::shared_ptr<HeadlessBackend> backend_;
};

// ---------------------------------------------------------------------------
// Looking at a tree

// The centre of an element's rectangle, in the coordinates of its tree's root
// (the window's client area when the tree is a window's content).
Point CenterOf(const UIElement& element);
// A point inside an element's rectangle at fractions of its size (0,0 its
// top-left corner, 1,1 its bottom-right corner), in root coordinates.
Point PointIn(const UIElement& element, double fx, double fy);

// A text dump of a tree, one element a line, indented by depth:
//   StackPanel #panel [0,0 350x72]
//     Slider #volume [0,0 350x32] Value=30 Minimum=0 Maximum=100
//     Button [0,40 80x32] Content="OK" disabled
// Type names are the runtime class's last part; "#name" is x:Name when set;
// the rectangle is in root coordinates (rounded to 0.1); then the values that
// matter for the type (text, content, value and range, checked or on state,
// an icon's or image's URI), and "collapsed", "disabled", "no-hit-test" flags.
std::string DumpTree(const UIElement& root);

}  // namespace xui::headless
