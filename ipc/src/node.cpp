/*
 * Ties pipe connections to ipc observers. A ClientNode's pipe client hands each new connection to
 * OnConnected, which wraps it in a ConnectionWrapper under a fresh UUID, registers the node as the
 * wrapper's observer, starts the first read and announces OnOpen. Each wrapper keeps one read
 * pending and one write in flight; completions return to the node as OnMessageReceived,
 * OnMessageSent or OnClose, which it relays to its own observers before asking the wrapper for the
 * next read or write. Send queues bytes on a wrapper found by identifier. A close is reported once
 * nothing is pending, and the node then drops the wrapper from its map.
 */
#include "quor/ipc/node.h"

#include <algorithm>
#include <utility>

#include "utils/uuid.h"

namespace quor::ipc {

using local_connection::Connection;
using local_connection::ErrorCode;
using Level = local_connection::Log::Level;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A frame's 32-bit length field limits every payload; 0 stands for the
// pipe's default maximum.
std::uint64_t effectiveMaximum(std::uint64_t configured) {
    // Example: 0 gives 4294967294, 8000000000 is capped at 4294967295 (the largest length a field
    // can declare), and 1024 stays 1024.
    if (configured == 0) return MessageBuffer::kDefaultMaxFieldSize;
    return std::min<std::uint64_t>(configured, 0xFFFFFFFFu);
}

}  // namespace

ConnectionSink::ConnectionSink(Function function) : function_(std::move(function)) {}

void ConnectionSink::log(Level level, const std::string& message) {
    // With an empty function the line is dropped.
    if (function_) function_(level, message);
}

// ---------------------------------------------------------------------------

std::shared_ptr<ConnectionWrapper> ConnectionWrapper::Create(std::string_view name,
                                                             std::shared_ptr<Connection> connection,
                                                             std::uint64_t maxPayloadSize) {
    // The Token is private, so only members such as this one can reach the public constructor that
    // make_shared needs.
    auto wrapper = std::make_shared<ConnectionWrapper>(Token{}, name, std::move(connection), maxPayloadSize);
    // The connection outlives the wrapper while operations are pending; its
    // lines are dropped once the wrapper is gone.
    std::weak_ptr<ConnectionWrapper> weak = wrapper;
    wrapper->connection_->addLogSink(std::make_unique<ConnectionSink>([weak](Level level, const std::string& message) {
        // The connection's lines reach the wrapper's observers, the node among them, under the
        // connection's identifier.
        if (const auto self = weak.lock()) self->Log(self->name_, level, message);
    }));
    return wrapper;
}

ConnectionWrapper::ConnectionWrapper(Token, std::string_view name, std::shared_ptr<Connection> connection,
                                     std::uint64_t maxPayloadSize)
    : name_(name),
      connection_(std::move(connection)),
      maxPayloadSize_(effectiveMaximum(maxPayloadSize)),
      frames_(maxPayloadSize_) {}

ConnectionWrapper::~ConnectionWrapper() = default;

bool ConnectionWrapper::Write(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The connection would refuse an oversize payload by throwing, on
    // whichever thread starts its write; it is refused here, where the
    // sender can be told.
    if (!open_ || bytes.empty() || bytes.size() > maxPayloadSize_) return false;
    // Only queued here; the write starts on a later ProcessQueue, which Send calls right after.
    writeQueue_.push_back(bytes);
    return true;
}

void ConnectionWrapper::ProcessQueue() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return;
    if (!reading_) {
        // The callback holds a strong reference, so the wrapper stays alive until the read
        // completes, even after the node has dropped it.
        std::shared_ptr<ConnectionWrapper> self = shared_from_this();
        connection_->asyncRead(
            [self](ErrorCode code, const Bytes& bytes) { self->OnReadFinished(code, bytes); });
        // Cleared by FinishOperation; until then another ProcessQueue starts no second read.
        reading_ = true;
    }
    if (!writing_ && !writeQueue_.empty()) {
        // Payloads leave the queue one at a time in order; the next leaves only after
        // OnWriteFinished has led, through the node, to ProcessQueue again.
        Bytes bytes = std::move(writeQueue_.front());
        writeQueue_.pop_front();
        std::shared_ptr<ConnectionWrapper> self = shared_from_this();
        connection_->asyncWrite(bytes, [self](ErrorCode code) { self->OnWriteFinished(code); });
        writing_ = true;
    }
}

bool ConnectionWrapper::Close() {
    bool report;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        report = CloseLocked();
    }
    // The close is reported after the wrapper's mutex is released, so observers such as
    // Node::OnClose run without it.
    if (report) ReportClosed();
    return report;
}

