// A client node against a raw socket server in this process: connections and
// their fresh identifiers, sends one at a time, received payloads, the close
// reported once, the frame check that closes a connection, and nodes that go
// away while their connection still runs.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ipc_test_support.h"
#include "quor/ipc/message.h"
#include "quor/ipc/node.h"

namespace {

using quor::ipc::ClientNode;
using quor::local_connection::LocalClientConfig;
using namespace ipctest;
using Kind = Event::Kind;

// The name both the PipeServer built in SetUp and every LocalClientConfig use, so each Connect in
// this file reaches the server of the running test.
constexpr char kPipe[] = "e0c10619-60c9-5414-a4e8-5d9e19d4dedc";

// Accepts only lowercase hex in 8-4-4-4-12 groups, with 4 as the first digit of the third group
// and 8, 9, a or b as the first digit of the fourth. regex_match must cover the whole text, so
// extra characters or capital letters fail.
bool isUuidV4(const std::string& text) {
    static const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(text, shape);
}

// Builds a well-formed ipc frame through Message::Serialize, so the frame-check tests start from
// bytes the node accepts and only the field they add is bad.
Bytes ipcFrame(const std::string& type, const std::string& data) {
    return quor::ipc::Message(type, data).Serialize();
}

class NodeTest : public ::testing::Test {
protected:
    // Every test uses a zero poll interval and a zero verify mode. maxBufferSize stays 0 unless a
    // test probes the limit, as the 64- and 1024-byte tests do.
    LocalClientConfig config(std::uint64_t maxBufferSize = 0) const {
        LocalClientConfig c;
        c.pipeName = kPipe;
        c.pollInterval = std::chrono::milliseconds(0);
        c.maxBufferSize = maxBufferSize;
        c.verifyMode = 0;
        return c;
    }

    // Connects, accepts on the server side and waits for OnOpen; the id.
    std::string open(Fd& peer, std::uint64_t maxBufferSize = 0) {
        // The recorder keeps events from earlier cycles of the same test. Counting Open events
        // before connecting makes the wait below target this connect's OnOpen, not an older one.
        const std::size_t opened = recorder->count(Kind::Open);
        EXPECT_TRUE(node->Connect(config(maxBufferSize)));
        // peer takes the accepted descriptor. Resetting it later is how tests make the server side
        // go away.
        peer.reset(server->accept());
        EXPECT_GE(peer.get(), 0);
        EXPECT_TRUE(recorder->waitFor(Kind::Open, opened + 1));
        const std::vector<Event> opens = recorder->of(Kind::Open);
        // The newest Open event names the connection just made. When none arrived, an empty string
        // comes back and the caller's checks fail.
        return opens.empty() ? std::string() : opens.back().name;
    }

    // Tests require exactly one Close per connection identifier, so this counts Close events
    // rather than checking that one exists.
    std::size_t closesOf(const std::string& name) const {
        std::size_t n = 0;
        for (const Event& e : recorder->of(Kind::Close)) n += e.name == name;
        return n;
    }

    // The server must listen before any test connects. The recorder stays registered under
    // "recorder" for the whole test.
    void SetUp() override {
        server = std::make_unique<PipeServer>(kPipe);
        ASSERT_TRUE(node->AddObserver("recorder", recorder));
    }
    void TearDown() override {
        // node is null after the tests that drop their last reference on purpose, so only a living
        // node is disconnected.
        if (node) node->Disconnect();
    }

