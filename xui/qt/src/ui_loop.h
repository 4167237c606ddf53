#pragma once

// The UI loop on Qt's event loop: jobs are queued invocations on an object
// of the UI thread, timers are single-shot QTimers, run() is
// QApplication::exec().

#include <QElapsedTimer>
#include <QObject>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "xui/backend.h"

class QTimer;

namespace xui::qt {

class QtUiLoop final : public IUiLoop {
public:
    // Made on the UI thread, with the application object in place.
    QtUiLoop();
    ~QtUiLoop() override;

    void post(std::function<void()> job) override;
    LoopTime now() const override;
    LoopTimerId startTimer(LoopTime delay, std::function<void()> callback) override;
    void cancelTimer(LoopTimerId id) override;
    void run() override;
    void quit() override;

    // Ends the loop for good: later posts and timers are dropped. Called on
    // the UI thread before the application object goes.
    void close();
    // Jobs posted and not run yet.
    std::size_t pendingJobs() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    QElapsedTimer clock_;
    std::unordered_map<LoopTimerId, QTimer*> timers_;
    LoopTimerId nextTimer_ = 1;
    bool closed_ = false;
    bool quitRequested_ = false;
    int running_ = 0;
};

}  // namespace xui::qt
