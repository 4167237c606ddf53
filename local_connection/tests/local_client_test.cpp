// The pipe client against servers in this process (raw listening sockets in
// a scratch pipe folder) and one in a separate process.

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "quor/local_connection/impl/local_client_impl.h"
#include "quor/local_connection/local_client.h"
#include "quor/local_connection/pipe_path.h"
#include "quor/local_connection/server_identity.h"
#include "test_support.h"

extern char** environ;

namespace {

using quor::local_connection::ClientConnectionError;
using quor::local_connection::Connection;
using quor::local_connection::ErrorCode;
using quor::local_connection::LocalClient;
using quor::local_connection::LocalClientConfig;
using quor::local_connection::makePipePath;
using quor::local_connection::PeerInfo;
using quor::local_connection::PipeEnd;
using quor::local_connection::impl::LocalClientImpl;
using namespace testsupport;

// The exact line the client logs when an attempt fails with a zero poll interval; failure cases
// wait for it, and the polling test checks that it never appears.
constexpr char kGivingUp[] = "LocalClientImpl::asyncConnection(): failed to connect. Giving up.";

// What a client reported through its two callbacks.
struct Events {
    Slot<std::shared_ptr<Connection>> connected;
    Slot<ClientConnectionError> errors;

    // The lambda captures this, so an Events must outlive any client that holds its callbacks;
    // every test declares its Events before its client, so the client is destroyed first.
    LocalClient::ConnectCallback onConnect() {
        return [this](std::shared_ptr<Connection> connection) { connected.set(std::move(connection)); };
    }
    LocalClient::ErrorCallback onError() {
        return [this](ClientConnectionError error) { errors.set(error); };
    }
};

struct ReadResult {
    ErrorCode code;
    Bytes bytes;
};

// Starts one asynchronous read and waits for its callback; the Slot is held by shared pointer, so
// a callback that fires after the wait has ended empty still writes into live memory.
std::optional<ReadResult> readOne(Connection& connection) {
    auto slot = std::make_shared<Slot<ReadResult>>();
    connection.asyncRead([slot](ErrorCode code, const Bytes& bytes) { slot->set({code, bytes}); });
    return slot->get();
}

// The write counterpart of readOne: one asyncWrite whose completion code is handed back through a
// shared Slot.
std::optional<ErrorCode> writeOne(Connection& connection, const Bytes& payload) {
    auto slot = std::make_shared<Slot<ErrorCode>>();
    connection.asyncWrite(payload, [slot](ErrorCode code) { slot->set(code); });
    return slot->get();
}

class LocalClientTest : public ::testing::Test {
public:
    // With the defaults, a failed attempt is not retried (a poll interval of 0), any server is
    // accepted (verify mode 0), and a maxBufferSize of 0 leaves a limit under which a length of
    // 0xFFFFFFFE is accepted and 0xFFFFFFFF is refused.
    LocalClientConfig config(int pollMs = 0, std::int32_t verifyMode = 0, std::uint64_t maxBufferSize = 0) const {
        LocalClientConfig c;
        c.pipeName = pipeName;
        c.pollInterval = std::chrono::milliseconds(pollMs);
        c.maxBufferSize = maxBufferSize;
        c.spareFlag = false;
        c.verifyMode = verifyMode;
        return c;
    }
    // makePipePath reads the pipe directory variable on every call, so a test that changes the
    // variable before calling this gets a path in the new folder.
    std::string path() const { return makePipePath(pipeName); }