    // Declared first, so it is constructed before the server and node and destroyed after them.
    ScratchPipeDir dir;
    std::unique_ptr<PipeServer> server;
    // Each fixture starts with a fresh node. The frame-check test replaces it once per case.
    std::shared_ptr<ClientNode> node = ClientNode::Create();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(NodeTest, ConnectIsAcceptedOnlyWhileNoClientExists) {
    // Disconnect returns false while no client exists, both before the first Connect and after a
    // second Disconnect.
    EXPECT_FALSE(node->Disconnect()) << "never connected";
    Fd peer;
    const std::string id = open(peer);
    // A second Connect is refused while a client exists, and the first connection keeps sending.
    EXPECT_FALSE(node->Connect(config())) << "the first client stays";
    EXPECT_TRUE(node->Send(id, Bytes{1})) << "and its connection still works";
    EXPECT_TRUE(readPipeFrame(peer.get()).has_value());

    EXPECT_TRUE(node->Disconnect());
    // End of stream on the server side shows the pipe was really closed, not only forgotten.
    EXPECT_TRUE(waitForEndOfStream(peer.get()));
    EXPECT_FALSE(node->Disconnect());
    Fd again;
    // Connecting after Disconnect succeeds and yields an identifier different from the old one.
    EXPECT_NE(open(again), id);
}

// Connect returns true even when no one listens. The failure arrives later as an Error log line
// and a Close, both under the node's own name rather than a connection identifier, and with no
// Open.
TEST_F(NodeTest, AFailedConnectReportsAnErrorLineAndACloseUnderTheNodesName) {
    server.reset();  // nobody listens
    ASSERT_TRUE(node->Connect(config()));
    ASSERT_TRUE(recorder->waitFor(Kind::Close, 1));

    const long line = recorder->logIndex("Failed to establish the connection");
    ASSERT_GE(line, 0);
    const Event logged = recorder->events()[static_cast<std::size_t>(line)];
    EXPECT_EQ(logged.level, Level::Error);
    EXPECT_EQ(logged.name, node->Name());
    const std::vector<Event> closes = recorder->of(Kind::Close);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].name, node->Name());
    EXPECT_EQ(recorder->count(Kind::Open), 0u);

    // The failed client still occupies the node, so Connect stays refused until Disconnect clears
    // it. With a server listening on the same pipe again, a normal open then succeeds.
    EXPECT_FALSE(node->Connect(config())) << "the failed client stays until Disconnect";
    EXPECT_TRUE(node->Disconnect());
    server = std::make_unique<PipeServer>(kPipe);
    Fd peer;
    EXPECT_FALSE(open(peer).empty());
}

TEST_F(NodeTest, ReconnectCyclesGiveEveryConnectionAFreshIdentifierAndOneClose) {
    // The node's own name is also a version-4 UUID, and it starts in seen, so no connection
    // identifier may equal it either.
    ASSERT_TRUE(isUuidV4(node->Name()));
    std::set<std::string> seen{node->Name()};
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        Fd peer;
        const std::string id = open(peer);
        EXPECT_TRUE(isUuidV4(id)) << id;
        EXPECT_TRUE(seen.insert(id).second) << "identifier reused: " << id;

        // The announcement comes first, under the node's name, at level 1.
        const std::vector<Event> all = recorder->events();
        const long line = recorder->logIndex("The new connection has been established with ID " + id);
        ASSERT_GE(line, 0);
        EXPECT_EQ(all[static_cast<std::size_t>(line)].name, node->Name());
        EXPECT_EQ(all[static_cast<std::size_t>(line)].level, Level::Info);
        // Takes the index of the last Open event under id. If there is none, openAt stays -1 and
        // the ordering check below fails.
        long openAt = -1;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].kind == Kind::Open && all[i].name == id) openAt = static_cast<long>(i);
        EXPECT_LT(line, openAt);

        // The server goes away: the node reports the close once and forgets
        // the connection.
        peer.reset();
        ASSERT_TRUE(waitUntil([&] { return closesOf(id) == 1; }));
        EXPECT_GE(recorder->logIndex("The connection " + id + " has been closed"), 0);
        // The node has forgotten the closed connection, so sending to its identifier is refused.
        EXPECT_FALSE(node->Send(id, Bytes{1}));

        // Disconnect still succeeds because the client outlives its closed connection, and it must
        // not report a second Close.
        EXPECT_TRUE(node->Disconnect());
        EXPECT_EQ(closesOf(id), 1u);
    }
}

TEST_F(NodeTest, LogLinesOfTheClientAndOfTheConnectionArriveUnderTheirNames) {
    Fd peer;
    const std::string id = open(peer);
    // The connection's read-start line can come after OnOpen, hence the wait. That line carries
    // the connection identifier, while the client's thread-start line carries the node's name.
    ASSERT_TRUE(waitUntil([&] { return recorder->logIndex("AsyncRead start...") >= 0; }));
    const std::vector<Event> all = recorder->events();
    const long connectionLine = recorder->logIndex("AsyncRead start...");
    EXPECT_EQ(all[static_cast<std::size_t>(connectionLine)].name, id);
    EXPECT_EQ(all[static_cast<std::size_t>(connectionLine)].level, Level::Info);
    const long clientLine = recorder->logIndex("LocalClientImpl::start(): starting thread.");
    ASSERT_GE(clientLine, 0);
    EXPECT_EQ(all[static_cast<std::size_t>(clientLine)].name, node->Name());
}

