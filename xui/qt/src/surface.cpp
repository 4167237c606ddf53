#include "surface.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <limits>

#include "display_loss.h"
#include "painter_context.h"
#include "shell.h"
#include "text_engine.h"
#include "window_state_x11.h"
#include "xui/event.h"
#include "xui/scrolling.h"

namespace xui::qt {

namespace {

PointerButton ButtonFromQt(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton: return PointerButton::Left;
        case Qt::RightButton: return PointerButton::Right;
        case Qt::MiddleButton: return PointerButton::Middle;
        case Qt::BackButton: return PointerButton::XButton1;
        case Qt::ForwardButton: return PointerButton::XButton2;
        default: return PointerButton::None;
    }
}

std::uint32_t ButtonsFromQt(Qt::MouseButtons buttons) {
    std::uint32_t bits = 0;
    if (buttons & Qt::LeftButton) bits |= kPointerLeft;
    if (buttons & Qt::RightButton) bits |= kPointerRight;
    if (buttons & Qt::MiddleButton) bits |= kPointerMiddle;
    if (buttons & Qt::BackButton) bits |= kPointerXButton1;
    if (buttons & Qt::ForwardButton) bits |= kPointerXButton2;
    return bits;
}

std::uint32_t ModifiersFromQt(Qt::KeyboardModifiers modifiers) {
    std::uint32_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= kModifierShift;
    if (modifiers & Qt::ControlModifier) bits |= kModifierControl;
    if (modifiers & Qt::AltModifier) bits |= kModifierMenu;
    return bits;
}

bool IsX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

std::int32_t VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return 96 + (key - Qt::Key_0);  // NumPad0..9
        switch (key) {
            case Qt::Key_Asterisk: return 106;
            case Qt::Key_Plus: return 107;
            case Qt::Key_Minus: return 109;
            case Qt::Key_Period: return 110;
            case Qt::Key_Slash: return 111;
            default: break;
        }
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 48 + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 65 + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Tab: return 9;
        case Qt::Key_Backtab: return 9;
        case Qt::Key_Clear: return 12;
        case Qt::Key_Return: return 13;
        case Qt::Key_Enter: return 13;
        case Qt::Key_Shift: return 16;
        case Qt::Key_Control: return 17;
        case Qt::Key_Alt: return 18;
        case Qt::Key_Pause: return 19;
        case Qt::Key_CapsLock: return 20;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Space: return 32;
        case Qt::Key_PageUp: return 33;
        case Qt::Key_PageDown: return 34;
        case Qt::Key_End: return 35;
        case Qt::Key_Home: return 36;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        case Qt::Key_Print: return 44;
        case Qt::Key_Insert: return 45;
        case Qt::Key_Delete: return 46;
        case Qt::Key_Help: return 47;
        case Qt::Key_Meta: return 91;
        case Qt::Key_Menu: return 93;
        case Qt::Key_Back: return 166;
        case Qt::Key_Forward: return 167;
        case Qt::Key_Refresh: return 168;
        case Qt::Key_VolumeMute: return 173;
        case Qt::Key_VolumeDown: return 174;
        case Qt::Key_VolumeUp: return 175;
        case Qt::Key_MediaNext: return 176;
        case Qt::Key_MediaPrevious: return 177;
        case Qt::Key_MediaStop: return 178;
        case Qt::Key_MediaPlay: return 179;
        case Qt::Key_Semicolon: return 186;
        case Qt::Key_Plus: return 187;
        case Qt::Key_Equal: return 187;
        case Qt::Key_Comma: return 188;
        case Qt::Key_Minus: return 189;
        case Qt::Key_Period: return 190;
        case Qt::Key_Slash: return 191;
        case Qt::Key_QuoteLeft: return 192;
        case Qt::Key_BracketLeft: return 219;
        case Qt::Key_Backslash: return 220;
        case Qt::Key_BracketRight: return 221;
        case Qt::Key_Apostrophe: return 222;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// SurfaceWidget

SurfaceWidget::SurfaceWidget(QtSurface& owner) : owner_(owner) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void SurfaceWidget::setRoundedCorners(bool rounded) {
    if (rounded_ == rounded) return;
    rounded_ = rounded;
    updateMask();
    update();
}

void SurfaceWidget::updateMask() {
    // Without a compositor an X11 window cannot be see-through: its corners
    // are cut with a mask instead.
    const bool mask = rounded_ && IsX11() && !X11CompositorRunning().value_or(true);
    if (!mask || width() <= 0 || height() <= 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kWindowCornerRadius, kWindowCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

bool SurfaceWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) owner_.mapped();
    return QWidget::eventFilter(watched, event);
}

void SurfaceWidget::paintEvent(QPaintEvent* event) {
    ++paints_;
    lastPainted_ = event->region();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRegion(event->region());
    if (rounded_) {
        QPainterPath window;
        window.addRoundedRect(QRectF(rect()), kWindowCornerRadius, kWindowCornerRadius);
        painter.setClipPath(window, Qt::IntersectClip);
    }
    const QRect dirty = event->region().boundingRect();
    QPainterContext context(painter, owner_.engine());
    InvokeGuarded("window paint", [&] {
        owner_.client().onSurfacePaint(context, Rect(dirty.x(), dirty.y(), dirty.width(), dirty.height()));
    });
}

void SurfaceWidget::pointer(QMouseEvent* event, PointerInput::Kind kind) {
    PointerInput input;
    input.kind = kind;
    input.x = event->position().x();
    input.y = event->position().y();
    input.button = kind == PointerInput::Kind::Moved ? PointerButton::None : ButtonFromQt(event->button());
    input.buttons = ButtonsFromQt(event->buttons());
    event->accept();
    owner_.report([&owner = owner_, input] { owner.client().onSurfacePointer(input); });
}

void SurfaceWidget::mousePressEvent(QMouseEvent* event) { pointer(event, PointerInput::Kind::Pressed); }
// The second press of a double click is a press like the first.
void SurfaceWidget::mouseDoubleClickEvent(QMouseEvent* event) { pointer(event, PointerInput::Kind::Pressed); }
void SurfaceWidget::mouseMoveEvent(QMouseEvent* event) { pointer(event, PointerInput::Kind::Moved); }
void SurfaceWidget::mouseReleaseEvent(QMouseEvent* event) { pointer(event, PointerInput::Kind::Released); }

void SurfaceWidget::leaveEvent(QEvent* event) {
    PointerInput input;
    input.kind = PointerInput::Kind::Left;
    input.x = -1;
    input.y = -1;
    input.buttons = ButtonsFromQt(QGuiApplication::mouseButtons());
    event->accept();
    owner_.report([&owner = owner_, input] { owner.client().onSurfacePointer(input); });
}

void SurfaceWidget::wheelEvent(QWheelEvent* event) {
    // A touchpad that reports the pixels it scrolled (smooth scrolling) is
    // taken at its pixels: as the fraction of a notch that scrolls as far.
    // Wheels, and touchpads that report fractions of a notch, come as they are.
    const QPoint pixels = event->pixelDelta();
    const int delta = !pixels.isNull()
                          ? static_cast<int>(std::lround(pixels.y() * 120.0 / ScrollViewer::kWheelNotchPixels))
                          : event->angleDelta().y();
    if (delta == 0) return;  // horizontal wheels have no use in the layer
    PointerInput input;
    input.kind = PointerInput::Kind::Wheel;
    input.x = event->position().x();
    input.y = event->position().y();
    input.buttons = ButtonsFromQt(event->buttons());
    input.wheelDelta = delta;
    event->accept();
    owner_.report([&owner = owner_, input] { owner.client().onSurfacePointer(input); });
}

void SurfaceWidget::keyPressEvent(QKeyEvent* event) {
    const std::int32_t key = VirtualKeyFromQt(event->key(), event->modifiers());
    if (key == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    KeyInput input;
    input.key = key;
    input.modifiers = ModifiersFromQt(event->modifiers());
    input.repeat = event->isAutoRepeat();
    event->accept();
    owner_.report([&owner = owner_, input] { owner.client().onSurfaceKey(input); });
}

void SurfaceWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) owner_.activationChanged(isActiveWindow());
    QWidget::changeEvent(event);
}

