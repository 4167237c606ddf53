#pragma once

// Top-level windows: Window (content, title, activation, the close that a
// Closed handler may refuse) and AppWindow (position and size in physical
// pixels, showing and hiding, the presenter's flags and the tool-window
// flag). A window needs an installed backend (backend.h); its native surface
// exists from construction until it closes for good.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "xui/backend.h"
#include "xui/element.h"
#include "xui/event.h"
#include "xui/input.h"
#include "xui/object.h"

namespace xui {

class AppWindow;
class Border;
class DispatcherQueueTimer;
class ToolTip;
class DispatcherQueue;
class Window;

// The arguments of Window::Closed. A handler that sets Handled keeps the
// window open.
class WindowEventArgs {
public:
    bool Handled() const noexcept { return handled_; }
    void Handled(bool value) const noexcept { handled_ = value; }

private:
    mutable bool handled_ = false;
};

class WindowActivatedEventArgs {
public:
    explicit WindowActivatedEventArgs(xui::WindowActivationState state) : state_(state) {}
    xui::WindowActivationState WindowActivationState() const noexcept { return state_; }
    bool Handled() const noexcept { return handled_; }
    void Handled(bool value) const noexcept { handled_ = value; }

private:
    xui::WindowActivationState state_;
    mutable bool handled_ = false;
};

using WindowClosedEventHandler = TypedEventHandler<Object, WindowEventArgs>;
using WindowActivatedEventHandler = TypedEventHandler<Object, WindowActivatedEventArgs>;

// The id AppWindow::GetFromWindowId takes.
struct WindowId {
    std::uint64_t Value = 0;
    friend bool operator==(const WindowId&, const WindowId&) = default;
};
WindowId GetWindowIdFromWindow(WindowHandle handle);

class Window : public Object, private ISurfaceClient, private IElementHost {
public:
    // A hidden window on the UI thread (hresult_illegal_method_call without a
    // backend or off the UI thread).
    Window();
    // A window that is dropped while open closes for good without raising
    // Closed.
    ~Window() override;

    std::shared_ptr<UIElement> Content() const { return content_; }
    // The root of the window's tree; it must have no parent and no other host
    // (hresult_element_already_child).
    void Content(const std::shared_ptr<UIElement>& content);
    hstring Title() const { return title_; }
    void Title(const hstring& title);

    // Shows the window, raises it and gives it the focus; Activated follows.
    // A window that has to be placed before it may appear can defer this.
    virtual void Activate();
    // Raises Closed; unless a handler set Handled the window then closes for
    // good: its surface goes, its content is let go of and, when it was the
    // last open window of a running Application, the application's loop ends.
    // Does nothing once closed for good, or from inside a Closed handler.
    void Close();
    bool IsClosed() const noexcept { return closed_; }
    bool Visible() const;

    // The UI thread's queue.
    std::shared_ptr<xui::DispatcherQueue> DispatcherQueue() const { return queue_; }
    std::shared_ptr<xui::AppWindow> AppWindow();
    // The window's handle (as a native window handle); stays the same after
    // closing, but no longer finds the window.
    xui::WindowHandle WindowHandle() const noexcept { return handle_; }
    static std::shared_ptr<Window> FromHandle(xui::WindowHandle handle);
    // Client size in device-independent pixels.
    Size ClientSize() const;
    // Physical pixels per device-independent pixel.
    double RasterizationScale() const;

    XUI_EVENT(Closed, WindowClosedEventHandler)
    XUI_EVENT(Activated, WindowActivatedEventHandler)

public:
    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Xaml.Window"; }

    // Layer internals ------------------------------------------------------
    // Runs a pending layout pass now (jobs do it soon by themselves).
    void UpdateLayout();
    InputRouter& Input() { return input_; }
    IWindowSurface* Surface() const { return surface_.get(); }
    // Paints the content (layout first) into `context`.
    void Paint(DrawingContext& context, const Rect& dirty);
    // The app window moved or resized the surface.
    void OnBoundsChangedByCode();
    // Tells the change observer (SetWindowChangeObserver) that something
    // shown may have changed.
    void NotifyChanged();
    // Closes for good without raising Closed (the end of a backend).
    void CloseForGood();

