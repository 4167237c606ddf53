#pragma once

// The tray's side of a scenario: the agent connection as the window wires
// it, with a dispatcher that only records what reaches it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quor/common_protocol/message.pb.h"
#include "quor/system_tray/shared/agent_connection.h"
#include "quor/util/feature_flags.h"
#include "support/scratch.h"

namespace e2e {

// The envelopes that reached the dispatcher, in order, from any thread.
class Dispatched {
public:
    void add(const quor::protocol::Message& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
        changed_.notify_all();
    }
    std::vector<quor::protocol::Message> all() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size();
    }
    // Waits until at least `count` have arrived; what arrived in any case.
    std::vector<quor::protocol::Message> wait(std::size_t count, std::chrono::milliseconds limit = kWait) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<quor::protocol::Message> messages_;
};

// Short delays, so that a scenario sees several reconnects and keep-alive
// ticks within a second.
inline quor::system_tray::shared::AgentConnection::Options fastOptions() {
    quor::system_tray::shared::AgentConnection::Options options;
    options.reconnectDelay = std::chrono::milliseconds(100);
    options.keepAliveInterval = std::chrono::milliseconds(200);
    return options;
}

// The process-wide feature-flag store for one test.
class FeatureFlags {
public:
    using Store = quor::util::feature_flags::features;
    explicit FeatureFlags(const std::vector<std::pair<std::string, bool>>& flags) {
        Store* store = Store::create_instance();
        for (const auto& [name, value] : flags) store->set_enabled(name, value);
    }
    ~FeatureFlags() { Store::destroy_instance(); }
    FeatureFlags(const FeatureFlags&) = delete;
    FeatureFlags& operator=(const FeatureFlags&) = delete;
};

// The routes that every new connection sends first, in this order.
inline const std::vector<std::string>& startSequence() {
    static const std::vector<std::string> routes = {
        "SUBSCRIBE /updates/frontend_restart_incoming",
        "SUBSCRIBE /system_tray/notification",
        "SUBSCRIBE /system_tray/list",
        "SUBSCRIBE /system_tray/list/partial",
        "GET /system_tray/list",
        "SUBSCRIBE /logging/pylon_system_tray/changed",
        "GET /logging/pylon_system_tray/status",
    };
    return routes;
}

}  // namespace e2e