    // Declared first, so it is built before the other members and destroyed after them.
    ScratchPipeDir dir;
    // Tests may overwrite the name; the failure-case loop puts this value back before each case.
    std::string pipeName = "acdfb0c3-9176-504d-8116-544eabf9e165";
    // Shared with each JournalSink handed to a client, so the test can read the lines while the
    // client writes them and after it is gone.
    std::shared_ptr<LogJournal> journal = std::make_shared<LogJournal>();
};

// An unset or empty QPYLON_PIPE_DIR falls back to a fixed default folder, and trailing slashes on
// the folder collapse into one separator before the name.
TEST(PipePath, OneFunctionBuildsTheSocketPathFromTheEnvironment) {
    const struct {
        const char* directory;  // nullptr: unset
        std::string expected;
    } cases[] = {
        {nullptr, "/run/qpylon/e0c10619-60c9-5414-a4e8-5d9e19d4dedc"},
        {"", "/run/qpylon/e0c10619-60c9-5414-a4e8-5d9e19d4dedc"},
        {"/tmp/pipes", "/tmp/pipes/e0c10619-60c9-5414-a4e8-5d9e19d4dedc"},
        {"/tmp/pipes//", "/tmp/pipes/e0c10619-60c9-5414-a4e8-5d9e19d4dedc"},
    };
    for (const auto& c : cases) {
        if (c.directory) {
            ::setenv("QPYLON_PIPE_DIR", c.directory, 1);
        } else {
            ::unsetenv("QPYLON_PIPE_DIR");
        }
        // The results differ from case to case, which shows that makePipePath reads the variable
        // afresh each time rather than caching it.
        EXPECT_EQ(makePipePath("e0c10619-60c9-5414-a4e8-5d9e19d4dedc"), c.expected);
    }
    ::unsetenv("QPYLON_PIPE_DIR");
    // A Unix socket path has 108 bytes, one of them for the terminating NUL: 107 characters fit
    // and 108 do not.
    EXPECT_TRUE(quor::local_connection::fitsSocketAddress(std::string(107, 'a')));
    EXPECT_FALSE(quor::local_connection::fitsSocketAddress(std::string(108, 'a')));
}

// The defaults are verify mode 1, a zero poll interval and a zero maximum; after the move, the
// source's name is empty while its poll interval still reads 2000.
TEST(LocalClientConfig, MovingTakesTheNameAndCopiesTheRest) {
    LocalClientConfig source;
    EXPECT_EQ(source.verifyMode, 1);
    EXPECT_EQ(source.pollInterval.count(), 0);
    EXPECT_EQ(source.maxBufferSize, 0u);
    source.pipeName = "name";
    source.pollInterval = std::chrono::milliseconds(2000);
    source.maxBufferSize = 77;
    source.spareFlag = true;
    source.verifyMode = 0;
    const LocalClientConfig moved(std::move(source));
    EXPECT_EQ(moved.pipeName, "name");
    EXPECT_TRUE(source.pipeName.empty());
    EXPECT_EQ(moved.pollInterval.count(), 2000);
    EXPECT_EQ(source.pollInterval.count(), 2000);
    EXPECT_EQ(moved.maxBufferSize, 77u);
    EXPECT_TRUE(moved.spareFlag);
    EXPECT_EQ(moved.verifyMode, 0);
}

// Each message written on the connection arrives as one frame on the raw socket, and each frame
// the server writes comes back as one read; because the server runs in this process, the peer
// record names this process and its executable.
TEST_F(LocalClientTest, ConnectsExchangesFramesAndRecordsTheServer) {
    Listener server(path());
    Events events;
    LocalClient client(config());
    // A null sink is accepted; it leaves no trace in the journal, which is attached only by the
    // next call.
    client.addLogSink(nullptr);
    // The single "Added new log sink" line in the expected journal is logged for this sink, and
    // the journal only sees it if it is logged after the sink is in place.
    client.addLogSink(std::make_unique<JournalSink>(journal));
    ASSERT_TRUE(client.start(events.onConnect(), events.onError()));

    const int accepted = server.accept();
    ASSERT_GE(accepted, 0);
    // Blocks until the client's thread has run the connect callback.
    const std::optional<std::shared_ptr<Connection>> connection = events.connected.get();
    ASSERT_TRUE(connection);
    Connection& c = **connection;

    ASSERT_EQ(writeOne(c, Bytes{1, 2, 3}), ErrorCode::Success);
    EXPECT_EQ(readFrame(accepted), (Bytes{1, 2, 3}));
    ASSERT_TRUE(writeAll(accepted, frame(Bytes{4, 5})));
    const std::optional<ReadResult> read = readOne(c);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, ErrorCode::Success);
    EXPECT_EQ(read->bytes, (Bytes{4, 5}));

    // The server is this process.
    const PeerInfo peer = c.peerInfo();
    EXPECT_EQ(peer.processId, static_cast<std::uint64_t>(::getpid()));
    ASSERT_TRUE(peer.imagePath);
    EXPECT_EQ(*peer.imagePath, selfExecutable());
    EXPECT_FALSE(peer.isSigned);
    EXPECT_NE(c.peerDescription().find(" Remote Info:  PID:" + std::to_string(::getpid()) + " start_time:"),
              std::string::npos)
        << c.peerDescription();
    EXPECT_NE(c.peerDescription().find(" Path:" + selfExecutable() + " Signed:No"), std::string::npos);

