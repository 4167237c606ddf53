/*
 * Runs the pipe client: each start launches one io thread that drives a single io_context, on
 * which every connect attempt, retry and user callback runs. start posts connectJob, which makes
 * one ConnectionImpl and tries to connect it through connectNamedPipe, retrying on a steady timer
 * while pollInterval is positive; a success stores the connection in Shared and hands the user a
 * ConnectionWrapper. stop marks the client stopping, posts stopJob and joins the thread; stopJob
 * cancels the timer, closes the connection and drops the work guard so io.run returns. Shared
 * holds this state and is kept alive by the thread itself.
 */
#include "quor/local_connection/impl/local_client_impl.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "quor/local_connection/impl/connection_impl.h"
#include "quor/local_connection/pipe_path.h"

namespace quor::local_connection::impl {

namespace {

// Maps connect errors by errno condition: ENOENT and ECONNREFUSED (a socket file with no listener)
// become PipeNotFound, EACCES and EPERM become AccessDenied, EAGAIN becomes PipeBusy, anything
// else Other.
ClientConnectionError classifyConnectError(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::connection_refused)
        return ClientConnectionError::PipeNotFound;
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return ClientConnectionError::AccessDenied;
    if (error == std::errc::resource_unavailable_try_again) return ClientConnectionError::PipeBusy;
    return ClientConnectionError::Other;
}

// now + interval would overflow the clock for very long intervals such as milliseconds::max();
// those clamp to the latest representable time, which in effect waits forever.
std::chrono::steady_clock::time_point saturatingDeadline(std::chrono::milliseconds interval) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (interval > std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
        return Clock::time_point::max();
    return now + interval;
}

}  // namespace

std::variant<int, ClientConnectionError> openPipeSocket(const std::string& path) {
    if (!fitsSocketAddress(path)) return ClientConnectionError::Other;
    // The zeroed address plus fitsSocketAddress leaves room for the terminator, so sun_path stays
    // NUL-terminated after the copy.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return ClientConnectionError::Other;
    // busy counts backlog retries: attempts 1 to 10 that hit EAGAIN sleep kBusyWait and try again,
    // and the 11th gives up, so at most about 200 ms of sleeping on the calling thread. An
    // interrupted call retries without counting.
    for (int busy = 0;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
        const std::error_code error(errno, std::system_category());
        if (error == std::errc::interrupted) continue;
        // A full listen backlog: the server is alive but slow to accept.
        if (error == std::errc::resource_unavailable_try_again && busy++ < kBusyRetries) {
            std::this_thread::sleep_for(kBusyWait);
            continue;
        }
        ::close(fd);
        return classifyConnectError(error);
    }
}

std::optional<ClientConnectionError> connectNamedPipe(const std::shared_ptr<Connection>& connection,
                                                      const LocalClientConfig& config, const SignerLookup& signers) {
    // The socket is handed to ConnectionImpl::assignSocket, so any other Connection type fails as
    // Other before a socket is opened.
    auto* impl = dynamic_cast<ConnectionImpl*>(connection.get());
    if (impl == nullptr) return ClientConnectionError::Other;

    const std::variant<int, ClientConnectionError> opened = openPipeSocket(makePipePath(config.pipeName));
    if (const auto* failure = std::get_if<ClientConnectionError>(&opened)) return *failure;
    const int fd = std::get<int>(opened);

    // The check runs on the connected socket before any peer data is recorded; a refused server's
    // socket is closed here and never assigned.
    if (!verifyPipeServer(config.verifyMode, fd, PipeEnd::Server, signers)) {
        ::close(fd);
        return ClientConnectionError::VerificationFailed;
    }
    impl->setPeerInfo(collectPeerInfo(fd, PipeEnd::Server, signers));
    std::error_code error;
    impl->assignSocket(fd, error);
    // assignSocket has already closed fd on failure, so nothing is closed here.
    if (error) return ClientConnectionError::Other;
    return std::nullopt;
}

// ---------------------------------------------------------------------------

struct LocalClientImpl::Shared {
    Shared(LocalClientConfig configuration, std::shared_ptr<const SignerLookup> signerLookup)
        : config(std::move(configuration)), signers(std::move(signerLookup)), retryTimer(io) {}

    void logLine(Log::Level level, std::string text) { log.log(level, std::move(text)); }

    void runThread();
    void connectJob(const ConnectCallback& onConnected, const ErrorCallback& onError);
    void asyncConnection(const std::shared_ptr<Connection>& connection, const ConnectCallback& onConnected,
                         const ErrorCallback& onError);
    void stopJob();

