// Arbitrary bytes, cut into arbitrary pieces, through the ipc frame reader
// and the receive buffer, and through the pipe connection's frame reader
// (length-prefixed pipe frames over a socket pair, whose payloads then go
// to a receive buffer as on the real road). Checks, for every input:
//  - nothing crashes (the build adds AddressSanitizer and UBSan);
//  - the buffer cuts exactly the frames that an independent, plain reading
//    of the whole stream finds, in order, and stops exactly where a field is
//    longer than the maximum; MakeMessage agrees with the same reading;
//  - the connection reads exactly the pipe frames of a plain reading, then
//    reports BufferTooLarge for a length above its maximum, or Disconnected
//    at the end of the stream (also in the middle of a frame), never Success
//    for a cut payload;
//  - a stream built from valid frames (empty fields included) comes back
//    whole, whatever the pieces, and leaves nothing behind;
//  - no single allocation is larger than a small multiple of the input: no
//    buffer is sized from a length field.

#include <sanitizer/allocator_interface.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "quor/ipc/message.h"
#include "quor/ipc/message_buffer.h"
#include "quor/local_connection/connection.h"
#include "quor/local_connection/impl/connection_impl.h"

namespace {

using quor::ipc::Message;
using quor::ipc::MessageBuffer;
using Bytes = std::vector<std::uint8_t>;

bool tracking = false;
std::size_t largest = 0;

void onMalloc(const volatile void*, std::size_t size) {
    if (tracking && size > largest) largest = size;
}
void onFree(const volatile void*) {}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "message_buffer_fuzzer: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

// Reads the input front to back.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
    Bytes rest() {
        Bytes out(data_ + pos_, data_ + size_);
        pos_ = size_;
        return out;
    }
    Bytes take(std::size_t n) {
        const std::size_t count = std::min(n, size_ - pos_);
        Bytes out(data_ + pos_, data_ + pos_ + count);
        pos_ += count;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Reading {
    std::vector<Message> messages;
    bool tooLarge = false;
};

// The plain reading of a whole stream, one field after the other.
Reading readPlainly(const Bytes& s, std::uint64_t maxField) {
    Reading r;
    std::size_t at = 0;
    for (;;) {
        if (s.size() - at < 4) return r;
        const std::uint64_t l1 = le32(s, at);
        if (l1 > maxField) {
            r.tooLarge = true;
            return r;
        }
        if (s.size() - at - 4 < l1 + 4) return r;
        const std::uint64_t l2 = le32(s, at + 4 + l1);
        if (l2 > maxField) {
            r.tooLarge = true;
            return r;
        }
        if (s.size() - at - 8 - l1 < l2) return r;
        const char* base = reinterpret_cast<const char*>(s.data() + at);
        r.messages.emplace_back(std::string(base + 4, l1), std::string(base + 8 + l1, l2));
        at += 8 + l1 + l2;
    }
}

// Feeds `stream` in pieces whose sizes come from `sizes`, and takes every
// message out after each piece.
std::vector<Message> feed(MessageBuffer& buffer, const Bytes& stream, Input& sizes) {
    std::vector<Message> got;
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::uint8_t b = sizes.byte();
        const std::size_t piece = std::min<std::size_t>(stream.size() - at, (b & 0x80) ? (b & 0x7f) * 64 + 1 : b + 1);
        const bool cut = buffer.Append(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                             stream.begin() + static_cast<std::ptrdiff_t>(at + piece)));
        check(cut == !buffer.Empty() || buffer.HasProtocolError(), "Append's result disagrees with Empty");
        while (!buffer.Empty()) got.push_back(buffer.Pop());
        at += piece;
    }
    return got;
}

void arbitraryStream(Input& in) {
    const std::uint64_t maxField = (in.byte() & 1) ? 64 : (1u << 20);
    const std::size_t streamLength = in.byte() * 16 + in.byte();
    const Bytes stream = in.take(streamLength);
    Input sizes(nullptr, 0);
    const Bytes sizeBytes = in.rest();
    sizes = Input(sizeBytes.data(), sizeBytes.size());

    const Reading expected = readPlainly(stream, maxField);
    MessageBuffer buffer(maxField);
    const std::vector<Message> got = feed(buffer, stream, sizes);
    check(got == expected.messages, "the buffer cut other messages than the plain reading");
    check(buffer.HasProtocolError() == expected.tooLarge, "protocol error disagrees with the plain reading");

    // MakeMessage over the whole stream, without a maximum.
    const Reading unlimited = readPlainly(stream, 0xFFFFFFFFu);
    std::uint32_t remaining = static_cast<std::uint32_t>(stream.size());
    std::size_t index = 0;
    while (remaining > 0) {
        const std::uint32_t before = remaining;
        const std::unique_ptr<Message> m = quor::ipc::MakeMessage(stream.data() + (stream.size() - remaining), remaining);
        if (!m) {
            check(remaining == before, "MakeMessage changed the count without a message");
            break;
        }
        check(remaining < before, "MakeMessage gave a message without consuming bytes");
        check(index < unlimited.messages.size() && *m == unlimited.messages[index], "MakeMessage disagrees");
        ++index;
    }
    check(index == unlimited.messages.size(), "MakeMessage missed a frame");
}