    // Tooltips on hover: when the pointer rests on an element that has one
    // (ToolTipService, up the tree from the element under the pointer) for
    // kToolTipDelay, the window opens it (IsOpen) and draws it over its
    // content, near the pointer and inside the window; leaving the element,
    // pressing a button, the wheel or losing activation closes it.
    static constexpr std::chrono::milliseconds kToolTipDelay{500};
    // The tooltip the window shows, or nullptr.
    std::shared_ptr<ToolTip> OpenToolTip() const { return openTip_; }
    // Where it is drawn (root coordinates); empty while none is open.
    Rect OpenToolTipBounds() const;

private:
    // ISurfaceClient
    void onSurfacePaint(DrawingContext& context, const Rect& dirty) override;
    void onSurfacePointer(const PointerInput& input) override;
    void onSurfaceKey(const KeyInput& input) override;
    void onSurfaceActivation(WindowActivationState state) override;
    void onSurfaceGeometryChanged() override;
    void onSurfaceCloseRequested() override;
    // IElementHost
    void OnLayoutNeeded() override;
    void OnRenderInvalidated(const Rect& rectInRoot) override;
    bool CapturePointer(UIElement& element, std::uint32_t pointerId) override;
    void ReleasePointerCapture(UIElement& element, std::uint32_t pointerId) override;
    bool FocusElement(UIElement& element, FocusState state) override;
    void OnElementRemoved(UIElement& element) override;
    void OnContentScrolled() override;

    void PostLayout();
    void RunLayout();
    void InvalidateAll();
    void TrackToolTip(const PointerInput& input);
    void ShowPendingToolTip();
    void CloseToolTip(bool forget);
    void LayOutToolTip();
    void PaintToolTip(DrawingContext& context);

    std::unique_ptr<IWindowSurface> surface_;
    // A surface whose window closed for good inside one of its own calls: it
    // is destroyed from the loop, never under the native window's feet.
    std::unique_ptr<IWindowSurface> retiredSurface_;
    int inSurfaceCall_ = 0;
    std::shared_ptr<xui::DispatcherQueue> queue_;
    std::shared_ptr<IUiLoop> loop_;
    std::shared_ptr<UIElement> content_;
    std::shared_ptr<xui::AppWindow> appWindow_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    InputRouter input_;
    hstring title_;
    xui::WindowHandle handle_ = 0;
    bool closed_ = false;
    bool closing_ = false;
    bool layoutPosted_ = false;
    bool hoverRefreshPosted_ = false;
    bool inLayout_ = false;
    Size laidOutFor_{-1, -1};
    // The element whose tooltip is pending or open; while suppressed (a
    // press on it) it opens no tooltip until the pointer leaves it.
    std::weak_ptr<UIElement> tipOwner_;
    bool tipSuppressed_ = false;
    std::shared_ptr<DispatcherQueueTimer> tipTimer_;
    std::shared_ptr<ToolTip> openTip_;
    std::shared_ptr<Border> tipFrame_;
    Point tipAnchor_;
};

// ---------------------------------------------------------------------------
// AppWindow and its presenter

enum class AppWindowPresenterKind : std::int32_t { Default = 0, CompactOverlay = 1, FullScreen = 2, Overlapped = 3 };

class AppWindowPresenter : public Object {
public:
    virtual AppWindowPresenterKind Kind() const = 0;
};

// The flags of an ordinary top-level window. Changes reach the window's
// surface at once while the presenter belongs to a window.
class OverlappedPresenter : public AppWindowPresenter {
public:
    static std::shared_ptr<OverlappedPresenter> Create();

