// The notification-area host without a desktop (no session bus, no tray):
// the record's rules (one icon per window and id, unknown icons refused), a
// Modify that changes nothing posts nothing, callers on other threads never
// wait for the UI thread, clicks reach the registered window with the
// platform's codes and never a registration that ended, icons load from the
// application folder, and nothing is missing loudly more than once.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "notify_icon_host.h"
#include "support/log_capture.h"
#include "support/qt_session.h"
#include "xui/media.h"

namespace xui::qt {
namespace {

using testing::LogCapture;
using testing::QtSession;

// Every record carries this window, id and callback message; clicks are expected to come back with
// the same message and id.
constexpr WindowHandle kWindow = 77;
constexpr std::uint32_t kId = 0x1FB859BB;
constexpr std::uint32_t kCallbackMessage = 0x500;

// Sets the message, icon and tip flags. The icon handle defaults to 0, meaning no loaded icon.
NotifyIconData Record(std::u16string_view tip, IconHandle icon = 0) {
    NotifyIconData data;
    data.hWnd = kWindow;
    data.uID = kId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = icon;
    NotifyIconData::copyText(data.szTip, tip);
    return data;
}

// Only NIF_INFO is set, so the record asks for a balloon and carries no tip or icon change.
NotifyIconData Balloon(std::u16string_view title, std::u16string_view text, std::uint32_t timeout) {
    NotifyIconData data;
    data.hWnd = kWindow;
    data.uID = kId;
    data.uFlags = NIF_INFO;
    NotifyIconData::copyText(data.szInfoTitle, title);
    NotifyIconData::copyText(data.szInfo, text);
    data.uTimeout = timeout;
    return data;
}

// Double and middle clicks map to the same code. Unknown maps to 0, and the click test shows such
// an activation is never delivered.
TEST(QtNotifyIconCodes, ClicksAndTimeoutsMapToThePlatformsValues) {
    EXPECT_EQ(ClickCode(QSystemTrayIcon::Trigger), 0x0400);
    EXPECT_EQ(ClickCode(QSystemTrayIcon::Context), 0x007B);
    EXPECT_EQ(ClickCode(QSystemTrayIcon::DoubleClick), 0x0203);
    EXPECT_EQ(ClickCode(QSystemTrayIcon::MiddleClick), 0x0203);
    EXPECT_EQ(ClickCode(QSystemTrayIcon::Unknown), 0);

    EXPECT_EQ(ExpireTimeout(0), -1);  // the server's default, not "never"
    EXPECT_EQ(ExpireTimeout(1), 1);
    EXPECT_EQ(ExpireTimeout(10000), 10000);
    // Values above the signed 32-bit maximum are clamped to it. Otherwise 0xFFFFFFFF would wrap to
    // -1, the server's default.
    EXPECT_EQ(ExpireTimeout(0x7FFFFFFFu), 0x7FFFFFFF);
    EXPECT_EQ(ExpireTimeout(0xFFFFFFFFu), 0x7FFFFFFF);
}

// An Add needs a nonzero window. A Modify or Delete of an icon never added fails. A second Add for
// the same window and id fails.
TEST(QtNotifyIconHost, KeepsOneIconPerWindowAndIdAndRefusesUnknownOnes) {
    QtSession session;
    INotifyIconHost& host = *session->notifyIconHost();
    NotifyIconData noWindow = Record(u"tip");
    noWindow.hWnd = 0;
    EXPECT_FALSE(host.shellNotifyIcon(NotifyIconMessage::Add, noWindow));
    EXPECT_FALSE(host.shellNotifyIcon(NotifyIconMessage::Modify, Record(u"tip")));
    EXPECT_FALSE(host.shellNotifyIcon(NotifyIconMessage::Delete, Record(u"tip")));
    EXPECT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Add, Record(u"tip")));
    EXPECT_FALSE(host.shellNotifyIcon(NotifyIconMessage::Add, Record(u"tip")));
    // Settle runs the queued UI jobs, so the tray icon exists before it is looked up.
    QtSession::Settle();
    QSystemTrayIcon* icon = session->qtHost().trayIcon(kWindow, kId);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("tip"));
    EXPECT_FALSE(icon->icon().isNull());  // a plain stand-in without an image

    EXPECT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Delete, Record(u"tip")));
    QtSession::Settle();
    EXPECT_EQ(session->qtHost().trayIcon(kWindow, kId), nullptr);
    // After the host ended every call is refused.
    session->qtHost().shutdown();
    // shutdown ends the host; after it, even an Add that would be valid is refused.
    EXPECT_FALSE(host.shellNotifyIcon(NotifyIconMessage::Add, Record(u"tip")));
}

