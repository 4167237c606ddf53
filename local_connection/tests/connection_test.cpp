// The framed connection over one end of a socket pair; the test plays the
// peer on the other end with plain blocking reads and writes.

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/error.hpp>
#include <asio/post.hpp>

#include "quor/local_connection/connection.h"
#include "quor/local_connection/impl/connection_impl.h"
#include "test_support.h"

namespace {

using quor::local_connection::Connection;
using quor::local_connection::ErrorCode;
using quor::local_connection::Log;
using quor::local_connection::PeerInfo;
using quor::local_connection::impl::ConnectionImpl;
using namespace testsupport;

// Holds a read's error code together with the payload its callback delivered.
struct ReadResult {
    ErrorCode code;
    Bytes bytes;
};

// A connection on one end of a socket pair; `peer` is the other end.
class ConnectionOnPair : public ::testing::Test {
protected:
    // The default maximum of 0xFFFFFFFE lets the memory test announce a length that large without
    // it being refused.
    void open(std::uint64_t maxBufferSize = 0xFFFFFFFEu) {
        connection = ConnectionImpl::create(ioThread.io(), maxBufferSize,
                                            [this](std::shared_ptr<Connection>) { ++closeCalls; });
        std::error_code error;
        // release hands end 0 to the connection so the SocketPair will not close it too; the test
        // plays the peer on end 1.
        static_cast<ConnectionImpl*>(connection.get())->assignSocket(pair.release(0), error);
        ASSERT_FALSE(error) << error.message();
        peer = pair.ends[1];
    }

    // The slot is shared with the callback, so it stays valid even if the callback runs after this
    // function returns.
    std::optional<ReadResult> readOne() {
        auto slot = std::make_shared<Slot<ReadResult>>();
        connection->asyncRead([slot](ErrorCode code, const Bytes& bytes) { slot->set({code, bytes}); });
        return slot->get();
    }

    std::optional<ErrorCode> writeOne(const Bytes& payload) {
        auto slot = std::make_shared<Slot<ErrorCode>>();
        connection->asyncWrite(payload, [slot](ErrorCode code) { slot->set(code); });
        return slot->get();
    }

    IoThread ioThread;
    SocketPair pair;
    int peer = -1;
    std::atomic<int> closeCalls{0};
    std::shared_ptr<Connection> connection;
};

// Disconnection errors from both the system and asio categories become Disconnected, EBADF and
// operation_aborted map to errno values, and anything else becomes EIO.
TEST(ConnectionErrorCode, CodesAreToldApartByCategory) {
    const struct {
        std::error_code error;
        ErrorCode expected;
    } cases[] = {
        {{}, ErrorCode::Success},
        {asio::error::eof, ErrorCode::Disconnected},
        {std::error_code(EPIPE, std::system_category()), ErrorCode::Disconnected},
        {std::error_code(ECONNRESET, std::system_category()), ErrorCode::Disconnected},
        {asio::error::broken_pipe, ErrorCode::Disconnected},
        {asio::error::connection_reset, ErrorCode::Disconnected},
        {std::error_code(EBADF, std::system_category()), static_cast<ErrorCode>(EBADF)},
        {asio::error::bad_descriptor, static_cast<ErrorCode>(EBADF)},
        {asio::error::operation_aborted, static_cast<ErrorCode>(ECANCELED)},
        // The value 1 of another category is not WriteIncomplete, nor 3 Disconnected.
        {asio::error::already_open, static_cast<ErrorCode>(EIO)},
        {asio::error::not_found, static_cast<ErrorCode>(EIO)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quor::local_connection::toErrorCode(c.error), c.expected) << c.error.message();
    }
}

TEST_F(ConnectionOnPair, PayloadsTravelInLengthPrefixedFramesBothWays) {
    open();
    // Sizes 0, 1 and 70000 cover the empty frame, a single byte, and a payload whose length needs
    // a third byte.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        const Bytes payload = patternBytes(size, static_cast<std::uint8_t>(size));

        ASSERT_EQ(writeOne(payload), ErrorCode::Success);
        // Each frame on the wire is a four-byte length followed by the payload, hence 4 + size.
        Bytes onWire(4 + size);
        ASSERT_TRUE(readExact(peer, onWire.data(), onWire.size()));
        EXPECT_EQ(onWire, frame(payload));

        ASSERT_TRUE(writeAll(peer, frame(payload)));
        const std::optional<ReadResult> read = readOne();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->code, ErrorCode::Success);
        EXPECT_EQ(read->bytes, payload);
    }
    // The length is little-endian: 70000 is 0x00011170, sent as 70 11 01 00.
    EXPECT_EQ(lengthField(70000), (Bytes{0x70, 0x11, 0x01, 0x00}));
    EXPECT_EQ(closeCalls, 0);
}