TEST_F(NodeTest, SendsLeaveInOrderAndReceivedPayloadsArriveWhole) {
    Fd peer;
    const std::string id = open(peer);
    // A payload above 64 KiB sits between two small ones, so order is checked with the small sends
    // queued behind a large write.
    const std::vector<Bytes> outgoing = {Bytes{1, 2, 3}, Bytes(70000, 0x5A), Bytes{9}};
    for (const Bytes& bytes : outgoing) ASSERT_TRUE(node->Send(id, bytes));
    for (const Bytes& expected : outgoing) {
        const std::optional<Bytes> got = readPipeFrame(peer.get());
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, expected);
    }
    // Each of the three sends yields one Sent event, all under the connection identifier.
    ASSERT_TRUE(recorder->waitFor(Kind::Sent, 3));
    for (const Event& e : recorder->of(Kind::Sent)) EXPECT_EQ(e.name, id);

    // An observer may send from inside its callback: no lock is held there.
    recorder->onReceived = [&](std::string_view name, const Bytes& bytes) {
        // Each reply is "re:" followed by the received bytes, so every reply read below can be
        // matched to its payload.
        Bytes reply = bytesOf("re:");
        reply.insert(reply.end(), bytes.begin(), bytes.end());
        EXPECT_TRUE(node->Send(name, reply));
    };
    // The middle payload exceeds ConnectionImpl's 65536-byte read piece, yet it must still arrive
    // as one Received event.
    const std::vector<Bytes> incoming = {bytesOf("first"), Bytes(100000, 0x11), bytesOf("third")};
    // All three frames go out in one write, so frame boundaries do not line up with socket writes.
    Bytes stream;
    for (const Bytes& bytes : incoming) {
        const Bytes framed = pipeFrame(bytes);
        stream.insert(stream.end(), framed.begin(), framed.end());
    }
    ASSERT_TRUE(writeAll(peer.get(), stream));
    ASSERT_TRUE(recorder->waitFor(Kind::Received, 3));
    const std::vector<Event> received = recorder->of(Kind::Received);
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        EXPECT_EQ(received[i].name, id);
        EXPECT_EQ(received[i].bytes, incoming[i]);
        // Replies come back in the order the payloads arrived, since each is sent from the
        // callback of its own payload.
        const std::optional<Bytes> reply = readPipeFrame(peer.get());
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, join({bytesOf("re:"), incoming[i]}));
    }
}

TEST_F(NodeTest, SendRefusesWhatCannotBeQueued) {
    Fd peer;
    // A maximum of 64 bytes puts the last two cases on either side of the limit: 65 bytes is
    // refused, 64 is accepted.
    const std::string id = open(peer, 64);
    struct Case {
        const char* what;
        std::string id;
        Bytes bytes;
        bool queued;
    } cases[] = {
        {"unknown identifier", "not-a-connection", Bytes{1}, false},
        {"the node's own name", node->Name(), Bytes{1}, false},
        {"empty bytes", id, Bytes{}, false},
        {"one byte above the maximum", id, Bytes(65, 1), false},
        {"exactly the maximum", id, Bytes(64, 2), true},
    };
    // Only the last case queues anything, so the first frame the peer reads must be the sixty-four
    // 2s. A refused payload that slipped through would show up there instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(node->Send(c.id, c.bytes), c.queued);
    }
    const std::optional<Bytes> got = readPipeFrame(peer.get());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, Bytes(64, 2));

    peer.reset();
    ASSERT_TRUE(waitUntil([&] { return closesOf(id) == 1; }));
    // Once the close is reported, the identifier is no longer known.
    EXPECT_FALSE(node->Send(id, Bytes{1})) << "closed connection";
}

TEST_F(NodeTest, APeerThatClosesDuringAWriteGivesOneCloseAndNoSentEvent) {
    Fd peer;
    const std::string id = open(peer);
    // Far more than the socket buffers hold, so the first write is still in
    // flight when the peer goes; two more wait behind it.
    ASSERT_TRUE(node->Send(id, Bytes(16 << 20, 0x77)));
    // These two one-byte frames wait in the queue behind the 16 MiB frame (16 << 20 = 16,777,216
    // bytes).
    ASSERT_TRUE(node->Send(id, Bytes{1}));
    ASSERT_TRUE(node->Send(id, Bytes{2}));
    std::uint8_t header[4];
    // Reading the 4-byte length field proves the large write has begun before the peer closes.
    ASSERT_TRUE(readExact(peer.get(), header, sizeof header));
    peer.reset();

    ASSERT_TRUE(waitUntil([&] { return closesOf(id) == 1; }));
    EXPECT_FALSE(node->Send(id, Bytes{3}));
    // The pause gives a late second Close or any Sent event time to show up before the counts are
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(closesOf(id), 1u);
    // None of the three writes completed, so none of them reports a Sent event.
    EXPECT_EQ(recorder->count(Kind::Sent), 0u);
}

