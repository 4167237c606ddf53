#include "quor/system_tray/shared/zr_keepalive.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feature_store.h"
#include "quor/concurrent/dp_queue.h"
#include "quor/ipc/pipe_names.h"
#include "quor/local_connection/pipe_path.h"
#include "support.h"
#include "zr_server.h"

namespace quor_system_tray_shared_test {
namespace {

using namespace std::chrono_literals;
using quor::system_tray::shared::ZrKeepAlive;

// Collects the texts written to the default logger while it lives.
class LogTexts {
public:
    LogTexts() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogTexts() { spdlog::set_default_logger(previous_); }
    LogTexts(const LogTexts&) = delete;
    LogTexts& operator=(const LogTexts&) = delete;

    int count(const std::string& text) const {
        std::lock_guard lock(sink_->linesMutex);
        int n = 0;
        for (const std::string& line : sink_->lines) n += line == text ? 1 : 0;
        return n;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex linesMutex;
        std::vector<std::string> lines;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(linesMutex);
            lines.emplace_back(msg.payload.data(), msg.payload.size());
        }
        void flush_() override {}
    };

    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};

// A scratch pipe folder and install folder; the companion's pipe is served
// on demand by an in-process server.
class ZrCourse : public ::testing::Test {
protected:
    ZrCourse() : pipeDir_("QPYLON_PIPE_DIR", pipes_.path().string()) {}

    std::unique_ptr<ZrServer> serveZrPipe() {
        return std::make_unique<ZrServer>(
            quor::local_connection::makePipePath(quor::system_tray::shared::zrPipeName()));
    }

    // Launches of the companion, each checked to carry no argument.
    std::size_t zrLaunches() const {
        const std::vector<Launch> launches = install_.launches();
        for (const Launch& launch : launches) {
            EXPECT_EQ(launch.executable, "qpylon_zr.exe");
            EXPECT_TRUE(launch.args.empty());
        }
        return launches.size();
    }

    ScratchDir pipes_;
    ScopedEnv pipeDir_;
    StubInstall install_;
};

TEST_F(ZrCourse, EachCloseRelaunchesTheCompanionAndReconnectsAfterTheDelayUntilItIsBack) {
    FeatureStore store({});
    auto server = serveZrPipe();
    auto keepAlive = std::make_unique<ZrKeepAlive>(1s, 20ms);
    keepAlive->enable();
    ASSERT_TRUE(waitUntil([&] { return server->accepted() == 1 && server->open() == 1; }))
        << "it connects when it is created";
    EXPECT_FALSE(keepAlive->isArmed());

    for (int close = 1; close <= 2; ++close) {
        SCOPED_TRACE(close);
        server->dropAll();
        ASSERT_TRUE(install_.waitForLaunches(static_cast<std::size_t>(close)));
        ASSERT_TRUE(waitUntil([&] { return server->accepted() == close + 1 && server->open() == 1; }))
            << "the node reconnects after the relaunch";
        ASSERT_TRUE(waitUntil([&] { return !keepAlive->isArmed(); })) << "the open disarms it";
    }
    // Connected again: no further relaunch.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(zrLaunches(), 2u);
    EXPECT_EQ(server->accepted(), 3);

    // Going away closes its connection.
    keepAlive.reset();
    EXPECT_TRUE(waitUntil([&] { return server->open() == 0; }));
    EXPECT_EQ(server->accepted(), 3);
}

TEST_F(ZrCourse, ACompanionThatStaysAwayIsRelaunchedFourTimesThenLeftAlone) {
    FeatureStore store({{"zr_enabled", true}});
    LogTexts log;
    // An attempt counts once its callback has returned, and the callback has
    // already scheduled the reconnect by then: the warning needs the fourth
    // reconnect's close to come after that count. A reconnect delay far above
    // any stall of the timer thread keeps it so on a loaded machine.
    ZrKeepAlive keepAlive(300ms, 200ms);
    keepAlive.enable();
    // The failed first connect arms it; arming again covers a first tick that
    // came before it was enabled.
    keepAlive.start();

    ASSERT_TRUE(install_.waitForLaunches(4));
    ASSERT_TRUE(waitUntil([&] {
        return !keepAlive.isArmed() &&
               log.count("ZrKeepAlive::OnClose: Exceeded maximum attempts number, stop keepalive activity for ZR") >=
                   1;
    }));
    EXPECT_EQ(keepAlive.attempts(), 4);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(zrLaunches(), 4u);
    EXPECT_EQ(log.count("Keep alive callback is called for ZR"), 4);
    EXPECT_EQ(log.count("ZrKeepAlive::keepAliveCallback: restarting client connection"), 4);
    EXPECT_EQ(log.count("ZrKeepAlive::OnClose: Connection with ZR has been closed"), 5)
        << "the first connect and the four reconnects fail";
}

TEST_F(ZrCourse, WithZrDisabledTheAttemptsCountButNothingIsLaunchedOrReconnected) {
    FeatureStore store({{"zr_enabled", false}});
    auto server = serveZrPipe();
    ZrKeepAlive keepAlive(20ms, 5ms);
    keepAlive.enable();
    ASSERT_TRUE(waitUntil([&] { return server->open() == 1; }));

    server->dropAll();
    ASSERT_TRUE(waitUntil([&] { return keepAlive.attempts() == 4 && !keepAlive.isArmed(); }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(zrLaunches(), 0u);
    EXPECT_EQ(server->accepted(), 1) << "no reconnect";
}

TEST_F(ZrCourse, GoingAwayCancelsOnlyItsOwnReconnectAndLeavesTheSharedQueueToItsOtherUsers) {
    FeatureStore store({});
    quor::concurrent::dpStartup();  // another user of the queue, as the main window is

    auto keepAlive = std::make_unique<ZrKeepAlive>(30ms, 2s);
    keepAlive->enable();
    keepAlive->start();
    // The first attempt has launched and scheduled its reconnect 2 s later.
    ASSERT_TRUE(install_.waitForLaunches(1));
    keepAlive.reset();

    // Were the reconnect still to run, it would now find the companion's pipe.
    auto server = serveZrPipe();
    std::atomic<bool> ran{false};
    std::atomic<bool> wasCancelled{true};
    const std::shared_ptr<quor::concurrent::DpQueue> queue = quor::concurrent::dpGet();
    ASSERT_TRUE(queue) << "the queue lives on for its other user";
    queue->asyncAfter(
        10ms,
        [&](bool cancelled) {
            wasCancelled = cancelled;
            ran = true;
        },
        "");
    EXPECT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_FALSE(wasCancelled.load());

    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(server->accepted(), 0) << "the cancelled reconnect must not run";

    quor::concurrent::dpShutdown(false);
    EXPECT_FALSE(quor::concurrent::dpGet()) << "the last user took the queue down";
}

}  // namespace
}  // namespace quor_system_tray_shared_test
