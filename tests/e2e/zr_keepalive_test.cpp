// The ZR companion's keep-alive against a stub "qpylon_zr.exe" in the scratch
// install folder that starts a real test agent on the companion's pipe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quor/system_tray/shared/agent_connection.h"
#include "quor/system_tray/shared/zr_keepalive.h"
#include "support/agent_process.h"
#include "support/launch_stub.h"
#include "support/log_capture.h"
#include "support/scratch.h"
#include "support/tray_side.h"

namespace e2e {
namespace {

using quor::system_tray::shared::AgentConnection;
using quor::system_tray::shared::ZrKeepAlive;
using testing::Each;

constexpr std::chrono::milliseconds kInterval{200};
constexpr std::chrono::milliseconds kReconnectDelay{100};
// For the scenarios where a launched companion must be listening before the
// keep-alive's four attempts are spent (about three intervals after the first
// launch): a sanitizer build on a loaded machine takes most of a second to
// start a test agent.
constexpr std::chrono::milliseconds kLaunchInterval{1000};

class ZrKeepAliveCourse : public testing::Test {
protected:
    std::unique_ptr<ZrKeepAlive> startKeepAlive(std::chrono::milliseconds interval = kInterval) {
        auto keepAlive = std::make_unique<ZrKeepAlive>(interval, kReconnectDelay);
        keepAlive->enable();
        return keepAlive;
    }

    static void expectNoArguments(const std::vector<std::string>& launches) {
        for (const std::string& launch : launches)
            EXPECT_EQ(launch.back(), ' ') << "launched with arguments: " << launch;
    }

    Scratch scratch;
    LogCapture log;
};

TEST_F(ZrKeepAliveCourse, ACompanionThatIsMissingIsLaunchedAndConnectedToAndRelaunchedWhenItDies) {
    FeatureFlags flags({});
    LaunchStub stub(scratch, "qpylon_zr.exe", {"--zr"});
    std::unique_ptr<LaunchedAgent> companion = stub.serveNext();

    // Nobody serves the companion's pipe: the first connect fails and arms
    // the keep-alive, whose first attempt launches the stub.
    std::unique_ptr<ZrKeepAlive> keepAlive = startKeepAlive(kLaunchInterval);
    ASSERT_TRUE(companion->waitReady());
    ASSERT_TRUE(companion->waitFor("CONNECTED 1 pid=" + std::to_string(::getpid())));
    EXPECT_TRUE(log.waitFor("ZrKeepAlive::OnOpen: Connected to ZR"));
    EXPECT_TRUE(waitUntil([&] { return !keepAlive->isArmed(); })) << "connected, the keep-alive rests";
    const std::size_t launched = stub.launchCount();
    EXPECT_GE(launched, 1u);
    std::this_thread::sleep_for(3 * kLaunchInterval);
    EXPECT_EQ(stub.launchCount(), launched);
    EXPECT_TRUE(companion->received().empty()) << "the keep-alive only watches the pipe";

    // The companion dies: the close arms the keep-alive afresh and the next
    // launch serves again.
    std::unique_ptr<LaunchedAgent> successor = stub.serveNext();
    companion->kill(SIGKILL);
    EXPECT_TRUE(log.waitFor("ZrKeepAlive::OnClose: Connection with ZR has been closed"));
    ASSERT_TRUE(successor->waitReady());
    ASSERT_TRUE(successor->waitFor("CONNECTED 1"));
    EXPECT_TRUE(waitUntil([&] { return !keepAlive->isArmed(); }));
    EXPECT_GT(stub.launchCount(), launched);
    expectNoArguments(stub.launches());
    EXPECT_EQ(log.count("Exceeded maximum attempts number"), 0u);
}

TEST_F(ZrKeepAliveCourse, ACompanionThatNeverComesIsLaunchedFourTimesThenLeftAlone) {
    FeatureFlags flags({});
    LaunchStub stub(scratch, "qpylon_zr.exe", {"--zr"});  // records only

    std::unique_ptr<ZrKeepAlive> keepAlive = startKeepAlive();
    ASSERT_TRUE(log.waitFor(
        "ZrKeepAlive::OnClose: Exceeded maximum attempts number, stop keepalive activity for ZR"));
    EXPECT_TRUE(waitUntil([&] { return !keepAlive->isArmed(); }));
    // The stub records a launch on its own time: wait for the fourth record.
    ASSERT_TRUE(stub.waitLaunches(4));
    expectNoArguments(stub.launches());

    // Given up: a companion that turns up now is not connected to, and
    // nothing is launched any more.
    AgentProcess late({"--zr"});
    ASSERT_TRUE(late.ready());
    std::this_thread::sleep_for(4 * kInterval);
    EXPECT_FALSE(late.waitFor("CONNECTED", 0, std::chrono::milliseconds(0)));
    EXPECT_EQ(stub.launchCount(), 4u);
}

TEST_F(ZrKeepAliveCourse, WithZrDisabledAttemptsNeitherLaunchNorReconnect) {
    FeatureFlags flags({{"zr_enabled", false}});
    LaunchStub stub(scratch, "qpylon_zr.exe", {"--zr"});

    std::unique_ptr<ZrKeepAlive> keepAlive = startKeepAlive();
    ASSERT_TRUE(log.waitFor("ZrKeepAlive::OnClose: Connection with ZR has been closed"));
    AgentProcess companion({"--zr"});
    ASSERT_TRUE(companion.ready());

    ASSERT_TRUE(waitUntil([&] { return keepAlive->attempts() >= 2; }));
    std::this_thread::sleep_for(2 * kReconnectDelay);
    EXPECT_EQ(stub.launchCount(), 0u);
    EXPECT_FALSE(companion.waitFor("CONNECTED", 0, std::chrono::milliseconds(0)));
}

TEST_F(ZrKeepAliveCourse, TheAgentConnectionStillReconnectsOnceTheZrKeepAliveIsGone) {
    FeatureFlags flags({});
    LaunchStub stub(scratch, "qpylon_zr.exe", {"--zr"});
    std::unique_ptr<LaunchedAgent> companion = stub.serveNext();

    auto agent = std::make_unique<AgentProcess>();
    ASSERT_TRUE(agent->ready());
    Dispatched dispatched;
    AgentConnection tray([&](const quor::protocol::Message& message) { dispatched.add(message); }, fastOptions());
    tray.connect();
    ASSERT_TRUE(agent->waitFor("CONNECTED 1"));

    {
        std::unique_ptr<ZrKeepAlive> keepAlive = startKeepAlive(kLaunchInterval);
        ASSERT_TRUE(companion->waitReady());
        ASSERT_TRUE(companion->waitFor("CONNECTED 1"));
        // The window replaces or drops its ZR keep-alive; the shared
        // background queue must live on for the agent connection.
    }
    EXPECT_TRUE(companion->waitFor("DISCONNECTED 1"));

    agent->kill(SIGKILL);
    agent.reset();
    AgentProcess restarted;
    ASSERT_TRUE(restarted.ready());
    ASSERT_TRUE(restarted.waitFor("CONNECTED 1"));
    const std::vector<Received> received = restarted.waitReceived(startSequence().size());
    std::vector<std::string> routes;
    for (const Received& r : received) routes.push_back(r.route());
    EXPECT_EQ(routes, startSequence());
}

}  // namespace
}  // namespace e2e
