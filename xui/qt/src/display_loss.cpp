#include "display_loss.h"

#include <QGuiApplication>

#include <spdlog/spdlog.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "qt_backend.h"
#include "utils/log.h"

namespace xui::qt {

namespace {

std::atomic<bool> lost{false};
std::atomic<bool> armed{false};
// The process that armed it: a child forked from it inherits the state, and
// a child's exit is never taken over.
std::atomic<pid_t> armedBy{0};

// The error state of Qt's X11 connection; 0 when it is fine or there is none.
int ConnectionError() {
    if (qGuiApp == nullptr) return 0;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    return connection != nullptr ? xcb_connection_has_error(connection) : 0;
}

}  // namespace

bool DisplayLost() { return lost.load(std::memory_order_acquire); }

void SetDisplayLost(bool value) { lost.store(value, std::memory_order_release); }

bool DisplayLossSurvivalArmed() { return armed.load(std::memory_order_acquire) && armedBy.load() == ::getpid(); }
void ArmDisplayLossSurvival() {
    armedBy.store(::getpid());
    armed.store(true, std::memory_order_release);
}

bool IsConnectionBrokeMessage(const char* text) {
    return text != nullptr && std::strncmp(text, "The X11 connection broke", 24) == 0;
}

namespace {

// The loop of the program's backend when an exit now would be the toolkit's
// end of the program: armed, on the UI thread, while the application's loop
// runs on a broken X connection (its error code in `error`).
QtUiLoop* LoopToTakeOver(int& error) {
    if (!DisplayLossSurvivalArmed() || DisplayLost()) return nullptr;
    QtBackend* backend = QtBackend::current();
    if (backend == nullptr || !backend->onUiThread()) return nullptr;
    QtUiLoop& loop = backend->qtLoop();
    if (loop.detached() || loop.runDepth() == 0) return nullptr;
    error = ConnectionError();
    return error != 0 ? &loop : nullptr;
}

}  // namespace

bool ReplacesToolkitMessage(const char* text) {
    int error = 0;
    return IsConnectionBrokeMessage(text) && LoopToTakeOver(error) != nullptr;
}

void TakeOverAtExit(int status) {
    if (status == 0) return;
    int error = 0;
    QtUiLoop* taken = LoopToTakeOver(error);
    if (taken == nullptr) return;
    QtUiLoop& loop = *taken;

    SetDisplayLost(true);
    QUOR_LOG_WARN(
        "The display went away (X11 connection error %d); going on without the window and the notification-area "
        "icon until the program is asked to end.",
        error);
    // The frames below this call belong to Qt's event loop and are never
    // returned to: the loop runs on here, and so do the program's shutdown
    // jobs (the window's close, the teardown of its singletons).
    loop.detach();
    loop.runDetached();
    // The application's loop has ended and the program has torn its own state
    // down. What is left of the toolkit cannot be taken down without its
    // display, so the process ends here, through the normal exit: the exit
    // handlers still run (the named events that are kept until the process
    // ends are removed by one).
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::exit(0);
}

}  // namespace xui::qt
