#pragma once

// A window surface: one frameless top-level QWidget per window of the layer.
// It paints the window's tree through a QPainter, feeds pointer, wheel, key,
// activation and close events back to the window, and takes positions and
// sizes in physical pixels.

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "xui/backend.h"

namespace xui::qt {

class QtTextEngine;
class QtSurface;

// Corner radius of a frameless window (device-independent pixels).
inline constexpr double kWindowCornerRadius = 8.0;

// Maps a Qt key to the platform's virtual-key number; 0 for keys the layer
// has no number for.
std::int32_t VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers);

class SurfaceWidget final : public QWidget {
    Q_OBJECT
public:
    SurfaceWidget(QtSurface& owner);

    // What the last paint covered (for tests and the benchmark).
    const QRegion& lastPaintedRegion() const { return lastPainted_; }
    std::uint64_t paintCount() const { return paints_; }
    void setRoundedCorners(bool rounded);
    bool roundedCorners() const { return rounded_; }

protected:
    // The native window's exposure: the window is on the screen.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void pointer(QMouseEvent* event, PointerInput::Kind kind);
    void updateMask();

    QtSurface& owner_;
    QRegion lastPainted_;
    std::uint64_t paints_ = 0;
    bool rounded_ = false;
};

class QtSurface final : public IWindowSurface {
public:
    // How long after its making a hidden window gets its native window.
    static constexpr LoopTime kPrepareDelay{1000};

    QtSurface(ISurfaceClient& client, QtTextEngine& engine, std::shared_ptr<IUiLoop> loop);
    ~QtSurface() override;

    void setTitle(const hstring& title) override;
    void show(bool activate) override;
    void hide() override;
    bool isVisible() const override;
    void activate() override;
    RectInt32 bounds() const override;
    void moveAndResize(const RectInt32& bounds) override;
    double scale() const override;
    void setResizable(bool resizable) override;
    void setAlwaysOnTop(bool onTop) override;
    void setBorderAndTitleBar(bool hasBorder, bool hasTitleBar) override;
    void setToolWindow(bool toolWindow) override;
    void invalidate(const Rect& area) override;

    SurfaceWidget& widget() { return *widget_; }
    ISurfaceClient& client() { return client_; }
    QtTextEngine& engine() { return engine_; }

    // Tells the window, now or, while one of the window's own calls on this
    // surface runs, right after it through the loop.
    void report(std::function<void()> event);
    bool insideOwnCall() const { return ownCalls_ > 0; }
    // Whether `geometry` (logical) is news to the window: neither what it
    // set last nor what it was told last. A window manager that moves the
    // window away and then to where the window asked for is told both
    // times; the window's own moves are never told back to it.
    bool learnGeometry(const QRect& geometry);
    void activationChanged(bool active);
    // The window came on the screen (a window manager has taken it in).
    void mapped();

private:
    class OwnCall;
    void applyFlags();
    // Before the window is mapped: the states a window manager reads then.
    void beforeMap();
    void keepActivation();

    ISurfaceClient& client_;
    QtTextEngine& engine_;
    std::shared_ptr<IUiLoop> loop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    SurfaceWidget* widget_ = nullptr;
    // The geometry the window set or was told last (logical).
    QRect known_;
    int ownCalls_ = 0;
    bool resizable_ = true;
    bool onTop_ = false;
    bool border_ = true;
    bool titleBar_ = true;
    bool tool_ = false;
    bool active_ = false;
    // How many times the window asked to be shown.
    std::uint64_t shows_ = 0;
    // Set by hiding the active window, until the loop turns.
    bool hiddenWhileActive_ = false;
    // Set by a show that maps the window, until it is on the screen.
    bool checkStatesWhenMapped_ = false;
    // What show and hide asked for since the display went away.
    std::optional<bool> lostVisible_;
};

}  // namespace xui::qt