bool SurfaceWidget::event(QEvent* event) {
    // On another screen the scale may differ: the window lays out again.
    if (event->type() == QEvent::ScreenChangeInternal) {
        owner_.report([&owner = owner_] { owner.client().onSurfaceGeometryChanged(); });
    }
    return QWidget::event(event);
}

void SurfaceWidget::closeEvent(QCloseEvent* event) {
    // The window decides whether it closes.
    event->ignore();
    owner_.report([&owner = owner_] { owner.client().onSurfaceCloseRequested(); });
}

void SurfaceWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (owner_.insideOwnCall() || !isVisible() || !owner_.learnGeometry(geometry())) return;
    owner_.report([&owner = owner_] { owner.client().onSurfaceGeometryChanged(); });
}

void SurfaceWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
    if (owner_.insideOwnCall() || !isVisible() || !owner_.learnGeometry(geometry())) return;
    owner_.report([&owner = owner_] { owner.client().onSurfaceGeometryChanged(); });
}

// ---------------------------------------------------------------------------
// QtSurface

// Marks a call of the window on this surface: what Qt reports meanwhile is
// told to the window afterwards.
class QtSurface::OwnCall {
public:
    explicit OwnCall(QtSurface& surface) : surface_(surface) { ++surface_.ownCalls_; }
    ~OwnCall() { --surface_.ownCalls_; }

private:
    QtSurface& surface_;
};

