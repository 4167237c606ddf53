// The window's size, position, showing and hiding, its focus watchdog and
// its backdrop: a plain first version (a 350-wide window at the bottom right
// of the screen, no backdrop effect) that the placement code replaces.

#include <algorithm>
#include <cmath>

#include "quor/system_tray/main_window.h"
#include "quor/system_tray/tray_icon.h"
#include "utils/log.h"
#include "xui/backend.h"

namespace quor::system_tray {

namespace {

constexpr std::int32_t kWindowWidth = 350;

}  // namespace

struct MainWindow::Backdrop {};

void MainWindow::setDesiredSize(std::int32_t width, std::int32_t height) {
    if (!appWindow_) return;
    xui::RectInt32 rect{};
    if (width > 0 && height > 0) {
        const double scale = RasterizationScale();
        dpiScale_ = static_cast<float>(scale);
        xui::SizeInt32 screen{1920, 1040};
        if (auto backend = xui::CurrentBackend()) {
            if (auto shell = backend->shell()) screen = shell->fullScreenSize();
        }
        rect.Width = static_cast<std::int32_t>(kWindowWidth * scale);
        rect.Height = std::min(static_cast<std::int32_t>(height * scale), screen.Height / 2);
        rect.X = screen.Width - rect.Width;
        rect.Y = screen.Height - rect.Height;
    }
    if (rect == desiredRect_) return;
    desiredRect_ = rect;
    if (desiredRect_.Height > 1) {
        appWindow_->MoveAndResize(desiredRect_);
        QUOR_LOG_INFO("Set window size to [X=%d, Y=%d, Width=%d, Height=%d]", desiredRect_.X, desiredRect_.Y,
                      desiredRect_.Width, desiredRect_.Height);
    } else {
        appWindow_->Hide();
        QUOR_LOG_INFO("Window hidden because size is too small.");
    }
}

void MainWindow::resizeToContent() {
    if (!contentGrid_) return;
    contentGrid_->Measure(xui::Size{kWindowWidth, 10000});
    if (shown_) {
        const xui::Size desired = contentGrid_->DesiredSize();
        setDesiredSize(static_cast<std::int32_t>(desired.Width), static_cast<std::int32_t>(desired.Height));
    }
}

void MainWindow::setContent(const std::shared_ptr<xui::UIElement>& content) {
    if (!contentGrid_) return;
    contentGrid_->Children().Clear();
    if (content) contentGrid_->Children().Append(content);
    resizeToContent();
}

void MainWindow::showWindow(bool resetView) {
    shown_ = true;
    setContent(nullptr);
    if (resetView) viewManager_.showDefaultView();
    if (appWindow_) appWindow_->Show();
    Activate();
    if (focusTimer_) focusTimer_->Start();
    if (auto* icon = util::singleton<TrayIcon>::instance()) icon->setWindowShown();
}

void MainWindow::hideWindow() {
    shown_ = false;
    setDesiredSize(0, 0);
    if (appWindow_) appWindow_->Hide();
    if (auto* icon = util::singleton<TrayIcon>::instance()) icon->setWindowHidden();
}

bool MainWindow::isOwnProcessInForeground() {
    auto backend = xui::CurrentBackend();
    auto shell = backend ? backend->shell() : nullptr;
    if (!shell) return true;
    const std::uint32_t foreground = shell->foregroundProcessId();
    return foreground != 0 && foreground == shell->currentProcessId();
}

void MainWindow::onActivated(const std::shared_ptr<xui::Object>& /*sender*/,
                             const xui::WindowActivatedEventArgs& args) {
    if (args.WindowActivationState() == xui::WindowActivationState::Deactivated) {
        if (closed_) return;
        hideWindow();
    }
}

void MainWindow::onFocusTimerTick(const std::shared_ptr<xui::DispatcherQueueTimer>& sender,
                                  const xui::IInspectable& /*args*/) {
    if (isOwnProcessInForeground()) return;
    hideWindow();
    if (sender) sender->Stop();
}

void MainWindow::setBackground() {}

void MainWindow::SetupSystemBackdropConfiguration() {}

void MainWindow::setFallbackAcrylic() {}

void MainWindow::closeBackdrop() { backdrop_.reset(); }

}  // namespace quor::system_tray
