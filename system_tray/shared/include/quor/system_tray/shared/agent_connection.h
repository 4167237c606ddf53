#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quor/common_protocol/message.pb.h"
#include "quor/ipc/message.h"
#include "quor/ipc/message_buffer.h"
#include "quor/ipc/node.h"
#include "quor/ipc/observer.h"
#include "quor/local_connection/local_client.h"
#include "quor/protocol/system_tray.pb.h"
#include "quor/system_tray/shared/keepalive.h"
#include "quor/system_tray/shared/system_tray_message_compressor.h"

namespace quor::system_tray::shared {

// The tray's link to the agent over the agent's pipe: the client node and its
// observer, the framing and parsing of what arrives, the update compressor,
// the agent keep-alive and the reconnect after a close.
//
// On open it starts the compressor (which subscribes to the tray's routes and
// asks for the tray description), disarms the keep-alive and asks for the
// logging status. Every received payload is cut into ipc frames; each frame's
// envelope is parsed (an empty or unparsable one is logged and dropped),
// passes the compressor's incoming filter and reaches `dispatch`, on the
// pipe's io thread. On close it stops the compressor, arms the keep-alive and
// reconnects after the reconnect delay on the shared "background" queue —
// unless it is shutting down, or the user's session is switched away.
class AgentConnection : public ipc::ObserverWrapper {
public:
    using Dispatch = std::function<void(const protocol::Message&)>;

    struct Options {
        std::chrono::milliseconds reconnectDelay{500};
        std::chrono::milliseconds keepAliveInterval = BackendKeepAlive::kDefaultInterval;
    };

    // The agent pipe's client settings: no retry of the client's own, the
    // default maximum frame size, and no check of the server's signer.
    static local_connection::LocalClientConfig connectionOptions();

    // Makes sure the shared "background" queue exists and subscribes to a new
    // client node; nothing connects yet.
    explicit AgentConnection(Dispatch dispatch);
    AgentConnection(Dispatch dispatch, Options options);
    // Shuts down and stops its events; its reconnect jobs still pending will
    // do nothing (one that runs is waited for). Then gives up its share of the
    // background queue; the last user's share drains the queue first. Destroy
    // it on a thread that is not a thread of the background queue.
    ~AgentConnection() override;

    AgentConnection(const AgentConnection&) = delete;
    AgentConnection& operator=(const AgentConnection&) = delete;

    // Enables the agent keep-alive and connects to the agent; does nothing
    // after shutdown.
    void connect();
    // For good: no more connects or reconnects, and a connection that still
    // opens is ignored; the keep-alive is disabled, the compressor stopped
    // and the node disconnected.
    void shutdown();

    // Sends one envelope as an ipc frame of type "protobuf". False while no
    // connection is open and when the node refuses the bytes.
    bool sendMessage(const protocol::Message& message);
    // Hands a user's control change to the compressor; false while it is
    // stopped (no connection).
    bool pushUpdate(const protocol::system_tray::Control_Update& update);

    // The user's session came back: keep-alive enabled, node connected.
    void onSessionConnect();
    // The user's session went to the background (`sessionEnding` false):
    // keep-alive disabled, node disconnected, and nothing reconnects until
    // onSessionConnect. A session that ends (log-off) changes nothing.
    void onSessionDisconnect(bool sessionEnding);

    bool isConnected() const { return connected_.load(); }
    const BackendKeepAlive& agentKeepAlive() const { return keepAlive_; }

    // The node's events (its io thread, or the thread that disconnects it).
    // An open after shutdown is ignored.
    void OnOpen(std::string_view name) override;
    void OnMessageReceived(std::string_view name, const std::vector<std::uint8_t>& bytes) override;
    void OnMessageSent(std::string_view name) override;
    void OnClose(std::string_view name) override;
    void OnLog(std::string_view name, local_connection::Log::Level level, const std::string& message) override;

    // One framed ipc message: parse, filter, dispatch.
    void HandleResponse(const ipc::Message& message);

private:
    // Shared with the reconnect jobs, so that a job that comes due after the
    // connection has gone finds it closed and does nothing.
    struct ReconnectGate {
        std::mutex mutex;  // held while a reconnect job runs
        bool open = true;  // guarded by mutex; closed for good by the destructor
    };

    void sendStatusRequest();
    void scheduleReconnect();
    void reconnect();

    const Dispatch dispatch_;
    const Options options_;
    std::shared_ptr<ipc::ClientNode> node_;
    // Received bytes not yet cut into frames; a fresh one for every
    // connection, so that a frame cut short by a close never joins the next
    // connection's bytes.
    std::unique_ptr<ipc::MessageBuffer> buffer_;
    std::mutex connectionStateMutex_;  // OnOpen, OnClose, the framing, entering shutdown
    std::mutex clientMutex_;           // connecting and disconnecting the node
    const std::shared_ptr<ReconnectGate> reconnectGate_ = std::make_shared<ReconnectGate>();
    std::atomic<bool> connected_{false};
    std::atomic<bool> shuttingDown_{false};
    std::atomic<bool> sessionActive_{true};
    // The open connection's name, for sendMessage, which may run inside
    // OnOpen (under the connection-state lock) and on the compressor's thread.
    mutable std::mutex nameMutex_;
    std::string connectionName_;
    BackendKeepAlive keepAlive_;
    SystemTrayMessageCompressor compressor_;
};

}  // namespace quor::system_tray::shared
