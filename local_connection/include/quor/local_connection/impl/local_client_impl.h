#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "quor/local_connection/connection.h"
#include "quor/local_connection/local_client.h"
#include "quor/local_connection/log.h"
#include "quor/local_connection/server_identity.h"

namespace quor::local_connection::impl {

// The maximum buffer size that a configured 0 stands for.
inline constexpr std::uint64_t kDefaultMaxBufferSize = 0xFFFFFFFEu;

// How often, and how long each time, a full listen backlog is waited out
// before an attempt gives up with PipeBusy.
inline constexpr int kBusyRetries = 10;
inline constexpr std::chrono::milliseconds kBusyWait{20};

// Connects a non-blocking Unix stream socket to `path`. Gives the connected
// descriptor (close-on-exec), or the reason it failed: a path that does not
// fit a socket address is Other, never a shorter path.
std::variant<int, ClientConnectionError> openPipeSocket(const std::string& path);

// One connect attempt for `connection` (which must be a ConnectionImpl):
// opens the pipe socket, runs the server check, records the peer and hands the
// socket to the connection. Empty when connected.
std::optional<ClientConnectionError> connectNamedPipe(const std::shared_ptr<Connection>& connection,
                                                      const LocalClientConfig& config,
                                                      const SignerLookup& signers = platformSignerLookup());

// What a client hands to its user: forwards every call to the client's
// connection while it exists, and does nothing (no callback) afterwards.
class ConnectionWrapper : public Connection {
public:
    explicit ConnectionWrapper(std::weak_ptr<Connection> connection);
    ~ConnectionWrapper() override;

    void addLogSink(std::unique_ptr<Log::SinkInterface> sink) override;
    void asyncRead(const ReadCallback& onRead) override;
    void asyncWrite(const std::vector<std::uint8_t>& bytes, const WriteCallback& onWritten) override;
    void close() override;
    std::string peerDescription() override;
    PeerInfo peerInfo() override;

private:
    std::weak_ptr<Connection> connection_;
};

class LocalClientImpl {
public:
    using ConnectCallback = ILocalClient::ConnectCallback;
    using ErrorCallback = ILocalClient::ErrorCallback;

    explicit LocalClientImpl(LocalClientConfig config,
                             std::shared_ptr<const SignerLookup> signers = nullptr);
    // Stops the client. Called on the client's own io thread (from one of its
    // callbacks) it cannot wait for that thread: it logs the misuse, asks the
    // thread to wind down by itself and lets it go.
    virtual ~LocalClientImpl();

    LocalClientImpl(const LocalClientImpl&) = delete;
    LocalClientImpl& operator=(const LocalClientImpl&) = delete;

    void addLogSink(std::unique_ptr<Log::SinkInterface> sink);
    bool start(ConnectCallback onConnect, ErrorCallback onError);
    bool stop();

private:
    // Everything the io thread touches. The io thread keeps it alive, so that
    // a client destroyed from its own io thread leaves that thread nothing
    // dangling to finish with.
    struct Shared;

    std::shared_ptr<Shared> shared_;
    std::thread ioThread_;
    bool started_ = false;
    std::mutex mutex_;
};

}  // namespace quor::local_connection::impl