    // The second stop returns false because the client is already stopped; after the first one,
    // the server side reads end of stream.
    EXPECT_TRUE(client.stop());
    EXPECT_FALSE(client.stop());
    EXPECT_TRUE(waitForEndOfStream(accepted));
    ::close(accepted);
    EXPECT_EQ(events.errors.count(), 0u);

    const std::vector<std::string> expected = {
        "Added new log sink to client.",
        "LocalClientImpl::start(): posting initial connection attempt.",
        "LocalClientImpl::start(): starting thread.",
        "LocalClientImpl::thread: about to run context.",
        "LocalClientImpl::callback: creating new connection.",
        "LocalClientImpl::callback: posting async connect...",
        "LocalClientImpl::thread: finished running.",
    };
    // The whole sequence is checked, including the thread's "finished running" line, which is
    // already present once stop has returned.
    EXPECT_EQ(journal->texts(), expected);
}

// Each case makes the single attempt fail in its own way: a missing socket file and a bound but
// unlistened one both map to PipeNotFound, an overlong path to Other, a full backlog to PipeBusy,
// and a rejected server to VerificationFailed.
TEST_F(LocalClientTest, AFailedAttemptReportsItsCauseOnceAndGivesUpWithoutPolling) {
    struct Case {
        const char* name;
        // Whatever setUp returns keeps that case's server alive until the end of the iteration; a
        // null pointer means there is no server.
        std::function<std::shared_ptr<void>(LocalClientTest&)> setUp;
        std::int32_t verifyMode;
        ClientConnectionError expected;
        bool serverSeesTheSocketClosed;
    };
    // Used by the verification cases; the pointer really holds a Listener, which the loop casts
    // back to accept from.
    auto listen = [](LocalClientTest& t) -> std::shared_ptr<void> { return std::make_shared<Listener>(t.path()); };
    const Case cases[] = {
        {"no socket", [](LocalClientTest&) { return std::shared_ptr<void>(); }, 0,
         ClientConnectionError::PipeNotFound, false},
        {"a stale socket nobody listens on",
         [](LocalClientTest& t) {
             // Binding creates the socket file and closing it leaves that file without a listener,
             // so a connect to it is refused rather than finding no file.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strcpy(address.sun_path, t.path().c_str());
             EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
             return std::shared_ptr<void>();
         },
         0, ClientConnectionError::PipeNotFound, false},
        {"a path longer than a socket address",
         [](LocalClientTest& t) {
             // 120 characters in the name alone push the full path past the 107 characters a
             // socket address can hold.
             t.pipeName = std::string(120, 'x');
             return std::shared_ptr<void>();
         },
         0, ClientConnectionError::Other, false},
        {"a server whose listen backlog stays full",
         [](LocalClientTest& t) -> std::shared_ptr<void> {
             auto server = std::make_shared<Listener>(t.path(), 0);
             // One pending connection fills a backlog of 0.
             const std::variant<int, ClientConnectionError> first =
                 quor::local_connection::impl::openPipeSocket(t.path());
             EXPECT_TRUE(std::holds_alternative<int>(first));
             const int fd = std::holds_alternative<int>(first) ? std::get<int>(first) : -1;
             // An aliasing pointer: it points at the listener, while its deleter closes the
             // pending client socket and then releases the listener it holds by copy.
             return std::shared_ptr<void>(server.get(), [server, fd](void*) { ::close(fd); });
         },
         0, ClientConnectionError::PipeBusy, false},
        {"verify mode 1 with an unsigned server", listen, 1, ClientConnectionError::VerificationFailed, true},
        {"verify mode 2", listen, 2, ClientConnectionError::VerificationFailed, true},
        {"verify mode -1", listen, -1, ClientConnectionError::VerificationFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the name the long-path case changed and removes any socket file left by the
        // previous case, so this case's setUp can bind again.
        pipeName = "acdfb0c3-9176-504d-8116-544eabf9e165";
        ::unlink(path().c_str());
        // A fresh journal, so contains() sees only this case's lines.
        journal = std::make_shared<LogJournal>();
        const std::shared_ptr<void> server = c.setUp(*this);
        Events events;
        LocalClient client(config(0, c.verifyMode));
        client.addLogSink(std::make_unique<JournalSink>(journal));
        ASSERT_TRUE(client.start(events.onConnect(), events.onError()));
        EXPECT_EQ(events.errors.get(), c.expected);
        // The error callback and the give-up line are separate events, so the test waits for the
        // line rather than assuming it is already there.
        EXPECT_TRUE(waitUntil([&] { return journal->contains(kGivingUp); }));
        if (c.serverSeesTheSocketClosed) {
            // In the verification cases the client connected before it rejected the server, so
            // accepting now shows the client's close as end of stream.
            const int accepted = static_cast<Listener*>(server.get())->accept();
            ASSERT_GE(accepted, 0);
            EXPECT_TRUE(waitForEndOfStream(accepted));
            ::close(accepted);
        }
        EXPECT_TRUE(client.stop());
        // With a zero poll interval there is exactly one error and no second attempt, even after
        // stop has drained the client's work.
        EXPECT_EQ(events.errors.count(), 1u);
        EXPECT_EQ(events.connected.count(), 0u);
    }
}

// The listener is created first, and only then is every permission taken from its folder, so
// connecting cannot even reach the socket file; openPipeSocket must report AccessDenied.
TEST_F(LocalClientTest, ASocketThisUserMayNotReachIsAccessDenied) {
    const std::string folder = dir.path() + "/locked";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ::setenv("QPYLON_PIPE_DIR", folder.c_str(), 1);
    Listener server(path());
    ASSERT_EQ(::chmod(folder.c_str(), 0), 0);

    // Returns 0 for an opened socket and the error's numeric value otherwise, so the result can
    // travel back from a child process as an exit status.
    auto attempt = [this] {
        const auto opened = quor::local_connection::impl::openPipeSocket(path());
        if (std::holds_alternative<int>(opened)) {
            ::close(std::get<int>(opened));
            return 0;
        }
        return static_cast<int>(std::get<ClientConnectionError>(opened));
    };
    int result = -1;
    if (::geteuid() == 0) {
        // Root passes every permission check: try as nobody in a child.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is changed first because once the user id is dropped the process may no
            // longer change its group; exit status 100 tells the parent that dropping privileges
            // failed.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
            ::_exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // A 100 from the child means the attempt was never made, so the test is skipped instead of
        // failing.
        if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot drop privileges";
        result = WEXITSTATUS(status);
    } else {
        result = attempt();
    }
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(result, static_cast<int>(ClientConnectionError::AccessDenied));
}

// With a 50 ms interval, failed attempts are retried until a server appears; every failure before
// then is PipeNotFound, and the give-up line never appears.
TEST_F(LocalClientTest, ALateServerIsReachedByPolling) {
    Events events;
    LocalClient client(config(50));
    client.addLogSink(std::make_unique<JournalSink>(journal));
    ASSERT_TRUE(client.start(events.onConnect(), events.onError()));
    // Waiting for the error at index 1, the second one, shows that at least one retry happened
    // before the server existed.
    ASSERT_TRUE(events.errors.get(1));

    Listener server(path());
    const int accepted = server.accept();
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(events.connected.get());
    for (std::size_t i = 0; i < events.errors.count(); ++i) {
        EXPECT_EQ(events.errors.get(i), ClientConnectionError::PipeNotFound);
    }
    EXPECT_TRUE(journal->contains("Client failed to connect: polling again in 50 ms"));
    EXPECT_FALSE(journal->contains(kGivingUp));
    EXPECT_TRUE(client.stop());
    ::close(accepted);
}

// stop before start, start without a connect callback and a second start while running are all
// refused; a stopped client can be started again.
TEST_F(LocalClientTest, StartAndStopKeepTheirRules) {
    Events events;
    LocalClient client(config());
    EXPECT_FALSE(client.stop()) << "not started";
    EXPECT_FALSE(client.start(nullptr, events.onError())) << "no connect function";
    ASSERT_TRUE(client.start(events.onConnect(), events.onError()));
    EXPECT_FALSE(client.start(events.onConnect(), events.onError())) << "already started";
    // Waits for the first attempt's error, so there is something to drain when stop is called.
    ASSERT_TRUE(events.errors.get());
    EXPECT_TRUE(client.stop());
    EXPECT_FALSE(client.stop());
    // Everything the client queued has run when stop returns: one attempt only.
    EXPECT_EQ(events.errors.count(), 1u);

    // A stopped client can be started again and makes a fresh attempt.
    ASSERT_TRUE(client.start(events.onConnect(), events.onError()));
    EXPECT_TRUE(events.errors.get(1));
    EXPECT_TRUE(client.stop());
    // One error from each of the two starts, since no server ever listens.
    EXPECT_EQ(events.errors.count(), 2u);
}

// The interval is one hour, so this test only finishes quickly if stop cuts the wait between
// attempts short.
TEST_F(LocalClientTest, StopEndsTheWaitBetweenAttempts) {
    Events events;
    LocalClient client(config(3600 * 1000));
    client.addLogSink(std::make_unique<JournalSink>(journal));
    ASSERT_TRUE(client.start(events.onConnect()));  // without an error function: only logged
    ASSERT_TRUE(waitUntil([&] { return journal->contains("Client failed to connect: polling again in 3600000 ms"); }));
    EXPECT_TRUE(client.stop());
    EXPECT_EQ(events.connected.count(), 0u);
}

// Destroying the client leaves the user's shared Connection object in place but inert: its calls
// run no callback, log nothing even to a newly added sink, and return an empty description and an
// empty peer record.
TEST_F(LocalClientTest, TheUsersConnectionIsInertOnceTheClientLetGoOfIt) {
    Listener server(path());
    Events events;
    auto client = std::make_unique<LocalClient>(config());
    ASSERT_TRUE(client->start(events.onConnect(), events.onError()));
    const int accepted = server.accept();
    ASSERT_GE(accepted, 0);
    const std::optional<std::shared_ptr<Connection>> connection = events.connected.get();
    ASSERT_TRUE(connection);

    // Destroying without stop stops the client and closes the connection.
    client.reset();
    EXPECT_TRUE(waitForEndOfStream(accepted));
    ::close(accepted);

    // If any of the following calls ran its callback, it would set this flag.
    bool called = false;
    (*connection)->asyncWrite(Bytes{1}, [&](ErrorCode) { called = true; });
    (*connection)->asyncRead([&](ErrorCode, const Bytes&) { called = true; });
    (*connection)->close();
    (*connection)->addLogSink(std::make_unique<JournalSink>(journal));
    EXPECT_FALSE(called);
    EXPECT_TRUE(journal->lines().empty());
    EXPECT_EQ((*connection)->peerDescription(), "");
    const PeerInfo peer = (*connection)->peerInfo();
    EXPECT_FALSE(peer.processId || peer.startTime || peer.imagePath || peer.isSigned);
}

// The connect callback stops and destroys the client on the client's own io thread; stop refuses
// there, and the destructor logs an error and lets the thread run down unjoined, since a thread
// cannot join itself.
TEST_F(LocalClientTest, DestroyedFromItsOwnIoThreadTheClientWindsDownWithoutTerminating) {
    Listener server(path());
    std::unique_ptr<LocalClient> client = std::make_unique<LocalClient>(config());
    client->addLogSink(std::make_unique<JournalSink>(journal));
    Slot<bool> stopResult;
    Slot<bool> destroyed;
    ASSERT_TRUE(client->start([&](std::shared_ptr<Connection>) {
        stopResult.set(client->stop());
        // Resets the unique_ptr that the lambda captures by reference, which destroys the client
        // from inside its own callback.
        client.reset();
        destroyed.set(true);
    }));
    const int accepted = server.accept();
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(destroyed.get());
    EXPECT_EQ(stopResult.get(), false) << "stop refuses on the io thread";
    EXPECT_TRUE(waitForEndOfStream(accepted)) << "the connection is closed all the same";
    ::close(accepted);
    // The io thread writes its last line after the callback has returned, so the test waits for
    // that line before reading the journal.
    EXPECT_TRUE(waitUntil([&] { return journal->contains("LocalClientImpl::thread: finished running."); }));
    const std::vector<LogJournal::Line> lines = journal->lines();
    const auto error = std::find_if(lines.begin(), lines.end(), [](const LogJournal::Line& line) {
        return line.level == quor::local_connection::Log::Level::Error;
    });
    ASSERT_NE(error, lines.end());
    EXPECT_EQ(error->text,
              "LocalClientImpl::~LocalClientImpl(): destroyed on its own io thread; "
              "the thread stops without being joined.");
}

// The server sends only a length field: a length over the maximum ends the read with
// BufferTooLarge, and an allowed length followed by a closed socket ends it with Disconnected.
TEST_F(LocalClientTest, TheConfiguredMaximumReachesTheConnection) {
    const struct {
        std::uint64_t configured;
        std::uint32_t sent;
        bool refused;
    } cases[] = {
        {0, 0xFFFFFFFFu, true},
        {0, 0xFFFFFFFEu, false},
        {16, 17, true},
        {16, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.configured << " / " << c.sent);
        Listener server(path());
        Events events;
        LocalClient client(config(0, 0, c.configured));
        ASSERT_TRUE(client.start(events.onConnect()));
        const int accepted = server.accept();
        ASSERT_GE(accepted, 0);
        const std::optional<std::shared_ptr<Connection>> connection = events.connected.get();
        ASSERT_TRUE(connection);
        ASSERT_TRUE(writeAll(accepted, lengthField(c.sent)));
        // The replaced global operator new records the largest size requested by any thread;
        // resetting it here means only allocations made from now on count.
        resetLargestAllocation();
        auto slot = std::make_shared<Slot<ReadResult>>();
        (*connection)->asyncRead([slot](ErrorCode code, const Bytes& bytes) { slot->set({code, bytes}); });
        // Only the accepted case is closed now; closing in the refused case too would leave it
        // unclear whether the read ended on the length or on the disconnect.
        if (!c.refused) ::close(accepted);  // an accepted length then gets no payload
        const std::optional<ReadResult> read = slot->get();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->code, c.refused ? ErrorCode::BufferTooLarge : ErrorCode::Disconnected);
        // Staying at or under 1 MiB even for a length of 0xFFFFFFFE shows that the buffer is not
        // allocated up front from the length the peer sent.
        EXPECT_LE(largestAllocation(), std::size_t{1} << 20);
        EXPECT_TRUE(client.stop());
        if (c.refused) ::close(accepted);
    }
}

