#pragma once

// The Qt backend's object, for tests and the benchmark that look inside.

#include <QApplication>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image_decoder.h"
#include "notify_icon_host.h"
#include "shell.h"
#include "system_theme.h"
#include "text_engine.h"
#include "ui_loop.h"
#include "xui/qt/qt_backend.h"

namespace xui::qt {

// The arguments that choose Qt's platform for the program: "-platform xcb"
// when QT_QPA_PLATFORM is unset or empty and there is an X display (also
// XWayland's), else none (Qt's own choice, or the variable's).
std::vector<std::string> PlatformArguments(const char* qpaPlatform, const char* display);

class QtBackend final : public Backend {
public:
    QtBackend(int argc, char** argv, const QtBackendOptions& options);
    ~QtBackend() override;

    std::shared_ptr<IUiLoop> loop() override { return loop_; }
    std::unique_ptr<IWindowSurface> createSurface(ISurfaceClient& client) override;
    std::shared_ptr<IShell> shell() override { return shell_; }
    std::shared_ptr<INotifyIconHost> notifyIconHost() override { return host_; }
    ApplicationTheme systemTheme() override;
    std::shared_ptr<ITextEngine> textEngine() override { return textEngine_; }
    std::shared_ptr<IImageDecoder> imageDecoder() override { return imageDecoder_; }

    // The backend of this process (made last), or nullptr.
    static QtBackend* current();
    bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }

    QtUiLoop& qtLoop() { return *loop_; }
    QtShell& qtShell() { return *shell_; }
    QtNotifyIconHost& qtHost() { return *host_; }
    QtTextEngine& qtTextEngine() { return *textEngine_; }
    QtImageDecoder& qtImageDecoder() { return *imageDecoder_; }
    SystemTheme& qtSystemTheme() { return *theme_; }

private:
    // Qt keeps pointers to the argument vector for the application's life.
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    int argc_ = 0;
    std::thread::id uiThread_ = std::this_thread::get_id();
    // Reads the desktop's font configuration while the application object
    // is being made; joined before anything of Qt goes.
    std::jthread fontConfiguration_;
    std::unique_ptr<QApplication> app_;  // only when this backend made it
    std::shared_ptr<QtUiLoop> loop_;
    std::shared_ptr<QtShell> shell_;
    std::shared_ptr<QtNotifyIconHost> host_;
    std::shared_ptr<QtTextEngine> textEngine_;
    std::shared_ptr<QtImageDecoder> imageDecoder_;
    std::unique_ptr<SystemTheme> theme_;
};

}  // namespace xui::qt