    LocalClientConfig config;
    std::shared_ptr<const SignerLookup> signers;
    Log log;
    std::atomic<bool> stopping{false};
    // Declared before everything bound to it, so that it is destroyed last.
    asio::io_context io;
    asio::steady_timer retryTimer;
    // Engaged between start and stopJob; while engaged it keeps io.run from returning even when no
    // attempt or timer is pending.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> workGuard;
    // The one lasting reference to the connected connection: set on the io thread by the connect
    // callback, cleared by stop after the join.
    std::shared_ptr<Connection> connection;
};

void LocalClientImpl::Shared::runThread() {
    logLine(Log::Level::Info, "LocalClientImpl::thread: about to run context.");
    // io.run returns normally only once the context runs out of work, which is after stopJob
    // dropped the guard; after a caught exception it is called again to go on with the queued
    // handlers.
    for (;;) {
        // A user callback that throws must not end the process from this
        // thread; the context goes on with its other work.
        try {
            io.run();
            break;
        } catch (const std::exception& e) {
            logLine(Log::Level::Error, Log::format("LocalClientImpl::thread: a callback threw: %s", e.what()));
        } catch (...) {
            logLine(Log::Level::Error, "LocalClientImpl::thread: a callback threw.");
        }
    }
    logLine(Log::Level::Info, "LocalClientImpl::thread: finished running.");
}

void LocalClientImpl::Shared::connectJob(const ConnectCallback& onConnected, const ErrorCallback& onError) {
    logLine(Log::Level::Info, "LocalClientImpl::callback: creating new connection.");
    // A configured 0 means kDefaultMaxBufferSize; ConnectionImpl may clamp the value further.
    const std::uint64_t maximum = config.maxBufferSize == 0 ? kDefaultMaxBufferSize : config.maxBufferSize;
    // No close callback, so closing the connection does not notify the client. This one object is
    // reused by every retry.
    std::shared_ptr<Connection> fresh = ConnectionImpl::create(io, maximum, nullptr);
    logLine(Log::Level::Info, "LocalClientImpl::callback: posting async connect...");
    asyncConnection(fresh, onConnected, onError);
}

void LocalClientImpl::Shared::asyncConnection(const std::shared_ptr<Connection>& attempt,
                                              const ConnectCallback& onConnected, const ErrorCallback& onError) {
    // Checked on each attempt and on each timer expiry, so once stop has set stopping no new
    // connect is tried.
    if (stopping) return;
    // connectNamedPipe blocks the io thread for the connect, busy-backlog sleeps included.
    const std::optional<ClientConnectionError> failure =
        connectNamedPipe(attempt, config, signers ? *signers : platformSignerLookup());
    if (!failure) {
        onConnected(attempt);
        return;
    }
    // onError sees every failed attempt, each retry included: with a pollInterval of 500 ms and no
    // socket at the path it gets PipeNotFound about twice a second.
    if (onError) onError(*failure);
    // Giving up does not end the thread: the work guard keeps it running until stop.
    if (config.pollInterval <= std::chrono::milliseconds::zero()) {
        logLine(Log::Level::Error, "LocalClientImpl::asyncConnection(): failed to connect. Giving up.");
        return;
    }
    logLine(Log::Level::Info, Log::format("Client failed to connect: polling again in %ld ms",
                                          static_cast<long>(config.pollInterval.count())));
    retryTimer.cancel();
    retryTimer.expires_at(saturatingDeadline(config.pollInterval));
    retryTimer.async_wait([this, attempt, onConnected, onError](const std::error_code& error) {
        // Aborted means stopJob cancelled the timer; the attempt is not repeated.
        if (error == asio::error::operation_aborted) return;
        asyncConnection(attempt, onConnected, onError);
    });
}

// Runs on the io thread. Once the timer is cancelled, the connection closed and the guard dropped,
// io.run returns after the remaining handlers finish.
void LocalClientImpl::Shared::stopJob() {
    retryTimer.cancel();
    if (connection) connection->close();
    workGuard.reset();
}

// ---------------------------------------------------------------------------

LocalClientImpl::LocalClientImpl(LocalClientConfig config, std::shared_ptr<const SignerLookup> signers)
    : shared_(std::make_shared<Shared>(std::move(config), std::move(signers))) {}

