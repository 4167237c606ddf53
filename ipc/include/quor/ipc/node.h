#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quor/ipc/message_buffer.h"
#include "quor/ipc/observer.h"
#include "quor/local_connection/connection.h"
#include "quor/local_connection/local_client.h"
#include "quor/local_connection/log.h"

// Nodes own pipe connections and turn everything that happens on them into
// observer events.
//
// Locks, outermost first (a thread holding one takes only those below it):
// a client node's client mutex, a node's connection map, a connection
// wrapper's queue and flags, and last the observables' own maps. Observers
// are called with none of them held, with two exceptions: OnLog for lines
// that the pipe client or the connection write while being started, given a
// read or write, or closed (they arrive on the calling thread, under the
// locks of Connect, Send or Disconnect), and OnClose for a connection that
// Disconnect closes while nothing is pending on it. Handlers therefore never
// call Connect or Disconnect, and OnLog only records its line.

namespace quor::ipc {

// Feeds log lines of the pipe client and of a connection to a function; the
// level passes unchanged.
class ConnectionSink : public local_connection::Log::SinkInterface {
public:
    using Function = std::function<void(local_connection::Log::Level, const std::string&)>;

    explicit ConnectionSink(Function function);
    // Calls the function when it is set.
    void log(local_connection::Log::Level level, const std::string& message) override;

private:
    Function function_;
};

// One pipe connection seen from a node: a read is pending at all times while
// it is open, byte strings queue behind one write in flight, the connection
// is closed once and the close is reported once, when nothing is pending any
// more. Its observer is the node.
//
// Each received payload also goes through a frame check: a field of an ipc
// frame that declares more bytes than the connection's maximum can never be
// completed, so the connection is closed after that payload has been
// delivered.
class ConnectionWrapper : public std::enable_shared_from_this<ConnectionWrapper>, public Observable {
public:
    // `maxPayloadSize` is the connection's maximum in both directions; 0
    // stands for the pipe's default, 4294967294.
    static std::shared_ptr<ConnectionWrapper> Create(std::string_view name,
                                                     std::shared_ptr<local_connection::Connection> connection,
                                                     std::uint64_t maxPayloadSize = 0);
    ~ConnectionWrapper() override;

    // Queues a copy; false when closed, for empty bytes and for more bytes
    // than the connection's maximum.
    bool Write(const std::vector<std::uint8_t>& bytes);
    // Starts the read if none is pending and the next write if none is in
    // flight; nothing once closed.
    void ProcessQueue();
    // Closes the connection and drops the queue. True when nothing was
    // pending, so that the close was reported at once; otherwise the last
    // pending operation reports it when it completes.
    bool Close();
    bool IsOpen() const;

private:
    struct Token {
        explicit Token() = default;
    };

public:
    // For Create only (the token cannot be named elsewhere).
    ConnectionWrapper(Token, std::string_view name, std::shared_ptr<local_connection::Connection> connection,
                      std::uint64_t maxPayloadSize);

private:
    enum class Operation { Read, Write };

    void OnReadFinished(local_connection::ErrorCode code, const std::vector<std::uint8_t>& bytes);
    void OnWriteFinished(local_connection::ErrorCode code);
    void ReportClosed() const;
    void NotifyReceived(const std::vector<std::uint8_t>& bytes) const;
    // Clears the operation's flag; closes on a failure or when already
    // closed. True when the operation succeeded.
    bool FinishOperation(local_connection::ErrorCode code, Operation operation);
    // Mutex held. Closes once; true exactly once: when the connection is
    // closed and nothing is pending any more, so that the close is reported.
    bool CloseLocked();

    const std::string name_;
    const std::shared_ptr<local_connection::Connection> connection_;
    const std::uint64_t maxPayloadSize_;
    std::deque<std::vector<std::uint8_t>> writeQueue_;
    mutable std::mutex mutex_;
    bool open_ = true;
    bool reading_ = false;
    bool writing_ = false;
    bool closeReported_ = false;
    // Follows the ipc frames across payloads, only to find a field that can
    // never be completed.
    MessageBuffer frames_;
};

// Keeps its connections by identifier, relays their events and log lines to
// its own observers, and sends byte strings on a connection chosen by
// identifier. Always owned by a shared pointer.
class Node : public Observable, public Observer {
public:
    ~Node() override;

    // The node's own name: the text of a random UUID.
    const std::string& Name() const noexcept { return name_; }

    // Throws std::bad_weak_ptr when the node is not owned by a shared pointer.
    virtual std::shared_ptr<Node> SharedFromThis() = 0;
    virtual bool Connect(const local_connection::LocalClientConfig& config) = 0;
    virtual bool Disconnect() = 0;

    // True when the bytes were queued on that connection; false for an
    // unknown identifier, a closed connection, empty bytes, or more bytes
    // than the connection's maximum. Nothing is logged.
    bool Send(std::string_view id, const std::vector<std::uint8_t>& bytes);

    // The node's events as the observer of its connection wrappers.
    void OnOpen(std::string_view name) override;
    void OnMessageReceived(std::string_view name, const std::vector<std::uint8_t>& bytes) override;
    void OnMessageSent(std::string_view name) override;
    void OnClose(std::string_view name) override;
    void OnLog(std::string_view name, local_connection::Log::Level level, const std::string& message) override;

protected:
    Node();

    // The client's callback for a new connection: a fresh identifier, a
    // wrapper, the first read, the log line, then OnOpen.
    void OnConnected(std::shared_ptr<local_connection::Connection> connection);
    // The client's callback for a failed connect: an error line and OnClose
    // under the node's name.
    void OnConnectionError();
    // A sink that hands the lines it gets to this node's observers under the
    // node's name. It refers to the node weakly, so the node must be owned by
    // a shared pointer; lines that arrive after the node has gone are dropped.
    std::unique_ptr<local_connection::Log::SinkInterface> CreateSink();

    void AddConnection(std::string_view id, const std::shared_ptr<ConnectionWrapper>& wrapper);
    void ProcessConnection(std::string_view id);
    // Empties the connection map and closes every wrapper that was in it.
    void CloseAll();

    // The maximum payload of the connections made from now on.
    void SetMaxPayloadSize(std::uint64_t size) noexcept { maxPayloadSize_ = size; }

    void LogLine(local_connection::Log::Level level, std::string text);

private:
    const std::string name_;
    std::map<std::string, std::shared_ptr<ConnectionWrapper>, std::less<>> connections_;
    local_connection::Log log_;
    std::mutex mutex_;
    std::atomic<std::uint64_t> maxPayloadSize_{0};
};

// The client side of a node: one pipe client, started by Connect, whose
// connection becomes a connection of the node. The node never reconnects by
// itself; its owner calls Disconnect and then Connect again.
class ClientNode : public std::enable_shared_from_this<ClientNode>, public Node {
public:
    static std::shared_ptr<ClientNode> Create();
    // Stops the client first (its callbacks then cannot reach a node that is
    // going away); observers are not told.
    ~ClientNode() override;

    std::shared_ptr<Node> SharedFromThis() override;
    // True when a client was created and started; false when one exists
    // already (connected or not) until Disconnect.
    bool Connect(const local_connection::LocalClientConfig& config) override;
    // True when a client existed: its connections are closed, the client is
    // stopped (its io thread has ended) and dropped.
    bool Disconnect() override;

private:
    struct Token {
        explicit Token() = default;
    };

public:
    // For Create only (the token cannot be named elsewhere).
    explicit ClientNode(Token);

private:
    std::unique_ptr<local_connection::LocalClient> client_;
    std::mutex clientMutex_;
};

}  // namespace quor::ipc
