/*
 * Builds the exact bytes a tray client writes on the agent's pipe socket, and reads replies back
 * at the same level. Frames nest: a pipe frame is a 4-byte little-endian length and the payload,
 * and an ipc frame is a length-prefixed type tag followed by length-prefixed data. An envelope
 * travels as a serialized message in an ipc frame tagged "protobuf", inside a pipe frame.
 * RawClient owns one Unix stream socket, and readFrame and readEnvelope peel the layers off again
 * on top of read.
 */
#include "support/raw_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "quor/ipc/message_buffer.h"

namespace e2e {

namespace {

Bytes lengthBytes(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

}  // namespace

Bytes pipeFrame(const Bytes& payload) {
    return concat({lengthBytes(static_cast<std::uint32_t>(payload.size())), payload});
}

Bytes ipcFrame(const std::string& type, const std::string& data) {
    return concat({lengthBytes(static_cast<std::uint32_t>(type.size())), toBytes(type),
                   lengthBytes(static_cast<std::uint32_t>(data.size())), toBytes(data)});
}

Bytes envelopeFrame(const quor::protocol::Message& envelope) {
    return pipeFrame(ipcFrame("protobuf", envelope.SerializeAsString()));
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes toBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

RawClient::RawClient(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most sizeof sun_path - 1 bytes go into the zeroed address, so the path stays terminated;
    // a longer path is cut short.
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    // A failed socket or connect only records a non-fatal test failure. close() then leaves fd_ at
    // -1, so connected() is false and send and the reads return failure.
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to " << path << ": " << std::strerror(errno);
        close();
    }
}

RawClient::~RawClient() {
    close();
}

void RawClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawClient::send(const Bytes& bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a peer that has gone away return an error instead of
        // raising SIGPIPE in the test process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

std::optional<Bytes> RawClient::read(std::size_t size, std::chrono::milliseconds limit) {
    Bytes bytes(size);
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fd_ >= 0 && done < size) {
        // The time left is recomputed on each pass, so limit bounds the whole read, not each
        // chunk.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        const ssize_t n = ::read(fd_, bytes.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte read means the peer closed before size bytes arrived; the partial data is
        // dropped.
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return fd_ >= 0 ? std::optional<Bytes>(std::move(bytes)) : std::nullopt;
}

std::optional<Bytes> RawClient::readFrame(std::chrono::milliseconds limit) {
    const std::optional<Bytes> header = read(4, limit);
    if (!header) return std::nullopt;
    // The low byte comes first, so 05 00 00 00 gives 5. The top byte is widened to 32 unsigned
    // bits before the shift by 24, so a value of 0x80 or more does not land in an int's sign bit.
    const std::uint32_t length = (*header)[0] | (*header)[1] << 8 | (*header)[2] << 16 |
                                 static_cast<std::uint32_t>((*header)[3]) << 24;
    // The header and the body each get the full limit, so one frame can take up to twice limit.
    if (length == 0) return Bytes();
    return read(length, limit);
}

std::optional<quor::protocol::Message> RawClient::readEnvelope(std::chrono::milliseconds limit) {
    const std::optional<Bytes> payload = readFrame(limit);
    if (!payload) return std::nullopt;
    quor::ipc::MessageBuffer buffer;
    buffer.Append(*payload);
    if (buffer.Empty()) {
        ADD_FAILURE() << "the frame holds no ipc frame";
        return std::nullopt;
    }
    const quor::ipc::Message message = buffer.Pop();
    // The payload must hold exactly one complete ipc frame; a second one is flagged, but the first
    // is still used.
    EXPECT_TRUE(buffer.Empty()) << "more than one ipc frame in the frame";
    EXPECT_EQ(message.type(), "protobuf");
    quor::protocol::Message envelope;
    if (!envelope.ParseFromString(message.data())) {
        ADD_FAILURE() << "the ipc frame holds no envelope";
        return std::nullopt;
    }
    return envelope;
}

bool RawClient::waitEndOfStream(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint8_t scratch[4096];
    while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd_, POLLIN, 0};
        // Polls in 50 ms slices so the deadline is checked at least that often; any data received
        // is read and thrown away.
        if (::poll(&ready, 1, 50) <= 0) continue;
        const ssize_t n = ::read(fd_, scratch, sizeof scratch);
        if (n == 0) return true;
        // A read error other than EINTR or EAGAIN also counts as the stream having ended.
        if (n < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
    return false;
}

}  // namespace e2e
