/*
 * Connects the tray to the agent's pipe as a client node and keeps that connection alive through
 * closes, shutdown and user-session switches. Received bytes are rebuilt into ipc messages, parsed
 * as envelopes and passed through the compressor, which hands what it keeps to the dispatch
 * callback. Outgoing envelopes, the compressor's coalesced updates included, go through
 * sendMessage. A close arms the backend keep-alive and schedules a reconnect on the shared
 * background queue, and an open disarms it. shuttingDown_ and sessionActive_ decide whether a
 * close leads to a reconnect.
 */
#include "quor/system_tray/shared/agent_connection.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "quor/common_protocol/route_names.h"
#include "quor/concurrent/dp_queue.h"
#include "quor/ipc/pipe_names.h"
#include "utils/log.h"
#include "utils/uuid.h"

namespace quor::system_tray::shared {

namespace {

constexpr char kIpcType[] = "protobuf";

// Received bytes that are no envelope, readable in one log line: printable
// ASCII as it is, every other byte as \xNN, and no more than the first
// kShownBytes of them.
std::string printable(const std::string& bytes) {
    constexpr std::size_t kShownBytes = 1024;
    std::string text;
    const std::size_t shown = std::min(bytes.size(), kShownBytes);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped as well, so it cannot be mistaken for an escape: the bytes 'A',
        // newline and backslash read A\x0A\x5C.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text.push_back(static_cast<char>(c));
        } else {
            text += utils::string::format("\\x%02X", c);
        }
    }
    // Example: 3000 bytes show the first 1024 of them followed by "... (3000 bytes)".
    if (shown < bytes.size()) text += utils::string::format("... (%zu bytes)", bytes.size());
    return text;
}

}  // namespace

local_connection::LocalClientConfig AgentConnection::connectionOptions() {
    local_connection::LocalClientConfig config;
    config.pipeName = std::string(agentPipeName());
    config.pollInterval = std::chrono::milliseconds(0);
    config.maxBufferSize = 0;
    config.spareFlag = false;
    config.verifyMode = 0;
    return config;
}

AgentConnection::AgentConnection(Dispatch dispatch) : AgentConnection(std::move(dispatch), Options{}) {}

// The compressor's sink forwards to the dispatch callback when one was given, and its sender is
// sendMessage, so coalesced updates leave only while connected.
AgentConnection::AgentConnection(Dispatch dispatch, Options options)
    : dispatch_(std::move(dispatch)),
      options_(options),
      node_(ipc::ClientNode::Create()),
      buffer_(std::make_unique<ipc::MessageBuffer>()),
      keepAlive_(options.keepAliveInterval),
      compressor_(
          [this](const protocol::Message& message) {
              if (dispatch_) dispatch_(message);
          },
          [this](const protocol::Message& message) { return sendMessage(message); }) {
    // Takes this object's share of the background queue, which the destructor gives back with
    // dpShutdown, then subscribes this observer to the node under a fresh UUID string.
    concurrent::dpStartup();
    Subscribe(utils::uuid::UuidV4().toString(), *node_);
}

AgentConnection::~AgentConnection() {
    // Shutdown disconnects the node and stops the keep-alive and compressor; StopEvents then ends
    // the node's callbacks into this object before the members are destroyed.
    shutdown();
    StopEvents();
    // A reconnect job that is still due refers to this object: from here on
    // it finds the gate closed and does nothing. One that runs right now is
    // waited for.
    {
        std::lock_guard<std::mutex> lock(reconnectGate_->mutex);
        reconnectGate_->open = false;
    }
    // This thread holds no lock a job needs and this object's jobs now do
    // nothing, so a drain (when this is the queue's last user) only waits for
    // jobs that can finish.
    concurrent::dpShutdown(true);
}

void AgentConnection::connect() {
    // The flag is read twice; the read under clientMutex_ ensures no Connect follows the
    // Disconnect that shutdown performs under the same mutex.
    if (shuttingDown_.load()) return;
    keepAlive_.enable();
    std::lock_guard<std::mutex> lock(clientMutex_);
    if (shuttingDown_.load()) return;
    node_->Connect(connectionOptions());
}

void AgentConnection::shutdown() {
    {
        // Orders the flag against OnOpen: an open either sees it, or has
        // started the compressor before the stop below.
        std::lock_guard<std::mutex> lock(connectionStateMutex_);
        shuttingDown_.store(true);
    }
    keepAlive_.disable();
    keepAlive_.stop();
    compressor_.stop();
    std::lock_guard<std::mutex> lock(clientMutex_);
    node_->Disconnect();
}

bool AgentConnection::sendMessage(const protocol::Message& message) {
    // Without an open connection nothing is sent and the result is false.
    if (!connected_.load()) return false;
    const std::vector<std::uint8_t> bytes = ipc::Message(kIpcType, message.SerializeAsString()).Serialize();
    std::string name;
    {
        std::lock_guard<std::mutex> lock(nameMutex_);
        name = connectionName_;
    }
    return node_->Send(name, bytes);
}

bool AgentConnection::pushUpdate(const protocol::system_tray::Control_Update& update) {
    return compressor_.push(update);
}

