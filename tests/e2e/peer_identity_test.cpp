// Who serves the pipe, as the tray's pipe client sees it across processes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "quor/ipc/pipe_names.h"
#include "quor/local_connection/local_client.h"
#include "support/agent_process.h"
#include "support/scratch.h"

namespace e2e {
namespace {

using quor::local_connection::ClientConnectionError;
using quor::local_connection::Connection;
using quor::local_connection::LocalClient;
using quor::local_connection::LocalClientConfig;
using quor::local_connection::PeerInfo;
using testing::HasSubstr;

struct Outcome {
    std::optional<PeerInfo> peer;
    std::optional<ClientConnectionError> error;
};

// One connect of the tray's pipe client with the given server check.
Outcome connectOnce(std::int32_t verifyMode) {
    LocalClientConfig config;
    config.pipeName = std::string(quor::system_tray::shared::agentPipeName());
    config.verifyMode = verifyMode;
    LocalClient client(config);
    auto done = std::make_shared<std::promise<Outcome>>();
    client.start([done](std::shared_ptr<Connection> connection) { done->set_value({connection->peerInfo(), {}}); },
                 [done](ClientConnectionError error) { done->set_value({{}, error}); });
    std::future<Outcome> outcome = done->get_future();
    if (outcome.wait_for(kWait) != std::future_status::ready) {
        ADD_FAILURE() << "the client neither connected nor failed";
        return {};
    }
    Outcome result = outcome.get();
    client.stop();
    return result;
}

TEST(PeerIdentity, TheClientRecordsTheAgentProcess) {
    Scratch scratch;
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());

    const Outcome outcome = connectOnce(0);
    ASSERT_TRUE(outcome.peer);
    const PeerInfo& peer = *outcome.peer;
    EXPECT_EQ(peer.processId, static_cast<std::uint64_t>(agent.pid()));
    ASSERT_TRUE(peer.imagePath);
    EXPECT_TRUE(std::filesystem::equivalent(*peer.imagePath, testAgentExecutable()));
    EXPECT_FALSE(peer.isSigned);

    // The agent started a moment ago: its start time is close to now.
    ASSERT_TRUE(peer.startTime);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::int64_t started = *peer.startTime / 10'000'000;
    EXPECT_LE(started, now + 1);
    EXPECT_GE(started, now - 120);

    EXPECT_THAT(peer.description, HasSubstr(" PID:" + std::to_string(agent.pid())));
    EXPECT_THAT(peer.description, HasSubstr(" Path:" + peer.imagePath->string() + " Signed:No"));
    EXPECT_TRUE(agent.waitFor("CONNECTED 1 pid=" + std::to_string(::getpid())));
}

TEST(PeerIdentity, AServerCheckThatRefusesTheAgentClosesThePipe) {
    Scratch scratch;
    AgentProcess agent;
    ASSERT_TRUE(agent.ready());

    // Nothing is signed here, so requiring the suite's signer refuses the
    // agent; any other mode refuses every server.
    for (const std::int32_t mode : {1, 7}) {
        SCOPED_TRACE(mode);
        const std::size_t from = agent.lineCount();
        const Outcome outcome = connectOnce(mode);
        EXPECT_FALSE(outcome.peer);
        EXPECT_EQ(outcome.error, ClientConnectionError::VerificationFailed);
        // The client opened the pipe, looked and hung up.
        const auto connected = agent.waitFor("CONNECTED ", from);
        ASSERT_TRUE(connected);
        EXPECT_TRUE(agent.waitFor("DISCONNECTED ", *connected));
    }
}

}  // namespace
}  // namespace e2e
