#include "qt_backend.h"

#include <QGuiApplication>
#include <QPalette>

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cstdlib>

#include "display_loss.h"
#include "surface.h"
#include "utils/log.h"
#include "xui/theme.h"

namespace xui::qt {

namespace {

QtMessageHandler previousHandler = nullptr;
std::atomic<QtBackend*> currentBackend{nullptr};

// Qt's own warnings go to the program's log like every other line.
void LogQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const std::string text = message.toStdString();
    // A program that outlives its display says so in a line of its own.
    if (ReplacesToolkitMessage(text.c_str())) return;
    switch (type) {
        case QtDebugMsg: QUOR_LOG_DEBUG("Qt: %s", text.c_str()); break;
        case QtInfoMsg: QUOR_LOG_INFO("Qt: %s", text.c_str()); break;
        case QtWarningMsg: QUOR_LOG_WARN("Qt: %s", text.c_str()); break;
        case QtCriticalMsg: QUOR_LOG_ERROR("Qt: %s", text.c_str()); break;
        case QtFatalMsg: QUOR_LOG_CRITICAL("Qt: %s", text.c_str()); break;
    }
}

}  // namespace

std::vector<std::string> PlatformArguments(const char* qpaPlatform, const char* display) {
    const bool chosen = qpaPlatform != nullptr && *qpaPlatform != '\0';
    const bool x11 = display != nullptr && *display != '\0';
    if (chosen || !x11) return {};
    return {"-platform", "xcb"};
}

QtBackend::QtBackend(int argc, char** argv, const QtBackendOptions& options) {
    // The first text measured needs the font configuration (files parsed,
    // caches of every font folder read: milliseconds). Read on another
    // thread now, it is ready by then instead of delaying the window and
    // the icon behind it; the library makes it once, whichever thread asks
    // first, and Qt's own request then finds it made.
    fontConfiguration_ = std::jthread([] { FcInit(); });
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) arguments_.emplace_back(argv[i]);
    if (arguments_.empty()) arguments_.emplace_back("qpylon");
    if (QApplication::instance() == nullptr) {
        // Placement against the panel and the focus watchdog need X11 (also
        // through XWayland); the variable itself is left alone so that the
        // programs this one starts choose for themselves.
        for (std::string& argument : PlatformArguments(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"))) {
            arguments_.push_back(std::move(argument));
        }
    }
    for (std::string& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    argc_ = static_cast<int>(arguments_.size());

    previousHandler = qInstallMessageHandler(LogQtMessage);
    if (QApplication::instance() == nullptr) app_ = std::make_unique<QApplication>(argc_, argv_.data());
    // The tray program hides its only window and lives on.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!options.displayName.empty()) QGuiApplication::setApplicationDisplayName(ToQString(options.displayName));
    QUOR_LOG_INFO("Window backend: Qt %s on the %s platform.", qVersion(),
                  QGuiApplication::platformName().toStdString().c_str());

    const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    if (highlight.isValid()) {
        SetAccentColor(Color{255, static_cast<std::uint8_t>(highlight.red()), static_cast<std::uint8_t>(highlight.green()),
                             static_cast<std::uint8_t>(highlight.blue())});
    }

    loop_ = std::make_shared<QtUiLoop>();
    shell_ = std::make_shared<QtShell>();
    textEngine_ = std::make_shared<QtTextEngine>();
    imageDecoder_ = std::make_shared<QtImageDecoder>();
    host_ = std::make_shared<QtNotifyIconHost>(loop_);
    theme_ = std::make_unique<SystemTheme>(options.portalTimeoutMs);
    theme_->onChanged([] { NotifySystemThemeChanged(); });
    currentBackend.store(this);
}

QtBackend::~QtBackend() {
    if (fontConfiguration_.joinable()) fontConfiguration_.join();
    QtBackend* self = this;
    currentBackend.compare_exchange_strong(self, nullptr);
    // Every Qt object goes before the application object.
    theme_.reset();
    host_->shutdown();
    loop_->close();
    textEngine_->clear();
    // Without its display the application object cannot be taken down: its
    // platform would talk to the X server that is gone.
    if (DisplayLost()) {
        (void)app_.release();
    } else {
        app_.reset();
    }
    qInstallMessageHandler(previousHandler);
}

QtBackend* QtBackend::current() { return currentBackend.load(); }

std::unique_ptr<IWindowSurface> QtBackend::createSurface(ISurfaceClient& client) {
    return std::make_unique<QtSurface>(client, *textEngine_, loop_);
}

ApplicationTheme QtBackend::systemTheme() { return theme_->current(); }

std::shared_ptr<Backend> CreateQtBackend(int argc, char** argv, const QtBackendOptions& options) {
    return std::make_shared<QtBackend>(argc, argv, options);
}

}  // namespace xui::qt