TEST_F(ConnectionOnPair, MaximumIsAcceptedAndOneMoreRefusedInBothDirections) {
    // With a maximum of 16, a 16-byte payload passes and a 17-byte one does not.
    open(16);
    // Sending: one byte more throws before anything is queued.
    EXPECT_EQ(writeOne(patternBytes(16, 1)), ErrorCode::Success);
    bool called = false;
    try {
        connection->asyncWrite(patternBytes(17, 1), [&](ErrorCode) { called = true; });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot write buffers larger than configured maximum size");
    }
    // Only the 16-byte frame (4 + 16 bytes) reached the peer; the refused write put nothing on the
    // wire.
    Bytes onWire(20);
    ASSERT_TRUE(readExact(peer, onWire.data(), onWire.size()));
    EXPECT_EQ(onWire, frame(patternBytes(16, 1)));

    // Receiving: a 16-byte frame arrives, a 17-byte length is refused without
    // closing the connection.
    ASSERT_TRUE(writeAll(peer, frame(patternBytes(16, 2))));
    std::optional<ReadResult> read = readOne();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, ErrorCode::Success);
    EXPECT_EQ(read->bytes, patternBytes(16, 2));

    // Only the length field is sent, because the refusal must come from the length alone.
    ASSERT_TRUE(writeAll(peer, lengthField(17)));
    read = readOne();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, ErrorCode::BufferTooLarge);
    EXPECT_EQ(writeOne({}), ErrorCode::Success) << "the connection must still be open";
    EXPECT_EQ(closeCalls, 0);
    EXPECT_FALSE(called);

    // The stream now stands inside the refused payload: a further read must
    // not take payload bytes for a frame.
    ASSERT_TRUE(writeAll(peer, Bytes{1, 0, 0, 0, 0x42}));
    read = readOne();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, ErrorCode::Disconnected);
    EXPECT_TRUE(waitUntil([&] { return closeCalls == 1; }));
}

TEST_F(ConnectionOnPair, APayloadThatStopsShortIsNeverASuccess) {
    // Each case declares a length, sends fewer bytes than that, then half-closes the peer's write
    // side.
    const struct {
        const char* name;
        std::uint32_t declared;
        std::size_t sent;
    } cases[] = {
        {"a few bytes of a small frame", 10, 3},
        {"nothing of the payload", 10, 0},
        {"more than one read piece of a large frame", 200000, 70000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case swaps a fresh socket pair into the fixture, and open() builds a new connection
        // on it.
        SocketPair fresh;
        std::swap(pair.ends, fresh.ends);
        open();
        ASSERT_TRUE(writeAll(peer, lengthField(c.declared)));
        ASSERT_TRUE(writeAll(peer, patternBytes(c.sent, 3)));
        ::shutdown(peer, SHUT_WR);
        const std::optional<ReadResult> read = readOne();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->code, ErrorCode::Disconnected);
        // Reading on reports the end again instead of waiting for bytes
        // that cannot come.
        const std::optional<ReadResult> again = readOne();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->code, ErrorCode::Disconnected);
    }
}