bool ConnectionWrapper::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool ConnectionWrapper::CloseLocked() {
    if (open_) {
        // The connection is closed only once; unsent queued payloads are dropped with it.
        connection_->close();
        open_ = false;
        writeQueue_.clear();
    }
    // Example: Close while a write is in flight returns false; when that write completes,
    // FinishOperation clears writing_, sees the wrapper closed and calls this again, which now
    // returns true, and that completion reports the close. closeReported_ stops any later call
    // from reporting it twice.
    if (reading_ || writing_ || closeReported_) return false;
    closeReported_ = true;
    return true;
}

bool ConnectionWrapper::FinishOperation(ErrorCode code, Operation operation) {
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        (operation == Operation::Read ? reading_ : writing_) = false;
        // A successful completion on a wrapper that is already closed also ends here, so whichever
        // completion comes last reports the close.
        if (!open_ || code != ErrorCode::Success) report = CloseLocked();
    }
    if (report) ReportClosed();
    return code == ErrorCode::Success;
}

void ConnectionWrapper::OnReadFinished(ErrorCode code, const Bytes& bytes) {
    bool framingBroken = false;
    if (code == ErrorCode::Success) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Payloads arriving after a close, and empty payloads, are not framed.
        if (open_ && !bytes.empty()) {
            frames_.Append(bytes);
            while (!frames_.Empty()) frames_.Pop();
            framingBroken = frames_.HasProtocolError();
        }
    }
    if (!framingBroken) {
        // reading_ is cleared before delivery; the next read starts only when the node calls
        // ProcessConnection after its observers.
        if (FinishOperation(code, Operation::Read)) NotifyReceived(bytes);
        return;
    }
    // Frames before the broken field are whole, so the payload is delivered.
    // The read still counts as pending meanwhile, so no further read starts;
    // then the connection is closed as after a failed read.
    NotifyReceived(bytes);
    Log(name_, Level::Error,
        local_connection::Log::format(
            "The connection %s sent an ipc frame field longer than its maximum of %llu bytes; closing it",
            name_.c_str(), static_cast<unsigned long long>(maxPayloadSize_)));
    // A failure code makes FinishOperation close the connection and report it if nothing else is
    // pending; its false result is not needed.
    FinishOperation(ErrorCode::BufferTooLarge, Operation::Read);
}

void ConnectionWrapper::OnWriteFinished(ErrorCode code) {
    if (!FinishOperation(code, Operation::Write)) return;
    // A failed write delivers no OnMessageSent; its close is reported instead once nothing is
    // pending.
    Notify([this](std::string_view, std::shared_ptr<Observer> observer) { observer->OnMessageSent(name_); });
}

void ConnectionWrapper::NotifyReceived(const Bytes& bytes) const {
    Notify([this, &bytes](std::string_view, std::shared_ptr<Observer> observer) {
        observer->OnMessageReceived(name_, bytes);
    });
}

void ConnectionWrapper::ReportClosed() const {
    Notify([this](std::string_view, std::shared_ptr<Observer> observer) { observer->OnClose(name_); });
}

// ---------------------------------------------------------------------------

Node::Node()
    : name_(utils::uuid::UuidV4().toString()),
      // The node owns this sink, so it never outlives the node.
      log_(std::make_unique<ConnectionSink>(
          [this](Level level, const std::string& message) { Observable::Log(name_, level, message); })) {}

Node::~Node() = default;

bool Node::Send(std::string_view id, const Bytes& bytes) {
    // The map lock is held across Write and ProcessQueue, which take the wrapper's mutex below it,
    // keeping the lock order.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = connections_.find(id);
    if (found == connections_.end()) return false;
    const std::shared_ptr<ConnectionWrapper>& wrapper = found->second;
    if (!wrapper->Write(bytes)) return false;
    if (wrapper->IsOpen()) wrapper->ProcessQueue();
    return true;
}

void Node::OnOpen(std::string_view) {
    // Wrappers report no opening; the node announces its connections itself.
}

void Node::OnMessageReceived(std::string_view name, const Bytes& bytes) {
    // The name is valid only during the call; the copy serves the notification round and
    // ProcessConnection.
    const std::string id(name);
    Notify([&](std::string_view, std::shared_ptr<Observer> observer) { observer->OnMessageReceived(id, bytes); });
    // The next read starts only once every observer has had this payload.
    ProcessConnection(id);
}

void Node::OnMessageSent(std::string_view name) {
    const std::string id(name);
    Notify([&](std::string_view, std::shared_ptr<Observer> observer) { observer->OnMessageSent(id); });
    // Starts the next queued write, if a Send made meanwhile has not already started it.
    ProcessConnection(id);
}

void Node::OnClose(std::string_view name) {
    const std::string id(name);
    // Observers are told before the entry is removed; when CloseAll has already emptied the map,
    // only the notification happens.
    LogLine(Level::Info, local_connection::Log::format("The connection %s has been closed", id.c_str()));
    Notify([&](std::string_view, std::shared_ptr<Observer> observer) { observer->OnClose(id); });
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    // The wrapper holds the node weakly; unregistering and erasing end the node's tie to it.
    found->second->RemoveObserver(name_);
    connections_.erase(found);
}

