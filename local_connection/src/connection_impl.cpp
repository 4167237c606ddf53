/*
 * Carries length-prefixed frames over a local stream socket: each frame is a four-byte
 * little-endian payload length followed by the payload. Every read and write step runs on one
 * strand, so the read state, the write queue and the failure flags are touched by one handler at a
 * time. Each pending handler holds a shared reference that keeps the connection alive until it
 * finishes. A read goes header, then payload in chunks, then the user callback; writes queue up
 * and go out one frame at a time; close() posts the socket shutdown and the close callback to the
 * same strand.
 */
#include "quor/local_connection/impl/connection_impl.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <asio/bind_executor.hpp>
#include <asio/buffer.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

namespace quor::local_connection::impl {

namespace {

constexpr char kWriteTooLarge[] = "Cannot write buffers larger than configured maximum size";

// Little-endian: the bytes 0x10 0x00 0x00 0x00 give 16, and 0x00 0x01 0x00 0x00 give 256.
std::uint32_t decodeLength(const std::array<std::uint8_t, 4>& bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The inverse of decodeLength: 300 (0x12C) becomes 0x2C 0x01 0x00 0x00.
void encodeLength(std::uint32_t value, std::array<std::uint8_t, 4>& bytes) {
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::shared_ptr<Connection> ConnectionImpl::create(asio::io_context& io, std::uint64_t maxBufferSize,
                                                   CloseCallback onClose) {
    return std::make_shared<ConnectionImpl>(io, maxBufferSize, std::move(onClose));
}

// The configured maximum is clamped to kLargestMaximum, so a larger request is silently lowered;
// every later size check compares against the clamped value.
ConnectionImpl::ConnectionImpl(asio::io_context& io, std::uint64_t maxBufferSize, CloseCallback onClose)
    : socket_(io),
      strand_(asio::make_strand(io)),
      maxBufferSize_(std::min(maxBufferSize, kLargestMaximum)),
      onClose_(std::move(onClose)) {}

// Requests still queued are dropped without a call: they exist here only when
// the io context went away before running them.
ConnectionImpl::~ConnectionImpl() = default;

void ConnectionImpl::logLine(Log::Level level, std::string text) {
    log_.log(level, std::move(text));
}

// Formatting is skipped while nobody listens: reads and writes log several
// lines per frame.
#define QUOR_CONNECTION_LOG(level, ...) \
    do {                                \
        if (hasSinks_) logLine((level), Log::format(__VA_ARGS__)); \
    } while (false)

// Stores the record and rebuilds its description from whichever optional fields are present.
// connectNamedPipe calls this before assignSocket, so on the client the handle printed is -1.
void ConnectionImpl::setPeerInfo(const PeerInfo& info) {
    peerInfo_ = info;
    std::ostringstream text;
    text << "Conn:" << static_cast<const void*>(this)
         << " Handle:" << (socket_.is_open() ? socket_.native_handle() : -1) << " Remote Info: ";
    if (info.processId) text << " PID:" << *info.processId;
    if (info.startTime) text << " start_time:" << *info.startTime * 100;
    if (info.imagePath) text << " Path:" << info.imagePath->string() << (info.isSigned ? " Signed:Yes" : " Signed:No");
    peerInfo_.description = text.str();
}

// Takes ownership of socketFd either way: on failure the descriptor is closed here, so the caller
// must not close it again.
void ConnectionImpl::assignSocket(int socketFd, std::error_code& error) {
    socket_.assign(asio::local::stream_protocol(), socketFd, error);
    if (error) ::close(socketFd);
}

void ConnectionImpl::addLogSink(std::unique_ptr<Log::SinkInterface> sink) {
    if (!sink) return;
    log_.addSink(std::move(sink));
    hasSinks_ = true;
    logLine(Log::Level::Info, "Added new log sink to connection.");
}

// dispatch may run the header read inline when the caller is already on the strand; the captured
// self keeps the connection alive for the whole read.
void ConnectionImpl::asyncRead(const ReadCallback& onRead) {
    QUOR_CONNECTION_LOG(Log::Level::Info, "AsyncRead start...");
    std::shared_ptr<Connection> self = shared_from_this();
    asio::dispatch(strand_, [this, self, onRead]() mutable { startHeaderRead(std::move(self), std::move(onRead)); });
}

void ConnectionImpl::startHeaderRead(std::shared_ptr<Connection> self, ReadCallback onRead) {
    if (readBroken_) {
        // Reported from the queue, never from inside the caller's own call.
        asio::post(strand_, [this, self = std::move(self), onRead = std::move(onRead)] {
            onRead(ErrorCode::Disconnected, readBuffer_);
            close();
        });
        return;
    }
    // Reads exactly the four length bytes; a read that stops short ends with an error (eof when
    // the peer closed), never with a partial header.
    asio::async_read(socket_, asio::buffer(readHeaderBytes_),
                     asio::bind_executor(strand_, [this, self = std::move(self), onRead = std::move(onRead)](
                                                      const std::error_code& error, std::size_t) mutable {
                         onHeaderRead(std::move(self), std::move(onRead), error);
                     }));
}

void ConnectionImpl::onHeaderRead(std::shared_ptr<Connection> self, ReadCallback onRead,
                                  const std::error_code& error) {
    if (error) {
        QUOR_CONNECTION_LOG(Log::Level::Error, "ConnectionImpl::async_read: Error 0x%.4x %s",
                            static_cast<unsigned>(error.value()), error.message().c_str());
        onRead(ErrorCode::Disconnected, readBuffer_);
        close();
        return;
    }
    readHeader_ = decodeLength(readHeaderBytes_);
    // The rejected payload stays unread in the socket, so the stream is out of step. readBroken_
    // makes the next asyncRead report Disconnected and close, instead of taking payload bytes as a
    // length. The socket itself stays open here.
    if (readHeader_ > maxBufferSize_) {
        QUOR_CONNECTION_LOG(Log::Level::Error,
                            "ConnectionImpl::async_read: Buffer size (%ld) exceeds maximum buffer size (%ld)",
                            static_cast<long>(readHeader_), static_cast<long>(maxBufferSize_));
        readBroken_ = true;
        onRead(ErrorCode::BufferTooLarge, readBuffer_);
        return;
    }
    QUOR_CONNECTION_LOG(Log::Level::Info, "ConnectionImpl::async_read: read of %ld bytes pending...",
                        static_cast<long>(readHeader_));
    // The buffer keeps its capacity from frame to frame but is filled only as
    // bytes come in: the peer's length field alone never decides how much
    // memory is taken.
    readBuffer_.clear();
    readPayloadPiece(std::move(self), std::move(onRead));
}

void ConnectionImpl::readPayloadPiece(std::shared_ptr<Connection> self, ReadCallback onRead) {
    // The payload grows by at most kReadChunk bytes per step. A zero-length frame gives want 0 and
    // an empty read that completes at once, then Success with an empty buffer.
    const std::size_t have = readBuffer_.size();
    const std::size_t want = std::min<std::size_t>(kReadChunk, readHeader_ - have);
    try {
        readBuffer_.resize(have + want);
    } catch (const std::bad_alloc&) {
        readBuffer_.resize(have);
        QUOR_CONNECTION_LOG(Log::Level::Error,
                            "ConnectionImpl::async_read: no memory for a payload of %ld bytes",
                            static_cast<long>(readHeader_));
        readBroken_ = true;
        onRead(static_cast<ErrorCode>(ENOMEM), readBuffer_);
        close();
        return;
    }
    asio::async_read(
        socket_, asio::buffer(readBuffer_.data() + have, want),
        asio::bind_executor(strand_, [this, self = std::move(self), onRead = std::move(onRead), have, want](
                                         const std::error_code& error, std::size_t read) mutable {
            // The buffer is trimmed to what arrived, so a short read never leaves unfilled bytes
            // in it.
            readBuffer_.resize(have + read);
            // Loops only while each piece came in whole and the frame is not yet complete; any
            // error or short piece ends the read.
            if (!error && read == want && readBuffer_.size() < readHeader_) {
                readPayloadPiece(std::move(self), std::move(onRead));
                return;
            }
            finishPayloadRead(onRead, error);
        }));
}

void ConnectionImpl::finishPayloadRead(const ReadCallback& onRead, const std::error_code& error) {
    const long bytes = static_cast<long>(readBuffer_.size());
    // A failed payload read does not close the connection; readBroken_ makes the next asyncRead
    // close it.
    if (error) {
        QUOR_CONNECTION_LOG(Log::Level::Info, "ConnectionImpl::async_read: Complete: Error: 0x%.4d Bytes:%ld",
                            error.value(), bytes);
        readBroken_ = true;
        onRead(toErrorCode(error), readBuffer_);
        return;
    }
    QUOR_CONNECTION_LOG(Log::Level::Info, "ConnectionImpl::async_read: Complete: Bytes:%ld", bytes);
    // A payload that stopped short is never a success, whatever the system said.
    const bool complete = readBuffer_.size() == readHeader_;
    if (!complete) readBroken_ = true;
    onRead(complete ? ErrorCode::Success : ErrorCode::Disconnected, readBuffer_);
}

void ConnectionImpl::asyncWrite(const std::vector<std::uint8_t>& bytes, const WriteCallback& onWritten) {
    // Checked on the caller's thread before anything is queued, so an oversized write throws and
    // never reaches the callback.
    if (bytes.size() > maxBufferSize_) {
        QUOR_CONNECTION_LOG(Log::Level::Error, "%s", kWriteTooLarge);
        throw std::runtime_error(kWriteTooLarge);
    }
    std::shared_ptr<Connection> self = shared_from_this();
    // Posted rather than dispatched, so the write callback never runs inside the caller's own
    // asyncWrite call.
    asio::post(strand_, [this, self, request = WriteRequest{bytes, onWritten}]() mutable {
        writeQueue_.push_back(std::move(request));
        writeNext(self);
    });
}

void ConnectionImpl::writeNext(const std::shared_ptr<Connection>& self) {
    // Only one frame is in flight; a request that arrives while writing_ is set waits for
    // onFrameWritten to start it.
    if (writing_ || writeQueue_.empty()) return;
    if (writeFailure_) {
        failQueuedWrites(*writeFailure_);
        return;
    }
    writing_ = true;
    const WriteRequest& front = writeQueue_.front();
    // The length is kept in members because the gathered buffers must stay valid until the write
    // completes. The payload stays at the front of the deque, whose element references survive
    // push_back, until onFrameWritten pops it.
    writeHeader_ = static_cast<std::uint32_t>(front.bytes.size());
    encodeLength(writeHeader_, writeHeaderBytes_);
    // Length field and payload go out in one gathered write; the bytes on the
    // socket are the same as two separate writes.
    const std::array<asio::const_buffer, 2> frame = {asio::buffer(writeHeaderBytes_), asio::buffer(front.bytes)};
    asio::async_write(socket_, frame,
                      asio::bind_executor(strand_, [this, self](const std::error_code& error, std::size_t written) {
                          onFrameWritten(self, error, written);
                      }));
}

void ConnectionImpl::onFrameWritten(const std::shared_ptr<Connection>& self, const std::error_code& error,
                                    std::size_t written) {
    WriteRequest request = std::move(writeQueue_.front());
    writeQueue_.pop_front();
    writing_ = false;

    // Decides the result from how far the frame got. For a 10-byte payload (frame 14): 14 written
    // gives the error's own code; 7 written means the header went out and the payload was cut, so
    // WriteIncomplete; 2 written with EPIPE gives Disconnected.
    const std::size_t frameSize = writeHeaderBytes_.size() + writeHeader_;
    ErrorCode code;
    if (written == frameSize || written < writeHeaderBytes_.size()) {
        code = toErrorCode(error);
        if (code == ErrorCode::Success && written != frameSize) code = ErrorCode::WriteIncomplete;
    } else {
        code = ErrorCode::WriteIncomplete;
    }
    // The request that was cut reports WriteIncomplete; the ones behind it,
    // and every later one, report the cause.
    if (code != ErrorCode::Success) writeFailure_ = error ? toErrorCode(error) : code;

    // The callback runs before the next frame starts; an asyncWrite it makes is posted, so it only
    // joins the queue.
    if (request.callback) request.callback(code);
    // writeFailure_ is never cleared: once it is set, the queue is emptied here and writeNext
    // fails each later request with the same code.
    if (writeFailure_) {
        failQueuedWrites(*writeFailure_);
    } else {
        writeNext(self);
    }
}

void ConnectionImpl::failQueuedWrites(ErrorCode code) {
    while (!writeQueue_.empty()) {
        WriteRequest request = std::move(writeQueue_.front());
        writeQueue_.pop_front();
        if (request.callback) request.callback(code);
    }
}

void ConnectionImpl::close() {
    // The exchange makes close one-shot across threads: only the first caller posts the shutdown,
    // later calls return at once.
    if (closed_.exchange(true)) return;
    std::weak_ptr<Connection> weak = weak_from_this();
    // The posted job holds only a weak reference, so a connection already destroyed is not
    // revived; the cast holds because weak_from_this was taken from this ConnectionImpl.
    asio::post(strand_, [weak]() {
        std::shared_ptr<Connection> strong = weak.lock();
        if (!strong) return;
        static_cast<ConnectionImpl*>(strong.get())->closeNow(strong);
    });
}

// Closing the socket makes asio finish any outstanding read or write on it with an error, which
// reaches their callbacks through the handlers above. onClose_ gets the connection; the client
// passes none.
void ConnectionImpl::closeNow(const std::shared_ptr<Connection>& self) {
    if (socket_.is_open()) {
        std::error_code error;
        socket_.close(error);
        if (error) {
            QUOR_CONNECTION_LOG(Log::Level::Warning, "Deleting the socket upon closing the connection threw: %s",
                                error.message().c_str());
        }
    }
    if (onClose_) onClose_(self);
}

std::string ConnectionImpl::peerDescription() {
    return peerInfo_.description;
}

PeerInfo ConnectionImpl::peerInfo() {
    return peerInfo_;
}

}  // namespace quor::local_connection::impl