TEST_F(ConnectionOnPair, ALengthFieldCutShortIsDisconnectedAndClosesOnce) {
    open();
    // Two of the four length bytes are sent, then end of stream.
    ASSERT_TRUE(writeAll(peer, Bytes{0x05, 0x00}));
    ::shutdown(peer, SHUT_WR);
    const std::optional<ReadResult> read = readOne();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, ErrorCode::Disconnected);
    EXPECT_TRUE(waitUntil([&] { return closeCalls == 1; }));
    // End of stream at the peer shows that the connection really closed its own socket, not just
    // reported the error.
    EXPECT_TRUE(waitForEndOfStream(peer)) << "the connection closed its socket";

    // Afterwards a read fails on its length field, a write on the closed socket.
    const std::optional<ReadResult> again = readOne();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, ErrorCode::Disconnected);
    // A write on the closed socket reports the raw errno EBADF, and the close callback does not
    // run again.
    EXPECT_EQ(writeOne(Bytes{1}), static_cast<ErrorCode>(EBADF));
    EXPECT_EQ(closeCalls, 1);
}

TEST_F(ConnectionOnPair, MemoryForAPayloadIsTakenOnlyAsItsBytesArrive) {
    open();
    // The peer announces almost 4 GiB and then dies after a few bytes.
    ASSERT_TRUE(writeAll(peer, lengthField(0xFFFFFFFEu)));
    ASSERT_TRUE(writeAll(peer, patternBytes(100, 4)));
    // The tracker is reset after the test's own buffers exist, so only the connection's
    // allocations are measured.
    resetLargestAllocation();
    auto slot = std::make_shared<Slot<ReadResult>>();
    connection->asyncRead([slot](ErrorCode code, const Bytes& bytes) { slot->set({code, bytes}); });
    ::close(pair.release(1));
    const std::optional<ReadResult> read = slot->get();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, ErrorCode::Disconnected);
    EXPECT_LE(largestAllocation(), std::size_t{1} << 20);
}

TEST_F(ConnectionOnPair, ConcurrentWritersNeverInterleaveAndEachCallbackRunsOnce) {
    open();
    constexpr int kWriters = 8;
    constexpr int kFramesEach = 150;
    // Payload: writer id, sequence number (2 bytes), then a pattern seeded by both.
    auto payloadFor = [](int writer, int sequence) {
        // Sizes run from 3 to 9002 bytes, and every 50th sequence adds 70000, so some frames need
        // several socket writes.
        const std::size_t size = 3 + static_cast<std::size_t>((writer * 7919 + sequence * 104729) % 9000) +
                                 (sequence % 50 == 0 ? 70000 : 0);
        Bytes payload = patternBytes(size, static_cast<std::uint8_t>(writer * 31 + sequence));
        payload[0] = static_cast<std::uint8_t>(writer);
        payload[1] = static_cast<std::uint8_t>(sequence);
        payload[2] = static_cast<std::uint8_t>(sequence >> 8);
        return payload;
    };

    // One counter per request, indexed writer * kFramesEach + sequence, so a callback that runs
    // twice or never shows up.
    std::vector<std::atomic<int>> callbacks(kWriters * kFramesEach);
    std::atomic<int> failures{0};
    std::vector<Bytes> received;
    // The reader drains the peer concurrently; without it the socket buffer would fill and queued
    // writes could not finish.
    std::thread reader([&] {
        for (int i = 0; i < kWriters * kFramesEach; ++i) {
            // readFrame parses one length-prefixed frame, so bytes from two writes interleaved
            // would break a length or a payload match.
            std::optional<Bytes> payload = readFrame(peer);
            if (!payload) return;
            received.push_back(std::move(*payload));
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int s = 0; s < kFramesEach; ++s) {
                connection->asyncWrite(payloadFor(w, s), [&, index = w * kFramesEach + s](ErrorCode code) {
                    ++callbacks[index];
                    if (code != ErrorCode::Success) ++failures;
                });
            }
        });
    }
    for (auto& t : writers) t.join();
    reader.join();

    ASSERT_EQ(received.size(), std::size_t{kWriters * kFramesEach});
    std::map<int, int> nextSequence;
    for (const Bytes& payload : received) {
        const int writer = payload[0];
        const int sequence = payload[1] | payload[2] << 8;
        // Frames from different writers may mix, but each writer's frames must keep the order in
        // which its one thread queued them.
        ASSERT_EQ(sequence, nextSequence[writer]++) << "writer " << writer;
        ASSERT_EQ(payload, payloadFor(writer, sequence));
    }
    // Callbacks may still be running after all bytes are read, so the counts are polled before
    // being checked exactly.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& count : callbacks)
            if (count != 1) return false;
        return true;
    }));
    for (std::size_t i = 0; i < callbacks.size(); ++i) ASSERT_EQ(callbacks[i], 1) << "request " << i;
    EXPECT_EQ(failures, 0);
}