LocalClientImpl::~LocalClientImpl() {
    // On the io thread stop() returns false without joining, which is what leaves ioThread_
    // joinable below; it has already set stopping, so a retry that fires first tries no connect.
    stop();
    if (ioThread_.joinable()) {
        // Only reachable on the io thread itself, from one of the client's
        // callbacks: that thread cannot be joined from inside. It gets the stop
        // job and ends by itself once its work is done; it owns everything it
        // still touches.
        Shared* shared = shared_.get();
        shared->logLine(Log::Level::Error,
                        "LocalClientImpl::~LocalClientImpl(): destroyed on its own io thread; "
                        "the thread stops without being joined.");
        asio::post(shared->io, [shared] { shared->stopJob(); });
        ioThread_.detach();
    }
}

void LocalClientImpl::addLogSink(std::unique_ptr<Log::SinkInterface> sink) {
    if (!sink) return;
    shared_->log.addSink(std::move(sink));
    shared_->logLine(Log::Level::Info, "Added new log sink to client.");
}

bool LocalClientImpl::start(ConnectCallback onConnect, ErrorCallback onError) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ || !onConnect) return false;
    Shared* shared = shared_.get();
    shared->logLine(Log::Level::Info, "LocalClientImpl::start(): posting initial connection attempt.");
    // After an earlier stop the context has run out of work and stays stopped; restart lets run do
    // work again.
    shared->io.restart();
    shared->workGuard.emplace(shared->io.get_executor());
    shared->logLine(Log::Level::Info, "LocalClientImpl::start(): starting thread.");
    try {
        // The thread owns a shared_ptr to Shared, which keeps the state alive if the client is
        // destroyed from that thread.
        ioThread_ = std::thread([keepAlive = shared_] { keepAlive->runThread(); });
    } catch (const std::system_error& e) {
        shared->logLine(Log::Level::Error,
                        Log::format("LocalClientImpl::start(): cannot start the io thread: %s", e.what()));
        shared->workGuard.reset();
        return false;
    }
    // The user sees the connection through a wrapper that does not keep it
    // alive; the client holds the one lasting reference.
    ConnectCallback onConnected = [shared, onConnect = std::move(onConnect)](std::shared_ptr<Connection> connection) {
        // Runs on the io thread; stop reads and resets this member only after joining that thread.
        shared->connection = connection;
        onConnect(std::make_shared<ConnectionWrapper>(connection));
    };
    asio::post(shared->io, [shared, onConnected = std::move(onConnected), onError = std::move(onError)] {
        shared->connectJob(onConnected, onError);
    });
    started_ = true;
    return true;
}

bool LocalClientImpl::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return false;
    Shared* shared = shared_.get();
    // Set before the join so that an attempt or retry already queued returns without connecting.
    shared->stopping = true;
    // A thread cannot join itself: on the io thread this returns false and leaves the client
    // marked started.
    if (std::this_thread::get_id() == ioThread_.get_id()) return false;
    asio::post(shared->io, [shared] { shared->stopJob(); });
    if (ioThread_.joinable()) ioThread_.join();
    // Reset after the join, when the io thread no longer touches it; a ConnectionWrapper the user
    // still holds then finds nothing once no pending operation keeps the connection alive.
    shared->connection.reset();
    started_ = false;
    shared->stopping = false;
    return true;
}

// ---------------------------------------------------------------------------

ConnectionWrapper::ConnectionWrapper(std::weak_ptr<Connection> connection) : connection_(std::move(connection)) {}

ConnectionWrapper::~ConnectionWrapper() = default;

void ConnectionWrapper::addLogSink(std::unique_ptr<Log::SinkInterface> sink) {
    // Each forward locks the weak pointer only for the duration of the call, so the wrapper never
    // extends the connection's life beyond it.
    if (const auto connection = connection_.lock()) connection->addLogSink(std::move(sink));
}

void ConnectionWrapper::asyncRead(const ReadCallback& onRead) {
    if (const auto connection = connection_.lock()) connection->asyncRead(onRead);
}

void ConnectionWrapper::asyncWrite(const std::vector<std::uint8_t>& bytes, const WriteCallback& onWritten) {
    if (const auto connection = connection_.lock()) connection->asyncWrite(bytes, onWritten);
}

void ConnectionWrapper::close() {
    if (const auto connection = connection_.lock()) connection->close();
}

std::string ConnectionWrapper::peerDescription() {
    if (const auto connection = connection_.lock()) return connection->peerDescription();
    return {};
}

PeerInfo ConnectionWrapper::peerInfo() {
    if (const auto connection = connection_.lock()) return connection->peerInfo();
    return {};
}

}  // namespace quor::local_connection::impl
