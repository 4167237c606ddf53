/*
 * Implements the top-level Window on a backend surface, together with AppWindow and
 * OverlappedPresenter. A window registers itself by handle in a UI-thread map and receives the
 * surface's paint, pointer, key, activation, geometry and close calls. It routes input through
 * input_ and runs layout either from a task posted on the backend loop or directly before painting
 * and input when layout is pending. A tooltip state (owner, anchor, one-shot timer, frame) follows
 * pointer input and is painted over the content. Posted tasks hold only a weak reference to
 * alive_, so they do nothing once the window is gone.
 */
#include "xui/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "utils/log.h"
#include "xui/application.h"
#include "xui/dispatcher.h"
#include "xui/media.h"
#include "xui/panels.h"
#include "xui/render.h"
#include "xui/text.h"
#include "xui/theme.h"
#include "xui/tooltip.h"

namespace xui {

namespace {

// Counts a call of the surface into its window.
class SurfaceCall {
public:
    // Increments the referenced depth when constructed and decrements it when destroyed, including
    // during stack unwinding. The counter must outlive the guard.
    explicit SurfaceCall(int& depth) : depth_(depth) { ++depth_; }
    ~SurfaceCall() { --depth_; }
    SurfaceCall(const SurfaceCall&) = delete;
    SurfaceCall& operator=(const SurfaceCall&) = delete;

private:
    int& depth_;
};

// Open windows by handle (UI thread only).
std::unordered_map<WindowHandle, Window*>& openWindows() {
    // Allocated on the heap and never deleted, so the map stays usable even while static objects
    // are being destroyed.
    static auto* windows = new std::unordered_map<WindowHandle, Window*>();
    return *windows;
}

// Handles start at 0x10000 and go up by one for each window. The atomic increment means no two
// windows get the same handle.
std::atomic<WindowHandle> gNextHandle{0x10000};

std::function<void(Window&)>& layoutPassObserver() {
    // An empty function means no observer. Both observers are leaked on purpose in the same way as
    // the window map.
    static auto* observer = new std::function<void(Window&)>();
    return *observer;
}

std::function<void(Window&)>& changeObserver() {
    static auto* observer = new std::function<void(Window&)>();
    return *observer;
}

// A layout pass whose size changes make another pass necessary (content that
// resizes its window) settles within a few passes; beyond this the tree is
// left as it is and logged.
constexpr int kMaxLayoutPasses = 8;

// Tooltip geometry (device-independent pixels): at most this wide, this far
// below the pointer (the pointer's own shape covers what is nearer), and
// kept this far inside the window's edges.
constexpr double kToolTipMaxWidth = 300;
constexpr double kToolTipPointerGap = 20;
constexpr double kToolTipEdge = 4;

// The element under the pointer or its nearest ancestor that has a tooltip
// to show.
std::shared_ptr<UIElement> ToolTipOwnerOf(const std::shared_ptr<UIElement>& hovered) {
    // Walks up the visual parents starting from the hovered element. The first element with an
    // effective tooltip wins, so an inner element's tooltip takes precedence over an ancestor's. A
    // null hovered element returns null.
    for (UIElement* e = hovered.get(); e != nullptr; e = e->VisualParentPointer()) {
        // Relies on every element in the tree being owned by a shared_ptr.
        auto element = std::static_pointer_cast<UIElement>(e->shared_from_this());
        if (ToolTipService::EffectiveToolTip(element)) return element;
    }
    return nullptr;
}

}  // namespace

WindowId GetWindowIdFromWindow(WindowHandle handle) { return WindowId{handle}; }

// Passing an empty function turns the layout pass observer off.
void SetLayoutPassObserver(std::function<void(Window&)> observer) { layoutPassObserver() = std::move(observer); }

void SetWindowChangeObserver(std::function<void(Window&)> observer) { changeObserver() = std::move(observer); }

namespace detail {

// Counts windows that have not yet closed for good, because CloseForGood removes a window from the
// map.
std::size_t OpenWindowCount() { return openWindows().size(); }

void CloseAllWindowsForGood() {
    // The pointers are copied first because CloseForGood erases entries during the loop. The count
    // check skips any window that an earlier close already closed, for example through one of its
    // handlers.
    std::vector<Window*> windows;
    for (auto& [handle, window] : openWindows()) windows.push_back(window);
    for (Window* window : windows) {
        if (openWindows().count(window->WindowHandle()) != 0) window->CloseForGood();
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Window

Window::Window() {
    auto backend = CurrentBackend();
    // A window can only be made while a backend is installed and only on the UI thread.
    if (!backend || !IsUiThread()) {
        throw hresult_illegal_method_call(u"A window is made on the UI thread of an installed window backend.");
    }
    loop_ = backend->loop();
    queue_ = xui::DispatcherQueue::GetForCurrentThread();
    handle_ = gNextHandle.fetch_add(1);
    surface_ = backend->createSurface(*this);
    // If the backend returns no surface, the constructor throws before registering. The map
    // therefore never holds a window without a surface, although the handle number is used up.
    if (!surface_) throw hresult_error(E_FAIL, u"The window backend made no window.");
    openWindows().emplace(handle_, this);
}

Window::~Window() {
    // Queued tasks check both that their weak flag still locks and that it is true. Setting it
    // false stops any task that still manages to lock it.
    if (!closed_) CloseForGood();
    *alive_ = false;
}

std::shared_ptr<Window> Window::FromHandle(xui::WindowHandle handle) {
    auto it = openWindows().find(handle);
    if (it == openWindows().end()) return nullptr;
    // Returns null when the window is not owned by a shared_ptr or is already being destroyed,
    // even though it is still in the map.
    return std::static_pointer_cast<Window>(it->second->weak_from_this().lock());
}

void Window::Content(const std::shared_ptr<UIElement>& content) {
    // Setting the same content again, including null over null, does nothing.
    if (content == content_) return;
    if (closed_) {
        QUOR_LOG_WARN("Content of a closed window was not set");
        return;
    }
    // An element that already sits in a visual tree or belongs to another host cannot become the
    // root here.
    if (content && (content->VisualParentPointer() != nullptr || content->ElementHost() != nullptr)) {
        throw hresult_element_already_child();
    }
    // The tooltip is closed and forgotten because its owner may belong to the tree being replaced.
    CloseToolTip(true);
    if (content_) content_->SetElementHost(nullptr);
    content_ = content;
    input_.SetRoot(content_);
    if (content_) content_->SetElementHost(this);
    // The impossible size -1×-1 makes the next RunLayout treat the window as resized. New content
    // is then laid out even if it reports no need.
    laidOutFor_ = Size{-1, -1};
    PostLayout();
    InvalidateAll();
}

void Window::Title(const hstring& title) {
    title_ = title;
    if (surface_) surface_->setTitle(title_);
    NotifyChanged();
}

void Window::Activate() {
    if (closed_) {
        QUOR_LOG_WARN("A closed window cannot be activated");
        return;
    }
    // The closed check has to come first because surface_ is reset when the window closes.
    surface_->show(true);
    NotifyChanged();
}

void Window::Close() {
    // closing_ makes a Close called from a Closed handler return at once. A handler that sets
    // Handled keeps the window open.
    if (closed_ || closing_) return;
    closing_ = true;
    WindowEventArgs args;
    m_Closed.raise("Window Closed handler", weak_from_this().lock(), args);
    closing_ = false;
    // A handler may already have closed the window for good during the raise, so closed_ is
    // checked again.
    if (args.Handled() || closed_) return;
    CloseForGood();
}

void Window::CloseForGood() {
    if (closed_) return;
    // closed_ is set first, so re-entrant calls made from handlers reached below return at once.
    closed_ = true;
    CloseToolTip(true);
    if (tipTimer_) tipTimer_->Stop();
    tipTimer_.reset();
    input_.SetRoot(nullptr);
    // Letting go of the content breaks the cycles of handlers that hold the
    // window through its elements.
    if (content_) content_->SetElementHost(nullptr);
    content_.reset();
    if (appWindow_) appWindow_->Detach();
    // During a surface callback the surface is still on the call stack. It is hidden and parked in
    // retiredSurface_, and the reset is posted to run after the callback returns. If the window
    // dies first, the parked surface is destroyed together with the window.
    if (inSurfaceCall_ > 0 && surface_) {
        surface_->hide();
        retiredSurface_ = std::move(surface_);
        loop_->post([this, alive = std::weak_ptr<bool>(alive_)] {
            auto token = alive.lock();
            if (token && *token) retiredSurface_.reset();
        });
    }
    // Nothing is left to reset after the move above; otherwise this releases the surface directly.
    surface_.reset();
    // Erased before the observers are notified, so they already see the window as gone from
    // OpenWindowCount.
    openWindows().erase(handle_);
    NotifyChanged();
    detail::WindowClosedForGood();
}

bool Window::Visible() const { return surface_ && surface_->isVisible(); }

std::shared_ptr<xui::AppWindow> Window::AppWindow() {
    if (!appWindow_) {
        // Made lazily. On a closed window the AppWindow is detached at once, so it never reaches a
        // surface.
        appWindow_ = std::make_shared<xui::AppWindow>(*this, WindowId{handle_});
        appWindow_->SetPresenter(OverlappedPresenter::Create());
        if (closed_) appWindow_->Detach();
    }
    return appWindow_;
}

Size Window::ClientSize() const {
    if (!surface_) return Size{};
    RectInt32 bounds = surface_->bounds();
    double scale = RasterizationScale();
    // Negative backend sizes count as 0, and surface pixels are divided by the scale to give
    // device-independent units. For example, 1500×900 at scale 1.5 gives 1000×600.
    return Size{std::max(0, bounds.Width) / scale, std::max(0, bounds.Height) / scale};
}

double Window::RasterizationScale() const {
    double scale = surface_ ? surface_->scale() : 1.0;
    // A scale that is zero, negative, NaN or infinite falls back to 1.
    return (scale > 0 && std::isfinite(scale)) ? scale : 1.0;
}

void Window::PostLayout() {
    // At most one layout task is posted at a time. RunLayout clears the flag, so a direct run
    // allows a new post, and the older task then finds little or nothing left to do.
    if (layoutPosted_ || closed_) return;
    layoutPosted_ = true;
    loop_->post([this, alive = std::weak_ptr<bool>(alive_)] {
        auto token = alive.lock();
        if (token && *token) RunLayout();
    });
}

void Window::UpdateLayout() { RunLayout(); }

void Window::RunLayout() {
    layoutPosted_ = false;
    // inLayout_ stops a nested run when Measure, Arrange or their handlers lead back into
    // RunLayout.
    if (closed_ || !content_ || inLayout_) return;
    inLayout_ = true;
    auto content = content_;  // a handler may replace the content meanwhile
    int pass = 0;
    for (; pass < kMaxLayoutPasses; ++pass) {
        Size client = ClientSize();
        bool resized = !(client == laidOutFor_);
        // For example, pass 0 lays out for 800×600 and the content resizes the window to 820×600.
        // Pass 1 sees a new client size and lays out again. Pass 2 finds the size unchanged and no
        // layout needed, so it breaks with pass = 2.
        if (!resized && !content->NeedsLayout()) break;
        laidOutFor_ = client;
        InvokeGuarded("window layout", [&] {
            content->Measure(client);
            content->Arrange(Rect(0, 0, client.Width, client.Height));
            content->UpdateLayout();
        });
        // The loop stops if a handler replaced the content or closed the window. Otherwise the old
        // tree would keep being laid out.
        if (content != content_ || closed_) break;
    }
    // pass reaches the limit only when the loop never broke out.
    if (pass == kMaxLayoutPasses) QUOR_LOG_WARN("Window layout did not settle after %d passes", kMaxLayoutPasses);
    inLayout_ = false;
    // The observer is called only after at least one real pass. keep holds the window alive while
    // the observer runs.
    if (pass > 0 && !closed_) {
        if (auto observer = layoutPassObserver()) {
            auto keep = weak_from_this().lock();
            InvokeGuarded("layout pass observer", [&] { observer(*this); });
        }
    }
}

void Window::InvalidateAll() {
    if (!surface_) return;
    Size client = ClientSize();
    surface_->invalidate(Rect(0, 0, client.Width, client.Height));
    NotifyChanged();
}

void Window::NotifyChanged() {
    if (auto& observer = changeObserver()) {
        // Not from a window on its way out (a dropped window closing).
        auto keep = weak_from_this().lock();
        // A window whose last shared_ptr is already gone, such as one closing in its destructor,
        // is not reported.
        if (!keep) return;
        InvokeGuarded("window change observer", [&] { observer(*this); });
    }
}

void Window::OnBoundsChangedByCode() {
    PostLayout();
    InvalidateAll();
}

void Window::Paint(DrawingContext& context, const Rect& dirty) {
    if (closed_) return;
    // Any pending layout runs before drawing, so a paint never shows an outdated arrangement.
    if (layoutPosted_ || (content_ && content_->NeedsLayout())) RunLayout();
    Size client = ClientSize();
    ElementTheme theme = ApplicationElementTheme();
    // The background follows the content's own theme when the content is a FrameworkElement, and
    // otherwise the application's theme.
    if (auto framework = std::dynamic_pointer_cast<FrameworkElement>(content_)) theme = framework->ActualTheme();
    context.FillRectangle(Rect(0, 0, client.Width, client.Height), CornerRadius{}, Palette(theme).WindowBackground);
    if (content_) RenderTree(*content_, context, dirty);
    // The tooltip is painted last, on top of the content.
    PaintToolTip(context);
}

// --- tooltips

void Window::TrackToolTip(const PointerInput& input) {
    if (closed_) return;
    switch (input.kind) {
    case PointerInput::Kind::Left:
        CloseToolTip(true);
        return;
    case PointerInput::Kind::Pressed:
    case PointerInput::Kind::Wheel:
        // The user acts on the element: its tooltip goes and stays away
        // until the pointer has left it.
        CloseToolTip(false);
        tipSuppressed_ = true;
        return;
    case PointerInput::Kind::Moved:
    case PointerInput::Kind::Released:
        break;
    }
    // While an element holds capture, the hover state stays where it was and no tooltip change
    // happens.
    if (input_.CapturedElement()) return;  // a drag: hover does not follow the pointer
    auto owner = ToolTipOwnerOf(input_.HoveredElement());
    // If the owner is the same and still alive, a pending timer keeps running and an open tooltip
    // stays put. The expired check keeps a null owner from matching a forgotten one.
    if (owner == tipOwner_.lock() && !tipOwner_.expired()) return;
    // Moving to another owner closes the tooltip and clears the suppression, so a press on one
    // element does not silence the next element.
    CloseToolTip(true);
    if (!owner) return;
    tipOwner_ = owner;
    // The anchor is the pointer position where the new owner was entered. Later moves over the
    // same owner do not shift it.
    tipAnchor_ = Point{input.x, input.y};
    if (!tipTimer_ && queue_) {
        tipTimer_ = queue_->CreateTimer();
        tipTimer_->IsRepeating(false);
        tipTimer_->Interval(kToolTipDelay);
        // The tick captures alive_ only weakly, so a timer that outlives the window does nothing.
        tipTimer_->Tick([weak = std::weak_ptr<bool>(alive_), this](const auto&, const auto&) {
            auto token = weak.lock();
            if (token && *token) ShowPendingToolTip();
        });
    }
    if (tipTimer_) tipTimer_->Start();
}

void Window::ShowPendingToolTip() {
    auto owner = tipOwner_.lock();
    // Nothing opens after a press or wheel suppressed the tooltip, or while a tooltip is already
    // open.
    if (closed_ || !owner || tipSuppressed_ || openTip_) return;
    // Still under the pointer, still shown and still with a tooltip.
    auto hovered = input_.HoveredElement();
    // The hovered element must still be the owner or one of its descendants.
    if (!hovered || (hovered != owner && !owner->IsAncestorOf(*hovered))) return;
    if (!owner->IsEffectivelyVisible()) return;
    auto tip = ToolTipService::EffectiveToolTip(owner);
    // A ToolTip that already has a visual parent cannot also be placed in this frame.
    if (!tip || tip->VisualParentPointer() != nullptr) return;
    // A tooltip with nothing to show (no content, an empty text) would be an
    // empty box: it stays closed.
    auto shown = tip->ContentElement();
    if (!shown) return;
    if (auto text = std::dynamic_pointer_cast<TextBlock>(shown); text && text->Text().empty()) return;
    // A new frame is built for each opening, styled with the owner's theme.
    auto frame = std::make_shared<Border>();
    ElementTheme theme = ApplicationElementTheme();
    if (auto framework = std::dynamic_pointer_cast<FrameworkElement>(owner)) theme = framework->ActualTheme();
    const ThemePalette& palette = Palette(theme);
    frame->RequestedTheme(theme);
    frame->Background(std::make_shared<SolidColorBrush>(palette.LayerBackground));
    frame->BorderBrush(std::make_shared<SolidColorBrush>(palette.ControlStrongStroke));
    frame->BorderThickness(Thickness{1, 1, 1, 1});
    frame->CornerRadius(xui::CornerRadius{4, 4, 4, 4});
    frame->Padding(Thickness{8, 5, 8, 6});
    frame->Child(tip);
    tipFrame_ = frame;
    // openTip_ is set before IsOpen(true), so a handler that closes the tooltip finds it open and
    // can take it down.
    openTip_ = tip;
    tip->IsOpen(true);
    LayOutToolTip();
    InvalidateAll();
}

void Window::CloseToolTip(bool forget) {
    // The pending timer is stopped even when no tooltip is open.
    if (tipTimer_) tipTimer_->Stop();
    // With forget false, the owner and the suppression stay in place. The same owner then does not
    // reopen its tooltip until the pointer leaves it.
    if (forget) {
        tipOwner_.reset();
        tipSuppressed_ = false;
    }
    if (!openTip_) return;
    // The tooltip is moved out first, so a re-entrant close from the IsOpen(false) handlers
    // returns early.
    auto tip = std::move(openTip_);
    openTip_.reset();
    // Detaching the ToolTip from the frame leaves it without a parent, so a later opening passes
    // the parent check.
    if (tipFrame_) tipFrame_->Child(nullptr);
    tipFrame_.reset();
    // Guarded so that a throwing handler still lets the repaint below run.
    InvokeGuarded("tooltip closing", [&] { tip->IsOpen(false); });
    InvalidateAll();
}

Rect Window::OpenToolTipBounds() const {
    if (!tipFrame_) return Rect();
    Size size = tipFrame_->RenderSize();
    Point at = tipFrame_->TransformToRoot().Transform(Point{0, 0});
    return Rect(at.X, at.Y, size.Width, size.Height);
}

void Window::LayOutToolTip() {
    if (!tipFrame_) return;
    Size client = ClientSize();
    InvokeGuarded("tooltip layout", [&] {
        // The width limit is the smaller of 300 and the client width minus both edges, never below
        // 0. A 200-wide client gives 192.
        double maxWidth = std::max(0.0, std::min(kToolTipMaxWidth, client.Width - 2 * kToolTipEdge));
        tipFrame_->Measure(Size{maxWidth, std::numeric_limits<double>::infinity()});
        Size size = tipFrame_->DesiredSize();
        size.Width = std::min(size.Width, maxWidth);
        // x is kept between the edge and the last position where the tooltip still fits. With a
        // client 800 wide, a tooltip 150 wide and an anchor at 700, x is 646. The max keeps the
        // upper bound from falling below the lower one, as std::clamp requires.
        double x = std::clamp(tipAnchor_.X, kToolTipEdge, std::max(kToolTipEdge, client.Width - kToolTipEdge - size.Width));
        double y = tipAnchor_.Y + kToolTipPointerGap;
        // With a client 600 high, an anchor at y 560 and a height of 40, 580 + 40 exceeds 596, so
        // y becomes 560 - 4 - 40 = 516.
        if (y + size.Height > client.Height - kToolTipEdge) {
            // No room below the pointer: above it, else as low as it fits.
            y = tipAnchor_.Y - kToolTipEdge - size.Height;
            // A tooltip too tall to go above is placed as low as it fits, and never above 0.
            if (y < kToolTipEdge) y = std::max(0.0, client.Height - kToolTipEdge - size.Height);
        }
        tipFrame_->Arrange(Rect(x, y, size.Width, size.Height));
    });
}

void Window::PaintToolTip(DrawingContext& context) {
    if (!tipFrame_) return;
    auto owner = tipOwner_.lock();
    // While the owner is hidden, the tooltip stays open but is not drawn.
    if (!owner || !owner->IsEffectivelyVisible()) return;
    LayOutToolTip();  // its text may have changed since it opened
    RenderTree(*tipFrame_, context);
}

// --- ISurfaceClient

void Window::onSurfacePaint(DrawingContext& context, const Rect& dirty) {
    // Counting the call lets CloseForGood know the surface is on the stack. keep stops a handler
    // that drops the last reference from destroying the window in the middle of the call.
    SurfaceCall call(inSurfaceCall_);
    auto keep = weak_from_this().lock();
    Paint(context, dirty);
}

void Window::onSurfacePointer(const PointerInput& input) {
    SurfaceCall call(inSurfaceCall_);
    if (closed_) return;
    // Layout is brought up to date before routing, so hit-testing sees the current arrangement.
    if (layoutPosted_ || (content_ && content_->NeedsLayout())) RunLayout();
    auto keep = weak_from_this().lock();  // a handler may let go of the window
    input_.OnPointer(input);
    // Input is routed first, so the hovered element that TrackToolTip reads is already current.
    TrackToolTip(input);
}

void Window::onSurfaceKey(const KeyInput& input) {
    SurfaceCall call(inSurfaceCall_);
    if (closed_) return;
    if (layoutPosted_ || (content_ && content_->NeedsLayout())) RunLayout();
    auto keep = weak_from_this().lock();
    input_.OnKey(input);
}

void Window::onSurfaceActivation(WindowActivationState state) {
    SurfaceCall call(inSurfaceCall_);
    if (closed_) return;
    auto keep = weak_from_this().lock();
    // Input state and the tooltip are cleared before the Activated handlers run.
    if (state == WindowActivationState::Deactivated) {
        input_.OnDeactivated();
        CloseToolTip(true);
    }
    WindowActivatedEventArgs args(state);
    m_Activated.raise("Window Activated handler", keep, args);
    NotifyChanged();
}

void Window::onSurfaceGeometryChanged() {
    SurfaceCall call(inSurfaceCall_);
    // The layout is posted, not run here; painting runs it if it is still pending.
    PostLayout();
    InvalidateAll();
}

void Window::onSurfaceCloseRequested() {
    SurfaceCall call(inSurfaceCall_);
    auto keep = weak_from_this().lock();
    Close();
}

// --- IElementHost

void Window::OnLayoutNeeded() { PostLayout(); }

void Window::OnRenderInvalidated(const Rect& rectInRoot) {
    if (surface_) surface_->invalidate(rectInRoot);
    NotifyChanged();
}

bool Window::CapturePointer(UIElement& element, std::uint32_t pointerId) { return input_.Capture(element, pointerId); }

void Window::ReleasePointerCapture(UIElement& element, std::uint32_t pointerId) {
    input_.ReleaseCapture(element, pointerId);
}

bool Window::FocusElement(UIElement& element, FocusState state) { return input_.SetFocus(element, state); }

void Window::OnContentScrolled() {
    // After the input that scrolled has been routed (never inside its route).
    if (hoverRefreshPosted_ || closed_) return;
    hoverRefreshPosted_ = true;
    loop_->post([this, alive = std::weak_ptr<bool>(alive_)] {
        auto token = alive.lock();
        if (!token || !*token) return;
        // The flag is cleared before the refresh, so a scroll caused during RefreshHover can post
        // another one.
        hoverRefreshPosted_ = false;
        if (!closed_) input_.RefreshHover();
    });
}

void Window::OnElementRemoved(UIElement& element) {
    input_.OnElementRemoved(element);
    // Removing the owner or any of its ancestors closes the tooltip and forgets the owner.
    if (auto owner = tipOwner_.lock(); owner && (owner.get() == &element || element.IsAncestorOf(*owner))) {
        CloseToolTip(true);
    }
}

// ---------------------------------------------------------------------------
// OverlappedPresenter

std::shared_ptr<OverlappedPresenter> OverlappedPresenter::Create() { return std::make_shared<OverlappedPresenter>(); }

void OverlappedPresenter::IsResizable(bool value) {
    resizable_ = value;
    // Apply sends all three settings every time, not only the one that changed. It does nothing
    // until a SetPresenter has given this presenter an owner.
    Apply();
}

void OverlappedPresenter::IsAlwaysOnTop(bool value) {
    alwaysOnTop_ = value;
    Apply();
}

void OverlappedPresenter::SetBorderAndTitleBar(bool hasBorder, bool hasTitleBar) {
    border_ = hasBorder;
    titleBar_ = hasTitleBar;
    Apply();
}

void OverlappedPresenter::Apply() {
    auto owner = owner_.lock();
    if (!owner) return;
    // There is no surface once the AppWindow is detached, so the settings are only stored.
    if (IWindowSurface* surface = owner->SurfaceOrNull()) {
        surface->setResizable(resizable_);
        surface->setAlwaysOnTop(alwaysOnTop_);
        surface->setBorderAndTitleBar(border_, titleBar_);
    }
}

// ---------------------------------------------------------------------------
// AppWindow

AppWindow::AppWindow(Window& window, WindowId id) : window_(&window), id_(id) {
    if (IWindowSurface* surface = window.Surface()) {
        // Records the starting bounds, so they are there to report if the AppWindow is later
        // detached.
        lastBounds_ = surface->bounds();
        lastVisible_ = surface->isVisible();
    }
}

std::shared_ptr<AppWindow> AppWindow::GetFromWindowId(WindowId id) {
    auto window = Window::FromHandle(id.Value);
    return window ? window->AppWindow() : nullptr;
}

IWindowSurface* AppWindow::SurfaceOrNull() const { return window_ != nullptr ? window_->Surface() : nullptr; }

void AppWindow::Detach() {
    if (IWindowSurface* surface = SurfaceOrNull()) {
        // The bounds are captured before the window pointer is dropped. After this, Position and
        // Size report the last bounds.
        lastBounds_ = surface->bounds();
        lastVisible_ = false;
    }
    window_ = nullptr;
}

PointInt32 AppWindow::Position() const {
    RectInt32 bounds = SurfaceOrNull() ? SurfaceOrNull()->bounds() : lastBounds_;
    return PointInt32{bounds.X, bounds.Y};
}

SizeInt32 AppWindow::Size() const {
    RectInt32 bounds = SurfaceOrNull() ? SurfaceOrNull()->bounds() : lastBounds_;
    return SizeInt32{bounds.Width, bounds.Height};
}

void AppWindow::Move(PointInt32 position) {
    // Move keeps the current size, and Resize keeps the current position.
    SizeInt32 size = Size();
    MoveAndResize(RectInt32{position.X, position.Y, size.Width, size.Height});
}

void AppWindow::Resize(SizeInt32 size) {
    PointInt32 position = Position();
    MoveAndResize(RectInt32{position.X, position.Y, size.Width, size.Height});
}

void AppWindow::MoveAndResize(RectInt32 rect) {
    IWindowSurface* surface = SurfaceOrNull();
    if (surface == nullptr) return;
    // Negative sizes are clamped to 0. lastBounds_ then takes what the surface reports, not what
    // was requested.
    rect.Width = std::max(0, rect.Width);
    rect.Height = std::max(0, rect.Height);
    surface->moveAndResize(rect);
    lastBounds_ = surface->bounds();
    // The window posts a layout and repaints for its new size.
    window_->OnBoundsChangedByCode();
}

void AppWindow::Show() { Show(true); }

void AppWindow::Show(bool activateWindow) {
    if (IWindowSurface* surface = SurfaceOrNull()) {
        surface->show(activateWindow);
        window_->NotifyChanged();
    }
}

void AppWindow::Hide() {
    if (IWindowSurface* surface = SurfaceOrNull()) {
        surface->hide();
        window_->NotifyChanged();
    }
}

bool AppWindow::IsVisible() const {
    IWindowSurface* surface = SurfaceOrNull();
    return surface != nullptr ? surface->isVisible() : false;
}

void AppWindow::SetPresenter(std::shared_ptr<AppWindowPresenter> presenter) {
    // A null presenter is replaced by a new OverlappedPresenter.
    if (!presenter) presenter = OverlappedPresenter::Create();
    presenter_ = std::move(presenter);
    if (auto overlapped = std::dynamic_pointer_cast<OverlappedPresenter>(presenter_)) {
        // shared_from_this requires this AppWindow to be owned by a shared_ptr, so SetPresenter
        // cannot run in its constructor. Window::AppWindow calls it only after make_shared.
        overlapped->owner_ = std::static_pointer_cast<AppWindow>(shared_from_this());
        overlapped->Apply();
    }
}

void AppWindow::IsToolWindow(bool value) {
    toolWindow_ = value;
    if (IWindowSurface* surface = SurfaceOrNull()) surface->setToolWindow(value);
}

// A detached AppWindow has no title and returns an empty string.
hstring AppWindow::Title() const { return window_ != nullptr ? window_->Title() : hstring(); }

void AppWindow::Title(const hstring& title) {
    if (window_ != nullptr) window_->Title(title);
}

}  // namespace xui