// LocalClientImpl takes the signer lookup as a second argument: a FakeSigner answers with the
// given name, and nullptr selects the platform lookup. Mode 0 accepts any server, mode 1 needs an
// exact, case-sensitive match with the expected name, and mode 2 rejects even a match.
TEST_F(LocalClientTest, VerifyModesDecideWhichServersAreAccepted) {
    const struct {
        std::int32_t mode;
        std::optional<std::u16string> signer;  // nullopt with `platform`: the platform lookup
        bool platform;
        bool accepted;
        const char* signedText;
    } cases[] = {
        {0, std::nullopt, true, true, " Signed:No"},
        {0, u"Quorvane Inc", false, true, " Signed:Yes"},
        {1, u"Quorvane Inc", false, true, " Signed:Yes"},
        {1, u"quorvane inc", false, false, ""},
        {1, std::nullopt, false, false, ""},
        {2, u"Quorvane Inc", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        Listener server(path());
        Events events;
        std::shared_ptr<FakeSigner> fake = c.platform ? nullptr : std::make_shared<FakeSigner>(c.signer);
        LocalClientImpl client(config(0, c.mode), fake);
        ASSERT_TRUE(client.start(events.onConnect(), events.onError()));
        const int accepted = server.accept();
        ASSERT_GE(accepted, 0);
        if (c.accepted) {
            const std::optional<std::shared_ptr<Connection>> connection = events.connected.get();
            ASSERT_TRUE(connection);
            const std::string description = (*connection)->peerDescription();
            // An accepted server's description ends with its signed state: Yes when the signer
            // matched, No for the platform lookup.
            EXPECT_EQ(description.substr(description.size() - std::strlen(c.signedText)), c.signedText);
            if (fake) {
                // The signer is asked about the server's executable, which is this test binary
                // because the server runs in this process.
                ASSERT_FALSE(fake->asked().empty());
                EXPECT_EQ(fake->asked().front(), selfExecutable());
            }
        } else {
            EXPECT_EQ(events.errors.get(), ClientConnectionError::VerificationFailed);
            // A rejected server sees the client close the socket it had connected.
            EXPECT_TRUE(waitForEndOfStream(accepted));
        }
        EXPECT_TRUE(client.stop());
        ::close(accepted);
    }
}

// A server process that can be killed; killed and reaped at the end.
class ServerProcess {
public:
    // Starts this same binary with the helper flag and the pipe name, which main hands to the
    // server helper; on a spawn failure pid_ stays at -1. The strings stay alive through the call,
    // and argv ends with the null entry posix_spawn requires.
    explicit ServerProcess(const std::string& pipeName) {
        const std::string self = selfExecutable();
        std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(kServerHelperFlag),
                                   const_cast<char*>(pipeName.c_str()), nullptr};
        if (::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~ServerProcess() { kill(); }
    pid_t pid() const { return pid_; }
    // SIGKILL gives no chance of cleanup, waitpid then reaps the child, and resetting pid_ turns a
    // second kill or the destructor into nothing.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Counts 100 ns units since the Unix epoch, the unit of PeerInfo start times: one second is
// 10,000,000 ticks.
std::int64_t ticksSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() /
           100;
}

// The server runs in another process, so its pid, executable and start time all come from outside
// this process; after it is killed, both writing and reading report Disconnected.
TEST_F(LocalClientTest, AServerInAnotherProcessIsIdentifiedAndItsDeathIsSeen) {
    const std::int64_t before = ticksSinceEpoch();
    ServerProcess server(pipeName);
    ASSERT_GT(server.pid(), 0);

    Events events;
    // A 20 ms poll lets the client wait for the spawned process to create its socket.
    LocalClient client(config(20));
    ASSERT_TRUE(client.start(events.onConnect()));
    const std::optional<std::shared_ptr<Connection>> connection = events.connected.get();
    ASSERT_TRUE(connection);
    Connection& c = **connection;
    const std::int64_t after = ticksSinceEpoch();

    const PeerInfo peer = c.peerInfo();
    EXPECT_EQ(peer.processId, static_cast<std::uint64_t>(server.pid()));
    ASSERT_TRUE(peer.imagePath);
    EXPECT_EQ(*peer.imagePath, selfExecutable());
    ASSERT_TRUE(peer.startTime);
    // The boot time behind it is given in whole seconds.
    constexpr std::int64_t kSlack = 2 * 10'000'000;
    // The start time must fall between the clock readings taken before the spawn and after the
    // connect, give or take two seconds.
    EXPECT_GE(*peer.startTime, before - kSlack);
    EXPECT_LE(*peer.startTime, after + kSlack);
    EXPECT_NE(c.peerDescription().find(" PID:" + std::to_string(server.pid()) + " "), std::string::npos);

    // Each end of a raw connection names its own process.
    const auto raw = quor::local_connection::impl::openPipeSocket(path());
    ASSERT_TRUE(std::holds_alternative<int>(raw));
    const int fd = std::get<int>(raw);
    const auto serverEnd = quor::local_connection::queryPipePeerProcess(fd, PipeEnd::Server);
    const auto clientEnd = quor::local_connection::queryPipePeerProcess(fd, PipeEnd::Client);
    ASSERT_TRUE(serverEnd && clientEnd);
    EXPECT_EQ(serverEnd->processId, static_cast<std::uint32_t>(server.pid()));
    EXPECT_EQ(clientEnd->processId, static_cast<std::uint32_t>(::getpid()));
    // A value outside the two named ends gives no result.
    EXPECT_FALSE(quor::local_connection::queryPipePeerProcess(fd, static_cast<PipeEnd>(2)));
    ::close(fd);

    const Bytes payload = patternBytes(70000, 9);
    // The helper sends the payload back unchanged, and it is compared byte for byte.
    ASSERT_EQ(writeOne(c, payload), ErrorCode::Success);
    std::optional<ReadResult> echo = readOne(c);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->code, ErrorCode::Success);
    EXPECT_EQ(echo->bytes, payload);

    // A dead peer: writing reports it (no SIGPIPE ends this process), and so
    // does reading.
    server.kill();
    EXPECT_EQ(writeOne(c, Bytes(200000, 1)), ErrorCode::Disconnected);
    echo = readOne(c);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->code, ErrorCode::Disconnected);
    EXPECT_TRUE(client.stop());
}

}  // namespace