TEST(QtNotifyIconHost, AModifyThatChangesNothingPostsNothing) {
    QtSession session;
    INotifyIconHost& host = *session->notifyIconHost();
    QtUiLoop& loop = session->qtLoop();
    // On the UI thread with nothing queued the icon is there at once.
    ASSERT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Add, Record(u"Quor")));
    // The icon is looked up before any Settle, showing that an Add on the UI thread with an empty
    // queue is applied at once.
    EXPECT_NE(session->qtHost().trayIcon(kWindow, kId), nullptr);
    QtSession::Settle();
    // An empty queue is the baseline for the pending-job counts checked later.
    ASSERT_EQ(loop.pendingJobs(), 0u);

    // The once-a-second upkeep (its own thread) with the same tooltip and
    // icon.
    const auto onUpkeepThread = [&](const NotifyIconData& data) {
        // A new thread for each call, joined at once, makes the host see a caller off the UI
        // thread while the test keeps its order.
        bool taken = false;
        std::thread([&] { taken = host.shellNotifyIcon(NotifyIconMessage::Modify, data); }).join();
        return taken;
    };
    // Ten identical Modifies are all accepted but queue nothing, because tip and icon match what
    // the host already shows.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(onUpkeepThread(Record(u"Quor")));
    EXPECT_EQ(loop.pendingJobs(), 0u);

    EXPECT_TRUE(onUpkeepThread(Record(u"Quor - 2 devices")));
    // A changed tip from another thread is queued as exactly one job instead of being applied.
    EXPECT_EQ(loop.pendingJobs(), 1u);
    // A call on the UI thread meanwhile waits for what is queued.
    EXPECT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Modify, Record(u"Quor - 3 devices")));
    // With a job already pending, the UI-thread call queues behind it (two jobs), so both apply in
    // order and the later tip is the one shown after Settle.
    EXPECT_EQ(loop.pendingJobs(), 2u);
    QtSession::Settle();
    EXPECT_EQ(session->qtHost().trayIcon(kWindow, kId)->toolTip(), QStringLiteral("Quor - 3 devices"));
    // A balloon is always sent.
    EXPECT_TRUE(onUpkeepThread(Balloon(u"Battery", u"Low", 0)));
    // The queue was empty after Settle, so the single pending job is the balloon, even though
    // nothing else changed.
    EXPECT_EQ(loop.pendingJobs(), 1u);
    QtSession::Settle();
}

// Four threads make 200 tip and 200 balloon calls each, 1600 in all, while the UI thread is
// blocked in join. done reaching 4 shows that none of them waited for events to run.
TEST(QtNotifyIconHost, CallersOnOtherThreadsNeverWaitForTheUiThread) {
    QtSession session;
    auto host = session->notifyIconHost();
    ASSERT_TRUE(host->shellNotifyIcon(NotifyIconMessage::Add, Record(u"tip 0")));
    // The UI thread runs no events while the others call: every call returns.
    std::atomic<int> done{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The tip mixes the thread's letter with i modulo 26, so consecutive tips from one
                // thread always differ and each Modify queues work.
                const std::u16string tip = u"tip " + std::u16string(1, static_cast<char16_t>(u'a' + t)) +
                                           std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
                host->shellNotifyIcon(NotifyIconMessage::Modify, Record(tip));
                host->shellNotifyIcon(NotifyIconMessage::Modify, Balloon(u"t", u"x", 5000));
            }
            ++done;
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(done, 4);
    // Settle drains everything the threads queued; the icon must still be present afterwards.
    QtSession::Settle();
    EXPECT_NE(session->qtHost().trayIcon(kWindow, kId), nullptr);
}