void Node::OnLog(std::string_view name, Level level, const std::string& message) {
    Observable::Log(name, level, message);
}

void Node::OnConnected(std::shared_ptr<Connection> connection) {
    // Each connection gets its own UUID text, the name that every event of that connection
    // carries.
    const std::string id = utils::uuid::UuidV4().toString();
    const std::shared_ptr<ConnectionWrapper> wrapper =
        ConnectionWrapper::Create(id, std::move(connection), maxPayloadSize_.load());
    // The wrapper is registered and its first read started before the log line and OnOpen.
    AddConnection(id, wrapper);
    LogLine(Level::Info, local_connection::Log::format("The new connection has been established with ID %s", id.c_str()));
    Notify([&](std::string_view, std::shared_ptr<Observer> observer) { observer->OnOpen(id); });
}

void Node::OnConnectionError() {
    LogLine(Level::Error, "Failed to establish the connection");
    // A failed connect has no connection identifier, so OnClose carries the node's own name.
    Notify([this](std::string_view, std::shared_ptr<Observer> observer) { observer->OnClose(name_); });
}

std::unique_ptr<local_connection::Log::SinkInterface> Node::CreateSink() {
    // Throws std::bad_weak_ptr when the node is not owned by a shared pointer, including when
    // called from its constructor.
    std::weak_ptr<Node> weak = SharedFromThis();
    return std::make_unique<ConnectionSink>([weak](Level level, const std::string& message) {
        if (const auto self = weak.lock()) self->Observable::Log(self->name_, level, message);
    });
}

void Node::AddConnection(std::string_view id, const std::shared_ptr<ConnectionWrapper>& wrapper) {
    // Registered before the map lock is taken; the wrapper keeps the node only weakly.
    wrapper->AddObserver(name_, SharedFromThis());
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.insert_or_assign(std::string(id), wrapper);
    // Starts the connection's first read.
    if (wrapper->IsOpen()) wrapper->ProcessQueue();
}

void Node::ProcessConnection(std::string_view id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = connections_.find(id);
    if (found != connections_.end() && found->second->IsOpen()) found->second->ProcessQueue();
}

void Node::CloseAll() {
    std::map<std::string, std::shared_ptr<ConnectionWrapper>, std::less<>> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties the map under the lock, while Close runs without it: a close reported
        // at once calls Node::OnClose, which takes this non-recursive mutex.
        closing.swap(connections_);
    }
    for (auto& [id, wrapper] : closing) wrapper->Close();
}

void Node::LogLine(Level level, std::string text) {
    // log_'s sink forwards the line to the node's observers under the node's name.
    log_.log(level, std::move(text));
}

// ---------------------------------------------------------------------------

std::shared_ptr<ClientNode> ClientNode::Create() {
    return std::make_shared<ClientNode>(Token{});
}

ClientNode::ClientNode(Token) {}

ClientNode::~ClientNode() {
    // The client's callbacks and sink refer to this node weakly and find it
    // gone by now; stopping the client ends its io thread before the node's
    // connections and observers go away beneath it.
    std::unique_ptr<local_connection::LocalClient> client;
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        // The client is taken out under the mutex and stopped after releasing it.
        client = std::move(client_);
    }
    if (client) client->stop();
}

std::shared_ptr<Node> ClientNode::SharedFromThis() {
    return shared_from_this();
}

bool ClientNode::Connect(const local_connection::LocalClientConfig& config) {
    std::lock_guard<std::mutex> lock(clientMutex_);
    // A second Connect fails while any client exists, even one whose connect failed, until
    // Disconnect.
    if (client_) return false;
    // Applies to connections made from now on.
    SetMaxPayloadSize(effectiveMaximum(config.maxBufferSize));
    auto client = std::make_unique<local_connection::LocalClient>(config);
    client->addLogSink(CreateSink());
    // The callbacks hold the node weakly; those arriving after the node has gone do nothing.
    std::weak_ptr<ClientNode> weak = weak_from_this();
    client->start(
        [weak](std::shared_ptr<Connection> connection) {
            if (const auto self = weak.lock()) self->OnConnected(std::move(connection));
        },
        [weak](local_connection::ClientConnectionError) {
            if (const auto self = weak.lock()) self->OnConnectionError();
        });
    // The client is stored only after start, with clientMutex_ still held.
    client_ = std::move(client);
    return true;
}

bool ClientNode::Disconnect() {
    std::lock_guard<std::mutex> lock(clientMutex_);
    if (!client_) return false;
    // Connections are closed before the client is stopped and dropped, all under clientMutex_, so
    // a concurrent Connect waits until this is done.
    CloseAll();
    client_->stop();
    client_.reset();
    return true;
}

}  // namespace quor::ipc
