// Going on without a display (offscreen platform): the UI loop detached from
// Qt's event loop runs the jobs and timers itself, in their order and at
// their deadlines, until its runs have quit; and with the display marked lost
// the window surfaces, the shell and the icon host touch no toolkit object
// while the layer keeps its state.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "display_loss.h"
#include "support/qt_session.h"
#include "support/sample_flyout.h"
#include "surface.h"
#include "xui/theme.h"
#include "xui/window.h"

namespace xui::qt {
namespace {

using testing::QtSession;
using namespace std::chrono_literals;

// Runs `body` as a job inside the application's loop (a run of depth 1), the
// way the toolkit's exit is reached while the program runs; ends that loop
// afterwards, since a detached loop no longer ends Qt's.
void InsideTheApplicationLoop(QtUiLoop& loop, std::function<void()> body) {
    loop.post([&loop, body = std::move(body)] {
        body();
        QCoreApplication::exit(0);
    });
    // A guard so that a test that fails before it detaches cannot hang.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(20000);
    loop.run();
}

TEST(DetachedUiLoop, RunsJobsInOrderAndTimersAtTheirDeadlinesUntilTheApplicationLoopQuits) {
    QtSession session;
    QtUiLoop& loop = session->qtLoop();
    std::vector<std::string> order;
    std::atomic<bool> offThread{false};
    LoopTime detachedAt{};
    LoopTime lateAt{};
    LoopTime newAt{};

    InsideTheApplicationLoop(loop, [&] {
        const auto uiThread = std::this_thread::get_id();
        // Started and posted while Qt's loop still ran.
        loop.startTimer(120ms, [&] {
            order.push_back("late timer");
            lateAt = loop.now();
        });
        const LoopTimerId cancelled = loop.startTimer(40ms, [&] { order.push_back("cancelled timer"); });
        loop.post([&] { order.push_back("job 1"); });
        loop.startTimer(0ms, [&] { order.push_back("soon"); });

        ASSERT_EQ(loop.runDepth(), 1);
        loop.detach();
        detachedAt = loop.now();
        EXPECT_TRUE(loop.detached());

        loop.post([&] { order.push_back("job 2"); });
        loop.cancelTimer(cancelled);
        loop.startTimer(60ms, [&] {
            order.push_back("new timer");
            newAt = loop.now();
        });
        // Jobs from another thread wake the detached loop.
        std::thread([&] {
            std::this_thread::sleep_for(20ms);
            loop.post([&] {
                if (std::this_thread::get_id() != uiThread) offThread = true;
                order.push_back("from another thread");
            });
        }).join();
        // The end of the application's loop, as the last window closes.
        loop.startTimer(200ms, [&] {
            order.push_back("quit");
            loop.quit();
        });
        loop.startTimer(5000ms, [&] { order.push_back("after the end"); });
        loop.runDetached();
    });

    EXPECT_EQ(order, (std::vector<std::string>{"job 1", "soon", "job 2", "from another thread", "new timer",
                                               "late timer", "quit"}));
    EXPECT_FALSE(offThread);
    // The started timers kept their deadlines (a loaded machine may be late,
    // never early).
    EXPECT_GE((newAt - detachedAt).count(), 60);
    EXPECT_GE((lateAt - detachedAt).count(), 120 - 20);
}

TEST(DetachedUiLoop, AModalRunInsideAJobEndsWithItsOwnQuit) {
    QtSession session;
    QtUiLoop& loop = session->qtLoop();
    std::vector<std::string> order;
    InsideTheApplicationLoop(loop, [&] {
        loop.detach();
        loop.post([&] {
            order.push_back("modal begins");
            loop.startTimer(30ms, [&] {
                order.push_back("modal quits");
                loop.quit();
            });
            loop.run();
            order.push_back("modal returned");
            loop.post([&] {
                order.push_back("application quits");
                loop.quit();
            });
        });
        loop.runDetached();
    });
    EXPECT_EQ(order, (std::vector<std::string>{"modal begins", "modal quits", "modal returned", "application quits"}));
}

TEST(DetachedUiLoop, ClosingItEndsTheRunAndDropsWhatComesLater) {
    QtSession session;
    QtUiLoop& loop = session->qtLoop();
    int ran = 0;
    InsideTheApplicationLoop(loop, [&] {
        loop.detach();
        loop.startTimer(20ms, [&] { loop.close(); });
        loop.runDetached();
        loop.post([&] { ++ran; });
        loop.startTimer(1ms, [&] { ++ran; });
    });
    QtSession::RunUntil([] { return false; }, 50ms);
    EXPECT_EQ(ran, 0);
}

// The process-wide state, cleared again at the end of each test.
class WithoutDisplay : public ::testing::Test {
protected:
    void TearDown() override { SetDisplayLost(false); }
};

TEST_F(WithoutDisplay, TheWindowKeepsItsStateWhileItsWidgetIsLeftAlone) {
    QtSession session;
    SetApplicationTheme(ApplicationTheme::Light);
    auto window = std::make_shared<Window>();
    auto flyout = testing::MakeSampleFlyout(2);
    window->Content(flyout.root);
    auto appWindow = window->AppWindow();
    appWindow->MoveAndResize(RectInt32{400, 60, 350, 400});
    window->Activate();
    QtSession::Settle();
    auto& surface = *static_cast<QtSurface*>(window->Surface());
    SurfaceWidget& widget = surface.widget();
    ASSERT_TRUE(widget.isVisible());
    const std::uint64_t paints = widget.paintCount();

    SetDisplayLost(true);
    ASSERT_TRUE(DisplayLost());
    appWindow->Hide();
    EXPECT_FALSE(surface.isVisible());
    EXPECT_TRUE(widget.isVisible()) << "the widget was touched";
    appWindow->MoveAndResize(RectInt32{10, 10, 350, 200});
    EXPECT_EQ(widget.geometry(), QRect(400, 60, 350, 400));
    flyout.volume->Value(10.0);
    appWindow->Show(false);
    EXPECT_TRUE(surface.isVisible());
    QtSession::Settle();
    EXPECT_EQ(widget.paintCount(), paints) << "painted without a display";

    // The shell: nothing of this program is in front, no capture, the
    // screens Qt knew.
    IShell& shell = *session->shell();
    EXPECT_EQ(shell.foregroundProcessId(), 0u);
    EXPECT_TRUE(shell.captureArea({0, 0, 100, 100}).pixels.empty());
    EXPECT_TRUE(shell.panelRect().has_value());

    // Back with a display for the window's own teardown in this test program.
    SetDisplayLost(false);
    window->Close();
}

TEST_F(WithoutDisplay, TheIconHostTakesCallsButLeavesItsIconsAlone) {
    QtSession session;
    INotifyIconHost& host = *session->notifyIconHost();
    NotifyIconData data;
    data.hWnd = 77;
    data.uID = 5;
    data.uFlags = NIF_TIP;
    NotifyIconData::copyText(data.szTip, u"Quor");
    ASSERT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Add, data));
    QtSession::Settle();
    QSystemTrayIcon* icon = session->qtHost().trayIcon(77, 5);
    ASSERT_NE(icon, nullptr);