void validStream(Input& in) {
    std::vector<Message> messages;
    Bytes stream;
    const int count = in.byte() % 16;
    for (int i = 0; i < count && !in.empty(); ++i) {
        const Bytes type = in.take(in.byte() % 12);
        const std::uint8_t b = in.byte();
        const Bytes data = in.take((b & 0x80) ? (b & 0x7f) * 40 : b % 24);
        messages.emplace_back(std::string(type.begin(), type.end()), std::string(data.begin(), data.end()));
        const Bytes t = quor::ipc::WriteSizedString(messages.back().type());
        const Bytes d = quor::ipc::WriteSizedString(messages.back().data());
        stream.insert(stream.end(), t.begin(), t.end());
        stream.insert(stream.end(), d.begin(), d.end());
    }
    const Bytes sizeBytes = in.rest();
    Input sizes(sizeBytes.data(), sizeBytes.size());

    MessageBuffer buffer;
    const std::vector<Message> got = feed(buffer, stream, sizes);
    check(got == messages, "valid frames did not come back whole and in order");
    check(!buffer.HasProtocolError(), "valid frames gave a protocol error");
    // Nothing may be left over: one more frame comes out alone.
    const Message probe("probe", "x");
    check(buffer.Append(probe.Serialize()) && buffer.Pop() == probe && buffer.Empty(), "bytes were left behind");
}

void pipeStream(Input& in) {
    using quor::local_connection::ErrorCode;
    const std::uint64_t maxPayload = (in.byte() & 1) ? 64 : (1u << 20);
    const std::size_t streamLength = in.byte() * 16 + in.byte();
    const Bytes stream = in.take(streamLength);
    const Bytes sizeBytes = in.rest();
    Input sizes(sizeBytes.data(), sizeBytes.size());

    // The plain reading: complete frames, then how the stream ends.
    std::vector<Bytes> frames;
    ErrorCode ending = ErrorCode::Disconnected;
    for (std::size_t at = 0; stream.size() - at >= 4;) {
        const std::uint32_t length = le32(stream, at);
        if (length > maxPayload) {
            ending = ErrorCode::BufferTooLarge;
            break;
        }
        if (stream.size() - at - 4 < length) break;
        frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        at += 4 + length;
    }

    int ends[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
    asio::io_context io;
    auto connection = quor::local_connection::impl::ConnectionImpl::create(io, maxPayload, nullptr);
    std::error_code error;
    static_cast<quor::local_connection::impl::ConnectionImpl*>(connection.get())->assignSocket(ends[0], error);
    check(!error, "assign");

    std::vector<Bytes> got;
    std::optional<ErrorCode> last;
    MessageBuffer buffer;
    std::function<void(ErrorCode, const Bytes&)> onRead = [&](ErrorCode code, const Bytes& payload) {
        if (code != ErrorCode::Success) {
            last = code;
            connection->close();
            return;
        }
        got.push_back(payload);
        buffer.Append(payload);
        while (!buffer.Empty()) buffer.Pop();
        connection->asyncRead(onRead);
    };
    connection->asyncRead(onRead);

    // The stream goes in in pieces, each read as far as it goes before the next.
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::uint8_t b = sizes.byte();
        const std::size_t piece = std::min<std::size_t>(stream.size() - at, (b & 0x80) ? (b & 0x7f) * 64 + 1 : b + 1);
        const ssize_t written = ::send(ends[1], stream.data() + at, piece, MSG_NOSIGNAL);
        if (written <= 0) break;  // the connection closed after a refused length
        at += static_cast<std::size_t>(written);
        io.poll();
    }
    ::shutdown(ends[1], SHUT_WR);
    // Everything is in the socket: the end must be reported at once. A read
    // that waits for more would hang here, so the wait is bounded.
    io.run_for(std::chrono::seconds(5));
    ::close(ends[1]);
    check(last.has_value(), "the connection never reported the end of the stream");

    check(got == frames, "the connection read other frames than the plain reading");
    check(last == ending, "the connection ended the stream with another code");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t mode = in.byte() % 3;
    largest = 0;
    tracking = true;
    if (mode == 0) {
        arbitraryStream(in);
    } else if (mode == 1) {
        validStream(in);
    } else {
        pipeStream(in);
    }
    tracking = false;
    // Every buffer here holds bytes of the input, copied at most a few times
    // over, or one read piece of the connection (64 KiB); a length field alone
    // must never decide an allocation.
    if (largest > 4 * size + 2 * 65536) fail("an allocation far larger than the input");
    return 0;
}