    AppWindowPresenterKind Kind() const override { return AppWindowPresenterKind::Overlapped; }
    bool IsResizable() const noexcept { return resizable_; }
    void IsResizable(bool value);
    bool IsAlwaysOnTop() const noexcept { return alwaysOnTop_; }
    void IsAlwaysOnTop(bool value);
    bool IsMaximizable() const noexcept { return maximizable_; }
    void IsMaximizable(bool value) { maximizable_ = value; }
    bool IsMinimizable() const noexcept { return minimizable_; }
    void IsMinimizable(bool value) { minimizable_ = value; }
    bool HasBorder() const noexcept { return border_; }
    bool HasTitleBar() const noexcept { return titleBar_; }
    void SetBorderAndTitleBar(bool hasBorder, bool hasTitleBar);

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Windowing.OverlappedPresenter"; }

private:
    friend class AppWindow;
    void Apply();

    std::weak_ptr<xui::AppWindow> owner_;
    bool resizable_ = true;
    bool alwaysOnTop_ = false;
    bool maximizable_ = true;
    bool minimizable_ = true;
    bool border_ = true;
    bool titleBar_ = true;
};

// The desktop side of a Window. Positions and sizes are physical pixels.
// Once its window has closed for good every operation does nothing and the
// getters report the last state.
class AppWindow : public Object {
public:
    static std::shared_ptr<AppWindow> GetFromWindowId(WindowId id);

    WindowId Id() const noexcept { return id_; }
    PointInt32 Position() const;
    SizeInt32 Size() const;
    void Move(PointInt32 position);
    void Resize(SizeInt32 size);
    // Negative sizes count as 0.
    void MoveAndResize(RectInt32 rect);
    // Shows the window and activates it (Show(true)), or only shows it.
    void Show();
    void Show(bool activateWindow);
    void Hide();
    bool IsVisible() const;

    std::shared_ptr<AppWindowPresenter> Presenter() const { return presenter_; }
    void SetPresenter(std::shared_ptr<AppWindowPresenter> presenter);

    // A tool window has no taskbar button and stays out of window switchers
    // (the desktop's "tool window" style). Default false.
    bool IsToolWindow() const noexcept { return toolWindow_; }
    void IsToolWindow(bool value);
    // The platform's name for the same flag, inverted.
    bool IsShownInSwitchers() const noexcept { return !toolWindow_; }
    void IsShownInSwitchers(bool value) { IsToolWindow(!value); }

    hstring Title() const;
    void Title(const hstring& title);

    hstring GetRuntimeClassName() const override { return u"Microsoft.UI.Windowing.AppWindow"; }

    // Made by Window.
    AppWindow(Window& window, WindowId id);
    IWindowSurface* SurfaceOrNull() const;

private:
    friend class Window;
    friend class OverlappedPresenter;
    void Detach();

    Window* window_;
    WindowId id_;
    std::shared_ptr<AppWindowPresenter> presenter_;
    bool toolWindow_ = false;
    RectInt32 lastBounds_;
    bool lastVisible_ = false;
};

// Called on the UI thread after every layout pass of any window that laid
// something out (the program's test snapshot hooks in here); nullptr removes
// it. An exception from it is logged.
void SetLayoutPassObserver(std::function<void(Window& window)> observer);

// Called on the UI thread whenever something a window shows may have changed
// outside a layout pass: an area to paint again (a value shown at the same
// size), its position, size, scale or visibility, its title, activation or
// close. It comes often (once per invalidated element): an observer only
// notes it and does its work later. nullptr removes it; an exception from it
// is logged.
void SetWindowChangeObserver(std::function<void(Window& window)> observer);

namespace detail {
// Windows that are open (constructed, not closed for good).
std::size_t OpenWindowCount();
// Closes every open window for good (the end of a backend).
void CloseAllWindowsForGood();
}  // namespace detail

}  // namespace xui
