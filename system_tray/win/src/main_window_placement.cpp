// The window's size, position, showing and hiding, the two watchers that hide
// it when it loses the focus, and its backdrop.
//
// Placement: the window is 350 device-independent pixels wide and as tall as
// its content, against the panel (window_placement.h does the arithmetic over
// the shell's answers). Hiding: the window goes when it is deactivated, and a
// 500 ms timer started by every show also hides it once another process owns
// the foreground window (for a loss of focus the desktop never reports).
// Backdrop (backdrop.h): the desktop's acrylic where there is one, else a
// capture of the screen, taken while the window is hidden and shown behind
// the content where it lines up with the desktop.

#include <cmath>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "quor/system_tray/backdrop.h"
#include "quor/system_tray/main_window.h"
#include "quor/system_tray/tray_icon.h"
#include "quor/system_tray/window_placement.h"
#include "utils/log.h"
#include "xui/backend.h"
#include "xui/media.h"

namespace quor::system_tray {

// The backdrop's platform objects.
struct MainWindow::Backdrop {
    std::shared_ptr<BackdropServices> services;
    std::shared_ptr<SystemBackdropConfiguration> configuration;
    std::shared_ptr<DesktopAcrylicController> controller;
    std::shared_ptr<AccessibilitySettings> accessibility;
};

namespace {

std::shared_ptr<xui::IShell> CurrentShell() {
    auto backend = xui::CurrentBackend();
    return backend ? backend->shell() : nullptr;
}

// Hides the native window itself (the app window may be gone); a hidden one
// is left alone.
void HideNativeWindow(xui::Window& window) {
    if (xui::IWindowSurface* surface = window.Surface(); surface != nullptr && surface->isVisible()) surface->hide();
}

// Physical pixels per device-independent pixel of the window, 1 when the
// window cannot tell.
double ScaleOf(const xui::Window& window) {
    const double scale = window.RasterizationScale();
    return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

// Lets the desktop's acrylic show through the tint of the root panel.
void ClearTint(const std::shared_ptr<xui::Panel>& panel) {
    if (!panel) return;
    if (auto brush = panel->Background()) brush->Opacity(0.0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Size and position

void MainWindow::setDesiredSize(std::int32_t width, std::int32_t height) {
    if (!appWindow_) return;
    // Only while hidden (or never shown) does the screen show the desktop
    // the window is about to cover. A stored height of 1 or less says the
    // window was hidden by this code, but the window may have been shown by
    // other means since (the tray icon's activation shows it before it is
    // placed): a capture then would put the window into its own backdrop,
    // so the last capture stays.
    if (desiredRect_.Height <= 1 && !appWindow_->IsVisible()) setFallbackAcrylic();

    auto shell = CurrentShell();
    if (!shell) return;
    WindowPlacement placement{dpiScale_, desiredRect_};
    const PlacementAction action =
        ComputePlacement(placement, width, height, *shell, appWindow_->Position(), appWindow_->Size());
    dpiScale_ = placement.dpiScale;
    desiredRect_ = placement.desired;
    if (action == PlacementAction::None) return;

    // Lines the capture up with the desktop behind the window (in every
    // mode). The rectangle is in physical pixels, the margin in the
    // window's device-independent ones.
    if (fallbackImage_) {
        const xui::Thickness margin = FallbackImageMargin(desiredRect_);
        const double scale = ScaleOf(*this);
        fallbackImage_->Margin(xui::Thickness{margin.Left / scale, margin.Top / scale, 0.0, 0.0});
    }

    if (action == PlacementAction::MoveAndResize) {
        appWindow_->MoveAndResize(desiredRect_);
        QUOR_LOG_INFO("Set window size to [X=%d, Y=%d, Width=%d, Height=%d]", desiredRect_.X, desiredRect_.Y,
                      desiredRect_.Width, desiredRect_.Height);
    } else {
        appWindow_->Hide();
        HideNativeWindow(*this);
        // The shown flag stays set: content that grows again brings the
        // window back.
        QUOR_LOG_INFO("Window hidden because size is too small.");
    }
}

void MainWindow::resizeToContent() {
    QUOR_LOG_INFO("Resizing window to content.");
    auto shell = CurrentShell();
    if (!contentGrid_ || !shell) return;
    // At its full height: the window takes the content's height up to half
    // the screen (setDesiredSize caps it) and a taller view scrolls inside
    // it, so the content must keep its whole height. A measure cut at the
    // cap would lay the content out cut, and its scroller would have nothing
    // below the cut to show.
    xui::Size available = ContentMeasureSize(*shell);
    available.Height = xui::kInfinity;
    contentGrid_->Measure(available);
    // While hidden the content is only measured: the next show places it.
    if (!shown_) return;
    const xui::Size desired = contentGrid_->DesiredSize();
    setDesiredSize(TruncateToInt32(desired.Width), TruncateToInt32(desired.Height));
}

void MainWindow::setContent(const std::shared_ptr<xui::UIElement>& content) { setContent(content, std::string()); }

void MainWindow::setContent(const std::shared_ptr<xui::UIElement>& content, const std::string& viewName) {
    // Another view starts at its top; the same one, refreshed or rebuilt,
    // stays where the user scrolled it (clamped to its new height).
    const bool sameView =
        content && (content == shownContent_.lock() || (!viewName.empty() && viewName == shownViewName_));
    shownContent_ = content;
    shownViewName_ = content ? viewName : std::string();
    if (!sameView) {
        if (auto scroller = viewScroller()) scroller->ChangeView(std::nullopt, 0.0, std::nullopt);
    }
    if (contentGrid_) {
        contentGrid_->Children().Clear();
        if (content) {
            try {
                contentGrid_->Children().Append(content);
            } catch (const std::exception& e) {
                // An element that sits in another tree is not taken from
                // there; the window shows nothing instead.
                QUOR_LOG_ERROR("Could not set the new content: %s", e.what());
            }
        }
    }
    resizeToContent();
    QUOR_LOG_INFO("Set new content.");
}

std::shared_ptr<xui::ScrollViewer> MainWindow::viewScroller() const {
    for (xui::UIElement* e = contentGrid_ ? contentGrid_->VisualParentPointer() : nullptr; e != nullptr;
         e = e->VisualParentPointer()) {
        if (auto* scroller = dynamic_cast<xui::ScrollViewer*>(e)) {
            return std::static_pointer_cast<xui::ScrollViewer>(scroller->shared_from_this());
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Showing and hiding

void MainWindow::showWindow(bool resetView) {
    // The content grid is emptied before the window counts as shown, so the
    // empty grid is measured but not placed. Placing it would hide the
    // window as too small in the middle of its show (the tray icon's
    // activation has shown it already), and the desktop reports that hide as
    // a deactivation only afterwards, which would hide the window again just
    // after it appeared. The default view (when asked for) brings the
    // content back and places the window for it.
    shown_ = false;
    setContent(nullptr);
    shown_ = true;
    if (resetView) viewManager_.showDefaultView();
    if (appWindow_) appWindow_->Show();
    // Raised and focused even without an app window.
    if (xui::IWindowSurface* surface = Surface()) surface->activate();
    if (focusTimer_) focusTimer_->Start();
    if (auto* icon = util::singleton<TrayIcon>::instance()) icon->setWindowShown();
}

void MainWindow::hideWindow() {
    shown_ = false;
    // Height 0 hides the window there whenever anything changed.
    setDesiredSize(0, 0);
    HideNativeWindow(*this);
    if (auto* icon = util::singleton<TrayIcon>::instance()) icon->setWindowHidden();
    // The focus timer keeps running: its next tick that finds another
    // process in front stops it.
}

bool MainWindow::isOwnProcessInForeground() {
    auto shell = CurrentShell();
    return shell != nullptr && IsOwnProcessInForeground(*shell);
}

void MainWindow::onActivated(const std::shared_ptr<xui::Object>& /*sender*/,
                             const xui::WindowActivatedEventArgs& args) {
    const xui::WindowActivationState state = args.WindowActivationState();
    const int code = static_cast<int>(state);
    if (state == xui::WindowActivationState::Deactivated) {
        // A closing window loses the focus too; it is not hidden for that.
        if (closed_) return;
        QUOR_LOG_INFO("Window has been deactivated! Code: %i", code);
        hideWindow();
    } else if (state == xui::WindowActivationState::CodeActivated ||
               state == xui::WindowActivationState::PointerActivated) {
        QUOR_LOG_INFO("Window has been activated! Code: %i", code);
    }
}

void MainWindow::onFocusTimerTick(const std::shared_ptr<xui::DispatcherQueueTimer>& sender,
                                  const xui::IInspectable& /*args*/) {
    if (isOwnProcessInForeground()) return;
    QUOR_LOG_INFO("Another application is in focus, hiding system tray window.");
    hideWindow();
    if (sender) sender->Stop();
}

// ---------------------------------------------------------------------------
// Backdrop

void MainWindow::setBackground() {
    if (!backdrop_) backdrop_ = std::make_shared<Backdrop>();
    Backdrop& backdrop = *backdrop_;
    backdrop.services = CurrentBackdropServices();
    backdrop.accessibility = backdrop.services->CreateAccessibilitySettings();

    const bool useSystemBackdrop = [&] {
        if (!backdrop.services->IsAcrylicSupported()) {
            QUOR_LOG_INFO("DesktopAcrylicController is not supported.");
            QUOR_LOG_INFO("Falling back to using in-app acrylic.");
            return false;
        }
        QUOR_LOG_INFO("DesktopAcrylicController is supported.");
        SetupSystemBackdropConfiguration();
        if (!backdrop.configuration) {
            QUOR_LOG_INFO("Could not create Backdrop configuration.");
            QUOR_LOG_INFO("Falling back to using in-app acrylic.");
            return false;
        }
        backdrop.controller = backdrop.services->CreateAcrylicController();
        if (!backdrop.controller) {
            QUOR_LOG_INFO("Could not create DesktopAcrylicController.");
            QUOR_LOG_INFO("Falling back to using in-app acrylic.");
            return false;
        }
        return true;
    }();

    if (!useSystemBackdrop) {
        fallback_ = true;
        setFallbackAcrylic();
        return;
    }
    backdrop.controller->SetSystemBackdropConfiguration(backdrop.configuration);
    backdrop.controller->AddSystemBackdropTarget(WindowHandle());
    // High contrast keeps the window's own opaque background.
    if (backdrop.accessibility && backdrop.accessibility->HighContrast()) return;
    ClearTint(outerGrid_);
}

void MainWindow::SetupSystemBackdropConfiguration() {
    if (!backdrop_) backdrop_ = std::make_shared<Backdrop>();
    if (!backdrop_->services) backdrop_->services = CurrentBackdropServices();
    auto configuration = backdrop_->services->CreateConfiguration();
    backdrop_->configuration = configuration;
    if (!configuration) {
        QUOR_LOG_ERROR("No system backdrop configuration!");
        return;
    }

    // Separate from the focus watchdog's handler: both stay registered.
    backdropActivatedRevoker_ =
        Activated(xui::auto_revoke, [weak = std::weak_ptr<SystemBackdropConfiguration>(configuration)](
                                        const std::shared_ptr<xui::Object>& /*sender*/,
                                        const xui::WindowActivatedEventArgs& args) {
            if (auto target = weak.lock()) {
                target->IsInputActive(args.WindowActivationState() != xui::WindowActivationState::Deactivated);
            }
        });
    configuration->IsInputActive(true);

    rootElement_ = std::dynamic_pointer_cast<xui::FrameworkElement>(Content());
    if (!rootElement_) {
        QUOR_LOG_ERROR("No root element!");
        return;
    }
    themeRevoker_ = rootElement_->ActualThemeChanged(
        xui::auto_revoke,
        [ref = WeakRef()](const std::shared_ptr<xui::FrameworkElement>& /*sender*/, const xui::IInspectable& /*args*/) {
            auto window = ref.Acquire();
            if (!window || !window->backdrop_ || !window->rootElement_) return;
            const Backdrop& backdrop = *window->backdrop_;
            if (backdrop.configuration) {
                backdrop.configuration->Theme(BackdropThemeFor(window->rootElement_->ActualTheme()));
            }
            if (!(backdrop.accessibility && backdrop.accessibility->HighContrast())) ClearTint(window->outerGrid_);
        });
    configuration->Theme(BackdropThemeFor(rootElement_->ActualTheme()));
}

void MainWindow::setFallbackAcrylic() {
    if (!fallback_) return;
    QUOR_LOG_INFO("[Acrylic Fallback] Capturing screen.");
    auto shell = CurrentShell();
    const xui::ScreenImage capture = shell ? shell->captureScreen() : xui::ScreenImage{};
    std::vector<std::uint8_t> bmp = EncodeBmp(capture);
    if (bmp.empty()) {
        // The last picture (if any) is still the best guess of the desktop.
        QUOR_LOG_WARN("[Acrylic Fallback] The screen capture is unusable (%dx%d, %zu bytes); keeping the backdrop.",
                      capture.width, capture.height, capture.pixels.size());
        return;
    }
    if (!fallbackImage_) return;
    auto source = std::make_shared<xui::BitmapImage>();
    source->SetSource(std::move(bmp));
    // The capture has the screen's physical pixels; shown at the window's
    // device-independent size so that it lines up with the desktop.
    const double scale = ScaleOf(*this);
    fallbackImage_->Width(capture.width / scale);
    fallbackImage_->Height(capture.height / scale);
    fallbackImage_->Stretch(xui::Stretch::Fill);
    fallbackImage_->Source(source);
    fallbackImage_->Visibility(xui::Visibility::Visible);
}

void MainWindow::closeBackdrop() {
    if (!backdrop_ || !backdrop_->controller) return;
    backdrop_->controller->Close();
    backdrop_->controller.reset();
}

}  // namespace quor::system_tray
