#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "quor/ipc/message.h"

namespace quor::ipc {

// Collects received payloads and cuts them into messages, in the order of
// their bytes; a frame split across payloads waits for its remainder. Not
// safe for concurrent use: the owner serialises every call.
//
// A field that declares more bytes than the connection's maximum can never be
// a frame of this system: the buffer stops (HasProtocolError) and drops what
// it holds, and its owner closes the connection. Messages cut before it can
// still be taken out.
class MessageBuffer {
public:
    // The pipe connection's default maximum payload; 0 stands for it too.
    static constexpr std::uint64_t kDefaultMaxFieldSize = 0xFFFFFFFEu;

    explicit MessageBuffer(std::uint64_t maxFieldSize = kDefaultMaxFieldSize);

    // True when this call cut at least one message. An empty payload changes
    // nothing; after a protocol error every payload is dropped.
    bool Append(const std::vector<std::uint8_t>& payload);
    // Whether no cut message is waiting.
    bool Empty() const noexcept;
    // The oldest waiting message; std::out_of_range when none is waiting.
    Message Pop();
    bool HasProtocolError() const noexcept { return protocolError_; }

private:
    std::uint64_t maxFieldSize_;
    std::vector<std::uint8_t> bytes_;
    std::deque<std::unique_ptr<Message>> messages_;
    bool protocolError_ = false;
};

}  // namespace quor::ipc
