#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quor/ipc/node.h"
#include "quor/ipc/observer.h"
#include "quor/local_connection/local_client.h"
#include "quor/local_connection/log.h"
#include "quor/system_tray/shared/keepalive.h"

namespace quor::system_tray::shared {

// Keeps the ZR companion running. It holds a client node of its own on the
// companion's pipe, only to learn when the companion goes away: nothing is
// sent and what arrives is ignored. A close (or a failed connect) arms the
// keep-alive; each attempt launches "qpylon_zr.exe" with no arguments and,
// `reconnectDelay` later, reconnects the node on the shared "background" job
// queue; a successful connect disarms it. After the attempts of one arming
// are used up it stays idle until it is replaced. With the feature flag
// "zr_enabled" off (a missing flag store counts as on) an attempt neither
// launches nor reconnects.
//
// Created disabled; it connects at once. Construct and destroy it on one
// thread that is not a thread of the background queue.
class ZrKeepAlive final : public KeepAlive, public quor::ipc::ObserverWrapper {
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{10000};
    static constexpr std::chrono::milliseconds kDefaultReconnectDelay{500};
    static constexpr int kMaxAttempts = 4;

    explicit ZrKeepAlive(std::chrono::milliseconds interval = kDefaultInterval,
                         std::chrono::milliseconds reconnectDelay = kDefaultReconnectDelay);
    // Stops its events, its timer and its own reconnect jobs (a running one is
    // waited for, pending ones will do nothing), disconnects the node and
    // gives up its share of the background queue, which lives on for its
    // other users; the last user's share drains the queue first.
    ~ZrKeepAlive() override;

    // One attempt (the timer thread).
    void keepAliveCallback();

    void OnOpen(std::string_view name) override;
    void OnMessageReceived(std::string_view, const std::vector<std::uint8_t>&) override {}
    void OnMessageSent(std::string_view) override {}
    void OnClose(std::string_view name) override;
    void OnLog(std::string_view, quor::local_connection::Log::Level, const std::string&) override {}

    // The settings of every connect to the companion's pipe.
    static quor::local_connection::LocalClientConfig clientConfig();

private:
    // Shared with the reconnect jobs this keep-alive schedules, so that a job
    // that comes due after the keep-alive has gone finds it closed.
    struct ReconnectGate {
        std::mutex mutex;  // held while the node is reconnected
        bool open = true;  // guarded by mutex
    };

    void reconnect(bool cancelled);

    const std::chrono::milliseconds reconnectDelay_;
    const std::shared_ptr<ReconnectGate> reconnectGate_;
    std::shared_ptr<quor::ipc::ClientNode> node_;
    // Set when a close arms the keep-alive, cleared when a connection opens.
    std::atomic<bool> closedSinceOpen_{false};
};

}  // namespace quor::system_tray::shared
