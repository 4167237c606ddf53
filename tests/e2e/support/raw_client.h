#pragma once

// A pipe client on a bare socket, for checking what goes over the wire
// byte for byte.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quor/common_protocol/message.pb.h"
#include "support/scratch.h"

namespace e2e {

using Bytes = std::vector<std::uint8_t>;

// The pipe frame of a payload: its length (32-bit little-endian), then it.
Bytes pipeFrame(const Bytes& payload);
// The ipc frame: the type tag and the data, each with its length.
Bytes ipcFrame(const std::string& type, const std::string& data);
// An envelope as the tray sends it: pipe frame of the ipc frame "protobuf".
Bytes envelopeFrame(const quor::protocol::Message& envelope);
Bytes concat(std::initializer_list<Bytes> parts);
Bytes toBytes(const std::string& text);

class RawClient {
public:
    // Connects to the socket at `path`; the test fails when that is impossible.
    explicit RawClient(const std::string& path);
    ~RawClient();

    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const Bytes& bytes);
    // Exactly `size` bytes, within `limit`.
    std::optional<Bytes> read(std::size_t size, std::chrono::milliseconds limit = kWait);
    // One pipe frame's payload.
    std::optional<Bytes> readFrame(std::chrono::milliseconds limit = kWait);
    // One pipe frame holding one ipc frame holding one envelope.
    std::optional<quor::protocol::Message> readEnvelope(std::chrono::milliseconds limit = kWait);
    // True when the peer ends the stream within `limit` (anything still
    // arriving before that is skipped).
    bool waitEndOfStream(std::chrono::milliseconds limit = kWait);
    void close();

private:
    int fd_ = -1;
};

}  // namespace e2e
