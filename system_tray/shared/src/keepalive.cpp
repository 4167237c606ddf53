#include "quor/system_tray/shared/keepalive.h"

#include "quor/system_tray/shared/launchers.h"
#include "quor/util/feature_flags.h"
#include "utils/timer.h"

namespace quor::system_tray::shared {

KeepAlive::KeepAlive(const std::function<void()>& callback, const std::chrono::milliseconds& interval,
                     const int& maximum)
    : callback_(callback),
      maximum_(maximum),
      timer_(std::make_unique<utils::timer::Periodic>(interval, [this] { onTick(); }, "System Tray Keep Alive",
                                                      false)) {}

KeepAlive::~KeepAlive() {
    enabled_.store(false);
    timer_.reset();  // stops the timer and waits for a tick in progress
}

bool KeepAlive::enable() { return enabled_.exchange(true); }

bool KeepAlive::disable() { return enabled_.exchange(false); }

void KeepAlive::start() {
    std::lock_guard lock(armMutex_);
    if (timer_->isRunning()) return;
    attempts_.store(0);
    timer_->start();
}

void KeepAlive::stop() {
    std::lock_guard lock(armMutex_);
    if (timer_->isRunning()) timer_->stop();
}

bool KeepAlive::maxAttemptsReached() const { return attempts_.load() >= maximum_; }

bool KeepAlive::isArmed() const { return timer_->isRunning(); }

int KeepAlive::attempts() const { return attempts_.load(); }

void KeepAlive::onTick() {
    if (enabled_.load() && attempts_.load() < maximum_ && callback_) {
        callback_();
        attempts_.fetch_add(1);
        return;
    }
    // From its own tick the timer ends without waiting for itself.
    timer_->stop();
}

BackendKeepAlive::BackendKeepAlive(std::chrono::milliseconds interval)
    : KeepAlive([this] { keepAliveCallback(); }, interval, kMaxAttempts) {}

void BackendKeepAlive::keepAliveCallback() {
    // The flag store lives from the application's start to its teardown; a
    // callback that meets no store launches, as with the flag at its default.
    const auto* features = quor::util::feature_flags::features::instance();
    if (features != nullptr && features->is_enabled("backend_restart_disabled", false)) return;
    startAgent({});
}

}  // namespace quor::system_tray::shared
