#pragma once

// The Qt backend installed for one test, on the test's thread (the UI
// thread), with the application object that the test program made.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <memory>

#include "qt_backend.h"
#include "xui/backend.h"

namespace xui::qt::testing {

class QtSession {
public:
    explicit QtSession(const QtBackendOptions& options = {}) {
        backend_ = std::static_pointer_cast<QtBackend>(CreateQtBackend(0, nullptr, options));
        InstallBackend(backend_);
    }
    ~QtSession() {
        UninstallBackend();
        backend_.reset();
        // Deferred deletes of the backend's objects run before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QtSession(const QtSession&) = delete;
    QtSession& operator=(const QtSession&) = delete;

    QtBackend& backend() { return *backend_; }
    QtBackend* operator->() { return backend_.get(); }

    // Runs Qt events (and so the layer's jobs and timers) until `done` or the
    // limit; the last value of `done`.
    static bool RunUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() >= limit.count()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    // Runs the events that are ready now, a few times over.
    static void Settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

private:
    std::shared_ptr<QtBackend> backend_;
};

}  // namespace xui::qt::testing
