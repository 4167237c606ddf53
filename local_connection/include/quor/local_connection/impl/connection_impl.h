#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/strand.hpp>

#include "quor/local_connection/connection.h"
#include "quor/local_connection/log.h"

namespace quor::local_connection::impl {

// The connection over a Unix stream socket. Every completion handler and job
// runs on the io context's thread inside the connection's strand; asyncWrite
// and close may be called from any thread, asyncRead too (the read is started
// inside the strand).
class ConnectionImpl : public Connection, public std::enable_shared_from_this<Connection> {
public:
    using CloseCallback = std::function<void(std::shared_ptr<Connection>)>;

    // A frame's length field is 32 bits wide, so no maximum can be larger.
    static constexpr std::uint64_t kLargestMaximum = 0xFFFFFFFFu;
    // The payload is read in pieces of at most this size, so that memory is
    // only taken for bytes that actually arrive.
    static constexpr std::size_t kReadChunk = 65536;

    // `maxBufferSize` above 0xFFFFFFFF is treated as 0xFFFFFFFF.
    static std::shared_ptr<Connection> create(asio::io_context& io, std::uint64_t maxBufferSize,
                                              CloseCallback onClose);

    ConnectionImpl(asio::io_context& io, std::uint64_t maxBufferSize, CloseCallback onClose);
    ~ConnectionImpl() override;

    ConnectionImpl(const ConnectionImpl&) = delete;
    ConnectionImpl& operator=(const ConnectionImpl&) = delete;

    // Stores the peer record and builds its description. Called by the connect
    // step before the socket is handed over.
    void setPeerInfo(const PeerInfo& info);

    // Hands a connected stream socket to the connection, which owns it from
    // then on (also when this fails: the descriptor is then closed).
    void assignSocket(int socketFd, std::error_code& error);

    std::uint64_t maxBufferSize() const noexcept { return maxBufferSize_; }

    void addLogSink(std::unique_ptr<Log::SinkInterface> sink) override;
    void asyncRead(const ReadCallback& onRead) override;
    void asyncWrite(const std::vector<std::uint8_t>& bytes, const WriteCallback& onWritten) override;
    void close() override;
    std::string peerDescription() override;
    PeerInfo peerInfo() override;

private:
    struct WriteRequest {
        std::vector<std::uint8_t> bytes;
        WriteCallback callback;
    };

    void logLine(Log::Level level, std::string text);
    void startHeaderRead(std::shared_ptr<Connection> self, ReadCallback onRead);
    void onHeaderRead(std::shared_ptr<Connection> self, ReadCallback onRead, const std::error_code& error);
    void readPayloadPiece(std::shared_ptr<Connection> self, ReadCallback onRead);
    void finishPayloadRead(const ReadCallback& onRead, const std::error_code& error);
    void writeNext(const std::shared_ptr<Connection>& self);
    void onFrameWritten(const std::shared_ptr<Connection>& self, const std::error_code& error,
                        std::size_t written);
    void failQueuedWrites(ErrorCode code);
    void closeNow(const std::shared_ptr<Connection>& self);

    asio::local::stream_protocol::socket socket_;
    asio::strand<asio::io_context::executor_type> strand_;
    const std::uint64_t maxBufferSize_;

    std::array<std::uint8_t, 4> readHeaderBytes_{};
    std::uint32_t readHeader_ = 0;
    std::vector<std::uint8_t> readBuffer_;
    // Set when a payload read failed or a length was refused: the stream then
    // stands inside a frame, and nothing read from it could be framed again.
    bool readBroken_ = false;

    bool writing_ = false;
    std::array<std::uint8_t, 4> writeHeaderBytes_{};
    std::uint32_t writeHeader_ = 0;
    std::list<WriteRequest> writeQueue_;
    // Set by the first failed write: the peer may have seen part of a frame,
    // so nothing more can be written in step with it.
    std::optional<ErrorCode> writeFailure_;

    Log log_;
    bool hasSinks_ = false;
    CloseCallback onClose_;
    std::atomic<bool> closed_{false};
    PeerInfo peerInfo_;
};

}  // namespace quor::local_connection::impl