QtSurface::QtSurface(ISurfaceClient& client, QtTextEngine& engine, std::shared_ptr<IUiLoop> loop)
    : client_(client), engine_(engine), loop_(std::move(loop)) {
    OwnCall call(*this);
    widget_ = new SurfaceWidget(*this);
    applyFlags();
    // The native window is made a moment after start, while the program is
    // idle: the first show then only maps it.
    loop_->startTimer(kPrepareDelay, [alive = std::weak_ptr<bool>(alive_), this] {
        auto token = alive.lock();
        if (!token || !*token || DisplayLost() || widget_->isVisible()) return;
        (void)widget_->winId();
    });
}

QtSurface::~QtSurface() {
    *alive_ = false;
    // Without its display a native window cannot be destroyed; the process is
    // on its way out then.
    if (!DisplayLost()) delete widget_;
}

void QtSurface::report(std::function<void()> event) {
    if (ownCalls_ == 0) {
        event();
        return;
    }
    loop_->post([alive = std::weak_ptr<bool>(alive_), event = std::move(event)] {
        auto token = alive.lock();
        if (token && *token) event();
    });
}

void QtSurface::beforeMap() {
    // A tool window has no taskbar button and no pager entry; the window
    // manager reads that when the window is mapped, and is asked again for
    // what it may have lost on the way (see mapped).
    SetSkipTaskbarAndPager(*widget_, tool_);
    if (QWindow* handle = widget_->windowHandle()) {
        handle->installEventFilter(widget_);
        checkStatesWhenMapped_ = true;
    }
}

void QtSurface::mapped() {
    if (!checkStatesWhenMapped_ || DisplayLost()) return;
    checkStatesWhenMapped_ = false;
    AskForMissingStates(*widget_, tool_, onTop_);
}

void QtSurface::keepActivation() {
    // The display gives the focus straight back to a window hidden and shown
    // within one turn of the loop, and says nothing of it; Qt's widgets
    // forgot their active window at the hide and learn it again here, so
    // that the next real loss of the focus is told.
    if (QGuiApplication::focusWindow() != widget_->windowHandle()) return;
    active_ = true;
    QApplication::setActiveWindow(widget_);
}

void QtSurface::activationChanged(bool active) {
    if (active == active_) return;
    active_ = active;
    if (active) {
        widget_->setFocus(Qt::ActiveWindowFocusReason);
        report([this] { client_.onSurfaceActivation(WindowActivationState::CodeActivated); });
        return;
    }
    // Told now, or after the window's own call during which it came (hiding
    // the active window takes the activation away), unless the window is
    // shown again by then: a hide and a show at once (the icon's second
    // click) must not end with the window hidden by the hide's late word.
    report([this, shows = shows_] {
        if (shows == shows_) client_.onSurfaceActivation(WindowActivationState::Deactivated);
    });
}

void QtSurface::setTitle(const hstring& title) {
    if (DisplayLost()) return;
    OwnCall call(*this);
    widget_->setWindowTitle(ToQString(title));
}

void QtSurface::show(bool activate) {
    if (DisplayLost()) {
        lostVisible_ = true;
        return;
    }
    OwnCall call(*this);
    ++shows_;
    if (!widget_->isVisible()) beforeMap();
    widget_->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    widget_->show();
    if (activate) {
        widget_->raise();
        widget_->activateWindow();
    }
    // A hide and a show within one turn: to the activation, nothing.
    if (hiddenWhileActive_ && activate) keepActivation();
    hiddenWhileActive_ = false;
}