TEST_F(ConnectionOnPair, AfterAFailedWriteEveryQueuedRequestHearsOfTheFailureOnce) {
    // Let the writes back up: the peer reads nothing and then goes away.
    const int small = 4096;
    ::setsockopt(pair.ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    open();
    constexpr int kRequests = 40;
    std::vector<std::atomic<int>> calls(kRequests);
    std::vector<std::atomic<int>> codes(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        connection->asyncWrite(patternBytes(65536, static_cast<std::uint8_t>(i)), [&, i](ErrorCode code) {
            codes[i] = static_cast<int>(code);
            ++calls[i];
        });
    }
    // Wait until the first frame is stuck in the socket, then kill the peer.
    EXPECT_TRUE(waitUntil([&] {
        int queued = 0;
        ::ioctl(peer, FIONREAD, &queued);
        return queued > 0;
    }));
    ::close(pair.release(1));

    EXPECT_TRUE(waitUntil([&] {
        for (const auto& c : calls)
            if (c == 0) return false;
        return true;
    }));
    // Some frames got through, one was cut (or refused outright), every one
    // behind it reports the dead peer.
    int firstFailure = -1;
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(calls[i], 1) << "request " << i;
        if (firstFailure < 0 && codes[i] != static_cast<int>(ErrorCode::Success)) {
            firstFailure = i;
            EXPECT_TRUE(codes[i] == static_cast<int>(ErrorCode::WriteIncomplete) ||
                        codes[i] == static_cast<int>(ErrorCode::Disconnected))
                << codes[i];
        } else if (firstFailure >= 0) {
            EXPECT_EQ(codes[i], static_cast<int>(ErrorCode::Disconnected)) << "request " << i;
        }
    }
    ASSERT_GE(firstFailure, 0);
    // With 40 payloads of 64 KiB queued behind a small buffer, the last request must not be the
    // first failure, so at least two requests fail.
    EXPECT_LT(firstFailure, kRequests - 1);
    // Later writes fail at once: the peer may have seen part of a frame.
    EXPECT_EQ(writeOne(Bytes{9}), ErrorCode::Disconnected);
}

TEST_F(ConnectionOnPair, CloseFromManyThreadsClosesOnce) {
    // A connection with a socket and one that never got a socket must each run the close callback
    // exactly once.
    for (const bool withSocket : {true, false}) {
        SCOPED_TRACE(withSocket ? "open socket" : "no socket yet");
        closeCalls = 0;
        if (withSocket) {
            SocketPair fresh;
            std::swap(pair.ends, fresh.ends);
            open();
        } else {
            connection = ConnectionImpl::create(ioThread.io(), 100,
                                                [this](std::shared_ptr<Connection>) { ++closeCalls; });
        }
        std::vector<std::thread> closers;
        // Eight threads, plus the call on this thread, race to close; only one of them may reach
        // the callback.
        for (int i = 0; i < 8; ++i) closers.emplace_back([&] { connection->close(); });
        for (auto& t : closers) t.join();
        connection->close();
        EXPECT_TRUE(waitUntil([&] { return closeCalls >= 1; }));
        // Give a stray second close job every chance to run before counting.
        auto drained = std::make_shared<Slot<bool>>();
        // The posted job marks a point after the closes, so any stray second close job has had its
        // chance to run before counting.
        asio::post(ioThread.io(), [drained] { drained->set(true); });
        ASSERT_TRUE(drained->get());
        EXPECT_EQ(closeCalls, 1);
        if (withSocket) {
            EXPECT_TRUE(waitForEndOfStream(peer));
        }
    }
}

