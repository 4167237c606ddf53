#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quor/local_connection/connection.h"
#include "quor/local_connection/log.h"

namespace quor::local_connection {

namespace impl {
class LocalClientImpl;
}

struct LocalClientConfig {
    // The bare pipe name; the socket lives at makePipePath(pipeName).
    std::string pipeName;
    // Delay between connect attempts; 0 or less means one attempt, no retry.
    std::chrono::milliseconds pollInterval{0};
    // Largest payload accepted in either direction; 0 stands for 4294967294.
    std::uint64_t maxBufferSize = 0;
    // Carried along; the client does not read it.
    bool spareFlag = false;
    // Server check: 0 accepts any server, 1 requires the expected signer,
    // anything else refuses every server.
    std::int32_t verifyMode = 1;

    LocalClientConfig() = default;
    LocalClientConfig(const LocalClientConfig&) = default;
    LocalClientConfig& operator=(const LocalClientConfig&) = default;
    // Moves the name (the source's name is left empty) and copies the rest.
    LocalClientConfig(LocalClientConfig&& other) noexcept;
    LocalClientConfig& operator=(LocalClientConfig&& other) noexcept;
};

// Why one connect attempt failed.
enum class ClientConnectionError : std::int32_t {
    Other = 1,               // not this library's connection, a path that does not fit, any other error
    PipeNotFound = 2,        // no socket at the path, or nobody listens on it
    VerificationFailed = 3,  // the server check refused the server; the socket was closed
    AccessDenied = 4,        // the socket or its folder may not be used by this user
    PipeBusy = 5,            // the server's backlog stayed full
};

class ILocalClient {
public:
    using ConnectCallback = std::function<void(std::shared_ptr<Connection>)>;
    using ErrorCallback = std::function<void(ClientConnectionError)>;

    virtual ~ILocalClient();
    virtual void addLogSink(std::unique_ptr<Log::SinkInterface> sink) = 0;
    virtual bool start(const ConnectCallback& onConnect) = 0;
    virtual bool start(const ConnectCallback& onConnect, const ErrorCallback& onError) = 0;
    virtual bool stop() = 0;
};

// The client end of a pipe with its own io thread, on which every callback of
// the client and of its connection runs. Stop and destroy it from another
// thread; doing either from its own io thread is refused (and logged).
class LocalClient : public ILocalClient {
public:
    explicit LocalClient(LocalClientConfig config);
    ~LocalClient() override;

    LocalClient(const LocalClient&) = delete;
    LocalClient& operator=(const LocalClient&) = delete;

    // Add sinks before start.
    void addLogSink(std::unique_ptr<Log::SinkInterface> sink) override;
    // True when this call started the client; false when it already runs or
    // `onConnect` is empty.
    bool start(const ConnectCallback& onConnect) override;
    bool start(const ConnectCallback& onConnect, const ErrorCallback& onError) override;
    // True when this call stopped a running client.
    bool stop() override;

private:
    std::unique_ptr<impl::LocalClientImpl> impl_;
};

}  // namespace quor::local_connection