// A field that declares more bytes than the connection's maximum can never be
// completed: the payload is still delivered (whole frames before the field
// are good), then the connection is closed once.
TEST_F(NodeTest, AFrameFieldAboveTheMaximumClosesTheConnectionOnce) {
    // The first case ends a good frame with a type tag length of 1025. The second builds a frame
    // by hand as a length field of 8, the tag "protobuf", then a data length of 0xFFFFFFFF. The
    // third splits the four length bytes 00 10 00 00 over two pipe payloads; read in either byte
    // order they exceed 1024, but only once both halves are there.
    constexpr std::uint64_t kMax = 1024;
    // good is a complete frame, so in each case the bad field follows bytes that parse.
    const Bytes good = ipcFrame("protobuf", "abc");
    struct Case {
        const char* what;
        std::vector<Bytes> payloads;
    } cases[] = {
        {"type tag length above the maximum", {join({good, lengthField(kMax + 1)})}},
        {"data length of 0xFFFFFFFF", {join({lengthField(8), bytesOf("protobuf"), lengthField(0xFFFFFFFF)})}},
        {"length field split over two payloads",
         {join({good, Bytes{0x00, 0x10}}), Bytes{0x00, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh recorder and node per case keep counts and log indices from the previous case
        // out. closesOf reads the recorder member, so it follows the swap.
        recorder = std::make_shared<Recorder>();
        node = ClientNode::Create();
        ASSERT_TRUE(node->AddObserver("recorder", recorder));
        Fd peer;
        const std::string id = open(peer, kMax);
        for (const Bytes& payload : c.payloads) {
            // Each payload goes out as its own pipe frame, so the node sees them as separate
            // reads.
            ASSERT_TRUE(writeAll(peer.get(), pipeFrame(payload)));
        }
        ASSERT_TRUE(waitUntil([&] { return closesOf(id) == 1; }));
        EXPECT_TRUE(waitForEndOfStream(peer.get())) << "the node closed its end";

        const std::vector<Event> received = recorder->of(Kind::Received);
        // Every pipe payload is delivered before the close, including the one that carries the bad
        // field.
        ASSERT_EQ(received.size(), c.payloads.size());
        EXPECT_EQ(received.back().bytes, c.payloads.back());
        const std::string line = "The connection " + id +
                                 " sent an ipc frame field longer than its maximum of 1024 bytes; closing it";
        const long at = recorder->logIndex(line);
        ASSERT_GE(at, 0);
        EXPECT_EQ(recorder->events()[static_cast<std::size_t>(at)].level, Level::Error);
        EXPECT_EQ(recorder->events()[static_cast<std::size_t>(at)].name, id);
        // The pause lets a late second Close appear before the count is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(closesOf(id), 1u);
        // Disconnect still returns true after the connection closed itself, and it releases the
        // client before the next case.
        EXPECT_TRUE(node->Disconnect());
    }
}

TEST_F(NodeTest, AFieldOfExactlyTheMaximumAcrossPayloadsKeepsTheConnectionOpen) {
    constexpr std::uint64_t kMax = 1024;
    Fd peer;
    const std::string id = open(peer, kMax);
    const Bytes frame = ipcFrame("protobuf", std::string(kMax, 'd'));  // 1040 bytes: two pipe payloads
    // Splitting at 1000 leaves 40 bytes for the second payload. The data field of exactly 1024
    // bytes therefore only completes there.
    const Bytes first(frame.begin(), frame.begin() + 1000);
    const Bytes second(frame.begin() + 1000, frame.end());
    ASSERT_TRUE(writeAll(peer.get(), join({pipeFrame(first), pipeFrame(second)})));
    ASSERT_TRUE(recorder->waitFor(Kind::Received, 2));
    // The connection still sends and counts no Close, so a field equal to the maximum is accepted.
    EXPECT_TRUE(node->Send(id, Bytes{1}));
    EXPECT_TRUE(readPipeFrame(peer.get()).has_value());
    EXPECT_EQ(closesOf(id), 0u);
}

TEST_F(NodeTest, AnObserverThatThrowsDoesNotStopTheNextRead) {
    // Captures the line logged when the observer throws.
    LogCapture capture;
    // "a-thrower" sorts before "recorder" in byte order, so it throws first on each delivery. The
    // recorder still gets both payloads, proving the throw neither skipped later observers nor
    // stopped the next read.
    auto thrower = std::make_shared<Recorder>();
    thrower->onReceived = [](std::string_view, const Bytes&) { throw std::runtime_error("observer failed"); };
    ASSERT_TRUE(node->AddObserver("a-thrower", thrower));
    Fd peer;
    open(peer);

    ASSERT_TRUE(writeAll(peer.get(), pipeFrame(bytesOf("one"))));
    ASSERT_TRUE(recorder->waitFor(Kind::Received, 1));
    ASSERT_TRUE(writeAll(peer.get(), pipeFrame(bytesOf("two"))));
    ASSERT_TRUE(recorder->waitFor(Kind::Received, 2));
    EXPECT_EQ(thrower->count(Kind::Received), 2u);
    EXPECT_TRUE(capture.contains("a-thrower threw: observer failed"));
}

TEST_F(NodeTest, DisconnectWithAReadPendingReturnsAndTheNodeConnectsAgain) {
    Fd peer;
    const std::string id = open(peer);
    EXPECT_TRUE(node->Disconnect());
    EXPECT_TRUE(waitForEndOfStream(peer.get()));
    // This only requires that Disconnect report at most one Close for the connection, not whether
    // it reports one.
    EXPECT_LE(closesOf(id), 1u);
    EXPECT_FALSE(node->Send(id, Bytes{1}));

    Fd again;
    // Afterwards the node connects again with a new identifier that carries traffic.
    const std::string next = open(again);
    EXPECT_NE(next, id);
    EXPECT_TRUE(node->Send(next, Bytes{1}));
    EXPECT_TRUE(readPipeFrame(again.get()).has_value());
}

TEST_F(NodeTest, ANodeDroppedWithoutDisconnectStopsItsClientWhileTrafficFlows) {
    Fd peer;
    open(peer);
    std::atomic<bool> stop{false};
    std::thread talker([&] {
        // The talker keeps writing 512-byte frames until told to stop or until a write fails
        // because the node closed its end.
        const Bytes framed = pipeFrame(Bytes(512, 0x42));
        while (!stop && writeAll(peer.get(), framed)) {
        }
    });
    // Ten deliveries show traffic is flowing before the node is dropped.
    ASSERT_TRUE(recorder->waitFor(Kind::Received, 10));

    // No Disconnect. The io thread may hold the node for a moment longer
    // (it may be delivering), so the last reference can go there as well.
    std::weak_ptr<ClientNode> weak = node;
    node.reset();
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
    // End of stream on the server side shows the client was stopped by the node's destruction
    // alone.
    EXPECT_TRUE(waitForEndOfStream(peer.get())) << "the client was stopped";
    stop = true;
    talker.join();
    // Once the talker has stopped, the event count must not grow during the pause.
    const std::size_t settled = recorder->events().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->events().size(), settled) << "no event once the node has gone";
}

TEST_F(NodeTest, ANodeWhoseLastReferenceGoesOnItsOwnIoThreadShutsDownSafely) {
    Fd peer;
    open(peer);
    // The observer holds the only reference and lets go of it while the io
    // thread delivers a payload.
    auto holder = std::make_shared<std::shared_ptr<ClientNode>>(std::move(node));
    // node is moved into holder, so TearDown finds null. The recorder's lambda keeps holder alive,
    // so resetting the inner pointer there drops the node's last reference on its own io thread.
    auto released = std::make_shared<std::atomic<bool>>(false);
    recorder->onReceived = [holder, released](std::string_view, const Bytes&) {
        holder->reset();
        *released = true;
    };
    ASSERT_TRUE(writeAll(peer.get(), pipeFrame(bytesOf("last"))));
    ASSERT_TRUE(waitUntil([&] { return released->load(); }));
    // End of stream shows the node still closed its pipe when it was destroyed from inside its own
    // delivery.
    EXPECT_TRUE(waitForEndOfStream(peer.get()));
}

}  // namespace