TEST_F(ConnectionOnPair, LinesGoToTheAttachedSinks) {
    // A maximum of 8 lets the second read, which declares 4096 bytes, produce the error line.
    open(8);
    auto journal = std::make_shared<LogJournal>();
    // The sink is added after open(), so the journal starts with the connection's own line about
    // the new sink.
    connection->addLogSink(std::make_unique<JournalSink>(journal));
    ASSERT_TRUE(writeAll(peer, frame(Bytes{1, 2, 3})));
    ASSERT_TRUE(readOne());
    ASSERT_TRUE(writeAll(peer, lengthField(4096)));
    // The 4096-byte length is refused from the length field alone, so no payload bytes are sent.
    ASSERT_TRUE(readOne());
    const std::vector<std::string> expected = {
        "Added new log sink to connection.",
        "AsyncRead start...",
        "ConnectionImpl::async_read: read of 3 bytes pending...",
        "ConnectionImpl::async_read: Complete: Bytes:3",
        "AsyncRead start...",
        "ConnectionImpl::async_read: Buffer size (4096) exceeds maximum buffer size (8)",
    };
    EXPECT_EQ(journal->texts(), expected);
    // Only the last line, the refusal, is checked for Error level.
    EXPECT_EQ(journal->lines().back().level, Log::Level::Error);
}

TEST(ConnectionPeerInfo, DescriptionListsWhatIsKnownAboutThePeer) {
    IoThread ioThread;
    const struct {
        PeerInfo info;
        std::string tail;
    } cases[] = {
        {PeerInfo{}, " Remote Info: "},
        {PeerInfo{42, 10000000, std::filesystem::path("/opt/QPYLON/qpylon_agent.exe"), true, "ignored"},
         " Remote Info:  PID:42 start_time:1000000000 Path:/opt/QPYLON/qpylon_agent.exe Signed:Yes"},
        {PeerInfo{7, std::nullopt, std::filesystem::path(), false, ""}, " Remote Info:  PID:7 Path: Signed:No"},
    };
    for (const auto& c : cases) {
        // With no socket assigned, the head reads "Handle:-1" after the connection's own address.
        auto connection = ConnectionImpl::create(ioThread.io(), 100, nullptr);
        auto* impl = static_cast<ConnectionImpl*>(connection.get());
        impl->setPeerInfo(c.info);
        std::ostringstream head;
        head << "Conn:" << static_cast<const void*>(impl) << " Handle:-1";
        EXPECT_EQ(connection->peerDescription(), head.str() + c.tail);
        const PeerInfo stored = connection->peerInfo();
        EXPECT_EQ(stored.processId, c.info.processId);
        EXPECT_EQ(stored.startTime, c.info.startTime);
        EXPECT_EQ(stored.imagePath, c.info.imagePath);
        EXPECT_EQ(stored.isSigned, c.info.isSigned);
        // The description passed in ("ignored") is replaced: peerInfo() returns the generated
        // text.
        EXPECT_EQ(stored.description, head.str() + c.tail);
    }
}

TEST(ConnectionOwnership, ReadsAndWritesNeedASharedOwner) {
    IoThread ioThread;
    // A ConnectionImpl built directly instead of through create() has no shared owner, so both
    // async calls throw std::bad_weak_ptr.
    ConnectionImpl unowned(ioThread.io(), 100, nullptr);
    EXPECT_THROW(unowned.asyncRead([](ErrorCode, const Bytes&) {}), std::bad_weak_ptr);
    EXPECT_THROW(unowned.asyncWrite(Bytes{1}, [](ErrorCode) {}), std::bad_weak_ptr);
}

}  // namespace