void AgentConnection::sendStatusRequest() {
    protocol::Message request;
    request.set_verb(protocol::Message::GET);
    request.set_path(protocol::routes::kLoggingSystemTrayStatus);
    sendMessage(request);
}

void AgentConnection::OnOpen(std::string_view name) {
    std::lock_guard<std::mutex> lock(connectionStateMutex_);
    // A reconnect that raced shutdown: neither subscribe nor send anything;
    // shutdown disconnects the node.
    if (shuttingDown_.load()) return;
    {
        std::lock_guard<std::mutex> nameLock(nameMutex_);
        connectionName_ = std::string(name);
    }
    buffer_ = std::make_unique<ipc::MessageBuffer>();
    // Set before the compressor starts, because start sends its subscriptions through sendMessage,
    // which refuses while not connected.
    connected_.store(true);
    compressor_.start();
    keepAlive_.stop();
    sendStatusRequest();
}

void AgentConnection::OnMessageReceived(std::string_view /*name*/, const std::vector<std::uint8_t>& bytes) {
    std::vector<ipc::Message> messages;
    {
        std::lock_guard<std::mutex> lock(connectionStateMutex_);
        // Complete messages are taken out only when Append returns true, and are handled after the
        // lock is released, so dispatch never runs under connectionStateMutex_.
        if (buffer_->Append(bytes)) {
            while (!buffer_->Empty()) messages.push_back(buffer_->Pop());
        }
    }
    for (const ipc::Message& message : messages) HandleResponse(message);
}

void AgentConnection::OnMessageSent(std::string_view /*name*/) {}

void AgentConnection::OnClose(std::string_view /*name*/) {
    {
        std::lock_guard<std::mutex> lock(connectionStateMutex_);
        connected_.store(false);
        {
            std::lock_guard<std::mutex> nameLock(nameMutex_);
            connectionName_.clear();
        }
        compressor_.stop();
    }
    // During shutdown or while the session is away a close only disarms; otherwise it arms the
    // keep-alive, which relaunches the agent, and schedules a reconnect.
    if (shuttingDown_.load() || !sessionActive_.load()) {
        keepAlive_.stop();
        return;
    }
    keepAlive_.start();
    scheduleReconnect();
}

void AgentConnection::scheduleReconnect() {
    std::shared_ptr<concurrent::DpQueue> queue = concurrent::dpGet();
    if (!queue) return;
    queue->asyncAfter(
        options_.reconnectDelay,
        [this, gate = reconnectGate_](bool cancelled) {
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (!gate->open || cancelled) return;
            reconnect();
        },
        "");
}

void AgentConnection::reconnect() {
    std::lock_guard<std::mutex> lock(clientMutex_);
    // Rechecked because shutdown or a session disconnect may have come during the delay.
    if (shuttingDown_.load() || !sessionActive_.load()) return;
    node_->Disconnect();
    node_->Connect(connectionOptions());
}

void AgentConnection::OnLog(std::string_view name, local_connection::Log::Level level, const std::string& message) {
    const std::string who(name);
    switch (level) {
        // Debug goes to the info log; any level not listed is not logged.
        case local_connection::Log::Level::Debug:
        case local_connection::Log::Level::Info:
            QUOR_LOG_INFO("IPC connection %s: %s", who.c_str(), message.c_str());
            break;
        case local_connection::Log::Level::Warning:
            QUOR_LOG_WARN("IPC connection %s: %s", who.c_str(), message.c_str());
            break;
        case local_connection::Log::Level::Error:
            QUOR_LOG_ERROR("IPC connection %s: %s", who.c_str(), message.c_str());
            break;
        default:
            break;
    }
}

void AgentConnection::HandleResponse(const ipc::Message& message) {
    const std::string data = message.data();
    // Each failure is logged and the message dropped; only a parsed envelope reaches the
    // compressor.
    if (data.empty()) {
        QUOR_LOG_ERROR("The response is empty");
        return;
    }
    protocol::Message envelope;
    try {
        if (!envelope.ParseFromString(data)) {
            QUOR_LOG_ERROR("Failed to deserialize '%s'", printable(data).c_str());
            return;
        }
    } catch (const std::exception& e) {
        QUOR_LOG_ERROR("An exception has occurred during response deserialization: %s", e.what());
        return;
    }
    compressor_.filterIncoming(envelope);
}

void AgentConnection::onSessionConnect() {
    QUOR_LOG_INFO("Received fast user switch connect event");
    sessionActive_.store(true);
    keepAlive_.enable();
    std::lock_guard<std::mutex> lock(clientMutex_);
    if (shuttingDown_.load()) return;
    node_->Connect(connectionOptions());
}

void AgentConnection::onSessionDisconnect(bool sessionEnding) {
    QUOR_LOG_INFO("Received fast user switch disconnect event");
    if (sessionEnding) return;
    // Cleared before the disconnect, so a close that follows disarms the keep-alive instead of
    // reconnecting.
    sessionActive_.store(false);
    keepAlive_.disable();
    std::lock_guard<std::mutex> lock(clientMutex_);
    node_->Disconnect();
}

}  // namespace quor::system_tray::shared