    SetDisplayLost(true);
    NotifyIconData::copyText(data.szTip, u"Quor - 2 devices");
    EXPECT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Modify, data));
    QtSession::Settle();
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Quor"));
    EXPECT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Delete, data));
    QtSession::Settle();
    EXPECT_EQ(session->qtHost().trayIcon(77, 5), icon);
    SetDisplayLost(false);
}

// A child forked from the armed program (a launch whose exec failed ends
// with exit) inherits the flag but is never taken over.
TEST(DisplayLossSurvival, IsArmedForTheProcessThatAskedOnlyNotForItsChildren) {
    ArmDisplayLossSurvival();
    ASSERT_TRUE(DisplayLossSurvivalArmed());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(DisplayLossSurvivalArmed() ? 1 : 0);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child counts as armed";
    EXPECT_TRUE(DisplayLossSurvivalArmed());
    // The toolkit's line about the broken connection is the one the
    // takeover replaces with its own.
    EXPECT_TRUE(IsConnectionBrokeMessage("The X11 connection broke (error 1). Did the X11 server die?"));
    EXPECT_FALSE(IsConnectionBrokeMessage("This plugin does not support raise()"));
    EXPECT_FALSE(IsConnectionBrokeMessage(nullptr));
}

}  // namespace
}  // namespace xui::qt