TEST(QtNotifyIconHost, ClicksReachTheRegisteredWindowAndNeverAnEndedRegistration) {
    QtSession session;
    INotifyIconHost& host = *session->notifyIconHost();
    ASSERT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Add, Record(u"tip")));
    QtSession::Settle();
    QSystemTrayIcon* icon = session->qtHost().trayIcon(kWindow, kId);
    ASSERT_NE(icon, nullptr);

    // The three callback arguments, recorded for comparison.
    struct Got {
        std::uint32_t message;
        std::uint64_t wParam;
        std::int64_t lParam;
    };
    std::vector<Got> first, second;
    NotifyIconRegistration one = host.registerCallbacks(
        kWindow, {[&](std::uint32_t m, std::uint64_t w, std::int64_t l) { first.push_back({m, w, l}); }, nullptr});
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    Q_EMIT icon->activated(QSystemTrayIcon::Context);
    Q_EMIT icon->activated(QSystemTrayIcon::MiddleClick);
    Q_EMIT icon->activated(QSystemTrayIcon::Unknown);
    // Checked straight after the emits with no Settle, so the callback runs within the emit. The
    // Unknown activation is dropped, which leaves three entries.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].message, kCallbackMessage);
    EXPECT_EQ(first[0].wParam, kId);
    // Only the low 16 bits of lParam are compared; that is where the click code sits.
    EXPECT_EQ(first[0].lParam & 0xFFFF, 0x0400);
    EXPECT_EQ(first[1].lParam & 0xFFFF, 0x007B);
    EXPECT_EQ(first[2].lParam & 0xFFFF, 0x0203);

    // A second registration for the window replaces the first.
    NotifyIconRegistration two = host.registerCallbacks(
        kWindow, {[&](std::uint32_t m, std::uint64_t w, std::int64_t l) { second.push_back({m, w, l}); }, nullptr});
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    // The first list stays at three: a new registration for the same window takes every later
    // click.
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(second.size(), 1u);
    // Once it ended, nothing reaches it.
    two.reset();
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    // Once the second registration is reset, the activation reaches no one.
    EXPECT_EQ(second.size(), 1u);
}

TEST(QtNotifyIconHost, LoadsIconsFromTheApplicationFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The application folder is process-wide, so the previous value is saved and restored after
    // the session ends.
    const std::string previous = AppFolder();
    SetAppFolder(dir.path().toStdString());
    // tray_icon comes in four sizes, named with a size suffix; the icon built from that name is
    // expected to hold all four.
    for (int size : {16, 22, 32, 48}) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(QColor(0, 120, 215));
        ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("tray_icon_%1.png").arg(size))));
    }
    // A single file with no size suffix, which must still load under its plain name.
    QImage single(20, 20, QImage::Format_ARGB32);
    single.fill(Qt::red);
    ASSERT_TRUE(single.save(dir.filePath("other.png")));

    {
        QtSession session;
        INotifyIconHost& host = *session->notifyIconHost();
        // The capture starts after the session, so only messages from loadIcon are counted.
        LogCapture log;
        const IconHandle tray = host.loadIcon(u"tray_icon", 16, 16);
        EXPECT_NE(tray, 0u);
        EXPECT_NE(host.loadIcon(u"other", 16, 16), 0u);
        EXPECT_EQ(host.loadIcon(u"missing", 16, 16), 0u);
        // A missing name fails each time it is asked for, but it is logged only once.
        EXPECT_EQ(host.loadIcon(u"missing", 16, 16), 0u);
        EXPECT_EQ(log.count("missing"), 1u);
        // Names are names, never paths.
        EXPECT_EQ(host.loadIcon(u"../tray_icon", 16, 16), 0u);
        // An empty name is refused like a path.
        EXPECT_EQ(host.loadIcon(u"", 16, 16), 0u);

        ASSERT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Add, Record(u"tip", tray)));
        QtSession::Settle();
        QSystemTrayIcon* icon = session->qtHost().trayIcon(kWindow, kId);
        ASSERT_NE(icon, nullptr);
        // All four sizes are present, not only the 16 x 16 that was asked for.
        EXPECT_EQ(icon->icon().availableSizes().size(), 4);
        host.destroyIcon(tray);
        host.destroyIcon(tray);  // twice is harmless
    }
    SetAppFolder(previous);
}

TEST(QtNotifyIconHost, WithoutASessionBusItKeepsGoingAndSaysSoOnce) {
    // The capture starts before the session, so messages logged while it starts are counted too.
    LogCapture log;
    QtSession session;
    INotifyIconHost& host = *session->notifyIconHost();
    ASSERT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Add, Record(u"tip")));
    // Three balloons without a bus are still accepted, and each missing service is reported once.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(host.shellNotifyIcon(NotifyIconMessage::Modify, Balloon(u"Title", u"Text", 5000)));
    }
    QtSession::Settle();
    EXPECT_EQ(log.count("No D-Bus session: the icon"), 1u);
    EXPECT_EQ(log.count("No notification area"), 1u);
}

}  // namespace
}  // namespace xui::qt
