#include <algorithm>

#include "utils/log.h"
#include "xui/headless.h"
#include "xui/window.h"

namespace xui::headless {

// ---------------------------------------------------------------------------
// FakeSurface

FakeSurface::FakeSurface(const std::shared_ptr<HeadlessBackend>& backend, ISurfaceClient& client)
    : backend_(backend), loop_(backend->loop_), shell_(backend->shell_), client_(client), bounds_{0, 0, 800, 600} {}

// Clearing the flag first turns any activation job still queued by setActive or hide into a no-op,
// since those jobs capture this; the backend then drops the raw pointer so activate and
// activeSurface never reach a destroyed surface.
FakeSurface::~FakeSurface() {
    *alive_ = false;
    if (auto backend = backend_.lock()) backend->forget(this);
}

void FakeSurface::setTitle(const hstring& title) { title_ = title; }

void FakeSurface::setActive(bool active, WindowActivationState how) {
    // No change posts nothing, so activating an already active surface sends no second notice.
    if (active_ == active) return;
    active_ = active;
    // Reported after the call that caused it, as a desktop does.
    std::weak_ptr<bool> alive = alive_;
    // The job holds only a weak copy of alive_ and needs both the flag object and a true value
    // before it touches client_.
    loop_->post([this, alive, how] {
        if (auto token = alive.lock(); token && *token) client_.onSurfaceActivation(how);
    });
}

void FakeSurface::show(bool activate) {
    // shows_ also acts as a generation number that hide's posted job compares against.
    ++shows_;
    visible_ = true;
    if (activate) this->activate();
}

void FakeSurface::hide() {
    ++hides_;
    visible_ = false;
    if (!active_) return;
    // Hiding takes the activation away. The window is told after the call,
    // as a desktop does, unless it is shown again before that: the word then
    // belongs to a hide that no longer holds (the icon's second click hides
    // and shows at once).
    active_ = false;
    std::weak_ptr<bool> alive = alive_;
    // Example: a hide with shows_ at 3 posts a job carrying 3; if show runs before the loop does,
    // shows_ becomes 4 and the job stays silent.
    loop_->post([this, alive, shows = shows_] {
        if (auto token = alive.lock(); token && *token && shows == shows_) {
            client_.onSurfaceActivation(WindowActivationState::Deactivated);
        }
    });
}

void FakeSurface::activate() {
    // A hidden surface is never activated. Otherwise every other surface of the same backend is
    // deactivated first, each posting its own Deactivated notice, and then CodeActivated is posted
    // for this one.
    if (!visible_) return;
    if (auto backend = backend_.lock()) {
        for (FakeSurface* other : backend->surfaces_) {
            if (other != this) other->setActive(false, WindowActivationState::Deactivated);
        }
    }
    setActive(true, WindowActivationState::CodeActivated);
}

void FakeSurface::moveAndResize(const RectInt32& bounds) {
    ++moves_;
    bounds_ = bounds;
}

// Scale is the shell's DPI over 96, so 144 dpi gives 1.5.
double FakeSurface::scale() const { return shell_->dpi() / 96.0; }

void FakeSurface::invalidate(const Rect& area) { invalidated_.push_back(area); }

// Returns the areas collected since the last call and leaves the list empty.
std::vector<Rect> FakeSurface::takeInvalidated() { return std::exchange(invalidated_, {}); }

void FakeSurface::sendPointer(const PointerInput& input) { client_.onSurfacePointer(input); }

void FakeSurface::sendKey(const KeyInput& input) { client_.onSurfaceKey(input); }

// Unlike setActive, the state changes and the client hears at once, with no loop and no alive
// check; any state other than Deactivated counts as active.
void FakeSurface::sendActivation(WindowActivationState state) {
    active_ = state != WindowActivationState::Deactivated;
    client_.onSurfaceActivation(state);
}

void FakeSurface::sendCloseRequest() { client_.onSurfaceCloseRequested(); }

// A move by the desktop tells the client synchronously, whereas moveAndResize only stores the
// bounds and counts the call.
void FakeSurface::moveByDesktop(const RectInt32& bounds) {
    bounds_ = bounds;
    client_.onSurfaceGeometryChanged();
}

// The client gets its size in scaled units: 800x600 pixel bounds at scale 1.5 give a 533.3 by 400
// rect.
void FakeSurface::paint(DrawingContext& context) {
    double s = scale();
    client_.onSurfacePaint(context, Rect(0, 0, bounds_.Width / s, bounds_.Height / s));
}

// ---------------------------------------------------------------------------
// HeadlessBackend

HeadlessBackend::HeadlessBackend()
    : loop_(std::make_shared<HeadlessLoop>()),
      shell_(std::make_shared<FakeShell>()),
      host_(std::make_shared<FakeNotifyIconHost>(loop_)) {}

// Closing the loop drops the jobs and timers still queued.
HeadlessBackend::~HeadlessBackend() { loop_->close(); }

// FakeSurface keeps a weak_ptr to the backend, so the backend must itself be owned by a
// shared_ptr; otherwise weak_from_this yields nothing and the call throws. The returned unique_ptr
// owns the surface, while surfaces_ holds only its address until the destructor calls forget.
std::unique_ptr<IWindowSurface> HeadlessBackend::createSurface(ISurfaceClient& client) {
    auto self = weak_from_this().lock();
    if (!self) throw hresult_illegal_method_call(u"A headless backend is held by a shared_ptr.");
    auto surface = std::make_unique<FakeSurface>(self, client);
    surfaces_.push_back(surface.get());
    return surface;
}

void HeadlessBackend::forget(FakeSurface* surface) {
    // Removes every copy of the pointer; an unknown pointer leaves the list as it was.
    surfaces_.erase(std::remove(surfaces_.begin(), surfaces_.end(), surface), surfaces_.end());
}

void HeadlessBackend::setSystemTheme(ApplicationTheme theme) {
    theme_ = theme;
    NotifySystemThemeChanged();
}

FakeSurface* HeadlessBackend::surfaceOf(const Window& window) {
    // Null when the window has no surface or its surface is not a FakeSurface.
    return dynamic_cast<FakeSurface*>(window.Surface());
}

FakeSurface* HeadlessBackend::activeSurface() const {
    // Gives the first active surface in creation order, or null; sendActivation can leave more
    // than one marked active.
    for (FakeSurface* surface : surfaces_) {
        if (surface->isActive()) return surface;
    }
    return nullptr;
}

FakeSurface& HeadlessBackend::require(Window& window) {
    FakeSurface* surface = surfaceOf(window);
    if (surface == nullptr) throw hresult_illegal_method_call(u"The window has no headless surface (closed?).");
    return *surface;
}

namespace {

// Maps a button to its bit in the held-button mask; None and any unlisted value give 0, which
// leaves heldButtons_ unchanged.
std::uint32_t BitOf(PointerButton button) {
    switch (button) {
    case PointerButton::Left: return kPointerLeft;
    case PointerButton::Right: return kPointerRight;
    case PointerButton::Middle: return kPointerMiddle;
    case PointerButton::XButton1: return kPointerXButton1;
    case PointerButton::XButton2: return kPointerXButton2;
    case PointerButton::None: break;
    }
    return 0;
}

}  // namespace

void HeadlessBackend::pointerDown(Window& window, Point at, PointerButton button) {
    FakeSurface& surface = require(window);
    // The bit is set before sending, so the Pressed input's mask already includes this button;
    // pointerUp clears it first, so Released reports the mask without it.
    heldButtons_ |= BitOf(button);
    PointerInput input;
    input.kind = PointerInput::Kind::Pressed;
    input.x = at.X;
    input.y = at.Y;
    input.button = button;
    input.buttons = heldButtons_;
    surface.sendPointer(input);
    // Running the loop here makes the effects of posted jobs visible when the call returns.
    runUntilIdle();
}

void HeadlessBackend::pointerMove(Window& window, Point to) {
    FakeSurface& surface = require(window);
    PointerInput input;
    input.kind = PointerInput::Kind::Moved;
    input.x = to.X;
    input.y = to.Y;
    input.buttons = heldButtons_;
    surface.sendPointer(input);
    runUntilIdle();
}

void HeadlessBackend::pointerUp(Window& window, Point at, PointerButton button) {
    FakeSurface& surface = require(window);
    heldButtons_ &= ~BitOf(button);
    PointerInput input;
    input.kind = PointerInput::Kind::Released;
    input.x = at.X;
    input.y = at.Y;
    input.button = button;
    input.buttons = heldButtons_;
    surface.sendPointer(input);
    runUntilIdle();
}

void HeadlessBackend::click(Window& window, Point at, PointerButton button) {
    pointerDown(window, at, button);
    // The release is skipped if the press closed the window, since require would then throw.
    if (surfaceOf(window) != nullptr) pointerUp(window, at, button);
}

// Steps below 1 count as 1. Example: from (0,0) to (10,20) in 2 steps moves to (5,10), then
// (10,20), then releases at (10,20). Moves and release stop once the window has lost its surface.
void HeadlessBackend::drag(Window& window, Point from, Point to, int steps) {
    pointerDown(window, from, PointerButton::Left);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps && surfaceOf(window) != nullptr; ++i) {
        double f = static_cast<double>(i) / steps;
        pointerMove(window, Point{from.X + (to.X - from.X) * f, from.Y + (to.Y - from.Y) * f});
    }
    if (surfaceOf(window) != nullptr) pointerUp(window, to, PointerButton::Left);
}

void HeadlessBackend::wheel(Window& window, Point at, std::int32_t delta) {
    FakeSurface& surface = require(window);
    PointerInput input;
    input.kind = PointerInput::Kind::Wheel;
    input.x = at.X;
    input.y = at.Y;
    // Buttons still held from an earlier pointerDown stay in the mask during a wheel.
    input.buttons = heldButtons_;
    input.wheelDelta = delta;
    surface.sendPointer(input);
    runUntilIdle();
}

void HeadlessBackend::keyDown(Window& window, std::int32_t key, std::uint32_t modifiers) {
    FakeSurface& surface = require(window);
    KeyInput input;
    input.key = key;
    input.modifiers = modifiers;
    // Only key and modifiers are set; the other KeyInput fields keep their defaults.
    surface.sendKey(input);
    runUntilIdle();
}

// ---------------------------------------------------------------------------
// HeadlessSession

HeadlessSession::HeadlessSession() : backend_(std::make_shared<HeadlessBackend>()) { InstallBackend(backend_); }

// The backend is uninstalled first; closing the loop then drops queued work even if something else
// still holds the backend.
HeadlessSession::~HeadlessSession() {
    UninstallBackend();
    backend_->headlessLoop().close();
}

}  // namespace xui::headless