void QtSurface::hide() {
    if (DisplayLost()) {
        lostVisible_ = false;
        return;
    }
    OwnCall call(*this);
    const bool wasActive = active_;
    widget_->hide();
    // Hidden, it is no longer active, whenever the desktop says so.
    activationChanged(false);
    if (!wasActive) return;
    // Until the loop turns, a show takes the hide back (see show).
    hiddenWhileActive_ = true;
    loop_->post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto token = alive.lock(); token && *token) hiddenWhileActive_ = false;
    });
}

bool QtSurface::isVisible() const {
    // Without a display the window keeps the state its owner gave it last.
    if (DisplayLost()) return lostVisible_.value_or(widget_->isVisible());
    return widget_->isVisible();
}

void QtSurface::activate() {
    if (DisplayLost()) return;
    OwnCall call(*this);
    if (!widget_->isVisible()) return;
    widget_->raise();
    widget_->activateWindow();
}

RectInt32 QtSurface::bounds() const {
    const QRect logical = widget_->geometry();
    QScreen* screen = widget_->screen();
    const QRect physical = screen != nullptr ? ToPhysical(*screen, logical) : logical;
    return {physical.x(), physical.y(), physical.width(), physical.height()};
}

void QtSurface::moveAndResize(const RectInt32& bounds) {
    if (DisplayLost()) return;
    OwnCall call(*this);
    const QRect physical(bounds.X, bounds.Y, std::max(0, bounds.Width), std::max(0, bounds.Height));
    QScreen* screen = ScreenAtPhysical(physical.topLeft());
    const QRect logical = screen != nullptr ? ToLogical(*screen, physical) : physical;
    known_ = logical;
    if (!resizable_) widget_->setFixedSize(logical.size());
    widget_->setGeometry(logical);
}

bool QtSurface::learnGeometry(const QRect& geometry) {
    if (geometry == known_) return false;
    known_ = geometry;
    return true;
}

double QtSurface::scale() const {
    const double ratio = widget_->devicePixelRatioF();
    return ratio > 0 && std::isfinite(ratio) ? ratio : 1.0;
}

void QtSurface::setResizable(bool resizable) {
    if (DisplayLost()) return;
    OwnCall call(*this);
    resizable_ = resizable;
    if (resizable) {
        widget_->setMinimumSize(0, 0);
        widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        widget_->setFixedSize(widget_->size());
    }
}

void QtSurface::setAlwaysOnTop(bool onTop) {
    if (onTop_ == onTop) return;
    onTop_ = onTop;
    applyFlags();
}

void QtSurface::setBorderAndTitleBar(bool hasBorder, bool hasTitleBar) {
    if (border_ == hasBorder && titleBar_ == hasTitleBar) return;
    border_ = hasBorder;
    titleBar_ = hasTitleBar;
    applyFlags();
}

void QtSurface::setToolWindow(bool toolWindow) {
    if (tool_ == toolWindow) return;
    tool_ = toolWindow;
    applyFlags();
}

void QtSurface::applyFlags() {
    if (DisplayLost()) return;
    OwnCall call(*this);
    Qt::WindowFlags flags = tool_ ? Qt::Tool : Qt::Window;
    if (!border_ && !titleBar_) {
        flags |= Qt::FramelessWindowHint;
    } else if (!titleBar_) {
        flags |= Qt::CustomizeWindowHint;
    }
    if (onTop_) flags |= Qt::WindowStaysOnTopHint;
    if (widget_->windowFlags() == flags) return;
    // Changing the flags of a shown window hides it; it comes back as it was.
    const bool visible = widget_->isVisible();
    const bool wasActive = active_;
    const QRect geometry = widget_->geometry();
    widget_->setWindowFlags(flags);
    widget_->setRoundedCorners(!border_ && !titleBar_);
    if (visible) {
        // Shown again: what the hide did to the activation is not told.
        ++shows_;
        widget_->setGeometry(geometry);
        beforeMap();
        widget_->setAttribute(Qt::WA_ShowWithoutActivating, !wasActive);
        widget_->show();
        if (wasActive) keepActivation();
    }
}

void QtSurface::invalidate(const Rect& area) {
    if (area.IsEmpty() || DisplayLost()) return;
    const double limit = 1e6;
    const QRectF bounded(std::clamp(area.X, -limit, limit), std::clamp(area.Y, -limit, limit),
                         std::clamp(area.Width, 0.0, limit), std::clamp(area.Height, 0.0, limit));
    widget_->update(bounded.toAlignedRect());
}

}  // namespace xui::qt
