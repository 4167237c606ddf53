#pragma once

// Remembers which conditions were reported, so that a missing service or a
// broken file is logged once and not on every retry or every frame.

#include <mutex>
#include <set>
#include <string>

namespace xui::qt {

class LogOnce {
public:
    // True the first time `key` is seen (the caller logs then).
    bool first(const std::string& key) {
        std::lock_guard lock(mutex_);
        return seen_.insert(key).second;
    }
    // Forgets `key`, so that it is reported again when it recurs (a service
    // that came back and went away again).
    void forget(const std::string& key) {
        std::lock_guard lock(mutex_);
        seen_.erase(key);
    }

private:
    std::mutex mutex_;
    std::set<std::string> seen_;
};

}  // namespace xui::qt
